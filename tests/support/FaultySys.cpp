/*
 * Runs file calls for real while keeping a second record of what a disk would still hold if the
 * power went. A call that changes a watched folder is first counted as a step, which decides
 * whether it runs, is skipped or fails. A successful file sync copies the file's bytes into data_,
 * and a successful folder sync copies its names and inodes into entries_; PowerCut rebuilds the
 * folders from these two. It takes the tail from the current plan, so call it before Arm sets the
 * next one.
 */
#ifndef _WIN32

#include "FaultySys.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace testing {
namespace {

namespace fs = std::filesystem;

// Snapshot and PowerCut recognise their own files by these prefixes alone, so no file of the board
// may have a name that starts with one.
constexpr const char* kAside = ".aside-";
constexpr const char* kRestore = ".restore-";

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// entries_ and data_ know a file by its inode, so a new file put in its place would be lost to a
// later PowerCut.
void WriteInPlace(const std::string& path, const std::string& bytes) {
    // O_TRUNC on the same file: the inode stays, as the disk's would.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    // write may take fewer bytes than asked, so the loop carries on from where it stopped; an
    // error leaves the file short.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string NameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

} // namespace

FaultySys::FaultySys(std::vector<std::string> folders) : folders_(std::move(folders)) {
    // Watched compares folders as plain text, so they are stored in the absolute, normalised form
    // that FolderOf builds.
    for (std::string& f : folders_)
        f = fs::absolute(f).lexically_normal().string();
    for (const std::string& f : folders_) {
        Snapshot(f);
        for (const auto& e : fs::directory_iterator(f))
            if (e.is_regular_file()) data_[Inode(e.path().string())] = ReadWhole(e.path().string());
    }
}

// Steps count from 1 again, but entries_, data_ and paths_ stay: what was durable under the last
// plan still is under this one.
void FaultySys::Arm(const Plan& plan) {
    plan_ = plan;
    count_ = 0;
    dead_ = reached_ = failing_ = false;
    names_.clear();
}

std::string FaultySys::FolderOf(const std::string& path) const {
    return fs::absolute(path).lexically_normal().parent_path().string();
}

bool FaultySys::Watched(const std::string& path) const {
    const std::string folder = FolderOf(path);
    for (const std::string& f : folders_)
        if (f == folder) return true;
    return false;
}

std::uint64_t FaultySys::Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// With at = 3 under Dies or PowerCut, steps 1 and 2 return true, and step 3 and all later ones
// false, since dead_ is set before the return and stays until Arm. Under Fails the answer is true
// even at the planned step; Counted turns it into a failure.
bool FaultySys::Take(const std::string& what) {
    ++count_;
    names_.push_back(what);
    if (count_ == plan_.at) {
        reached_ = true;
        if (plan_.model != Model::Fails) dead_ = true;
    }
    return !dead_;
}

FaultySys::Go FaultySys::Step(const std::string& what, const std::string& path) {
    if (!Watched(path)) return Go::Do;
    return Counted(what + " " + NameOf(path));
}

FaultySys::Go FaultySys::Counted(const std::string& name) {
    const bool go = Take(name);
    if (!go) return Go::Skip;
    // With at = 3, step 3 fails. Step 4 fails too only if forGood is set and Heal has not cleared
    // failing_ in between.
    if (plan_.model == Model::Fails && (count_ == plan_.at || (failing_ && plan_.forGood))) {
        failing_ = true;
        return Go::Fail;
    }
    return Go::Do;
}

// Replaces the folder's durable list with what is there now, so names created, renamed or deleted
// since the last call can no longer be undone.
void FaultySys::Snapshot(const std::string& folder) {
    std::map<std::string, std::uint64_t>& entries = entries_[folder];
    entries.clear();
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const std::string path = e.path().string();
        if (name.rfind(kAside, 0) == 0) {
            // Deleted before this sync: gone for good now.
            ::unlink(path.c_str());
            aside_.erase(path);
            continue;
        }
        if (e.is_regular_file()) entries[name] = Inode(path);
    }
}

int FaultySys::Open(const char* path, int flags, mode_t mode) {
    const auto open = [&] {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0) paths_[fd] = path;
        return fd;
    };
    // Only an open that would create the file is a step; the others go straight through.
    if (!(flags & O_CREAT) || ::access(path, F_OK) == 0) return open();
    const Go go = Step("create", path);
    // The caller gets a descriptor that works, but it is left out of paths_, so later writes and
    // syncs on it are not counted.
    if (go == Go::Skip) return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return Call(go, 0, open);
}

int FaultySys::Close(int fd) {
    // The kernel can hand the same number to the next open, so the old path must not stay under
    // it.
    paths_.erase(fd);
    return ::close(fd);
}

ssize_t FaultySys::Pwrite(int fd, const void* buffer, size_t size, off_t at) {
    const auto it = paths_.find(fd);
    if (it == paths_.end()) return ::pwrite(fd, buffer, size, at); // /dev/null, after death
    return Call(Step("write", it->second), static_cast<ssize_t>(size),
                [&] { return ::pwrite(fd, buffer, size, at); });
}

int FaultySys::Fdatasync(int fd) {
    const auto it = paths_.find(fd);
    if (it == paths_.end()) return 0;
    // The whole file is read back, so earlier writes through other descriptors become durable too.
    // Watched is asked again because Step also answers Do for files outside the folders.
    return Call(Step("sync", it->second), 0, [&] {
        const int r = ::fdatasync(fd);
        if (r == 0 && Watched(it->second)) data_[Inode(it->second)] = ReadWhole(it->second);
        return r;
    });
}

int FaultySys::Fsync(int fd) {
    const auto it = paths_.find(fd);
    if (it == paths_.end()) return 0;
    const std::string folder = fs::absolute(it->second).lexically_normal().string();
    // Step would judge the folder by its parent, so the folder itself is looked up here and
    // counted directly.
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
        return ::fsync(fd);
    return Call(Counted("sync folder " + NameOf(folder)), 0, [&] {
        const int r = ::fsync(fd);
        if (r == 0) Snapshot(folder);
        return r;
    });
}

int FaultySys::Link(const char* from, const char* to) {
    return Call(Step("link", to), 0, [&] { return ::link(from, to); });
}

int FaultySys::Unlink(const char* path) {
    // Without this, a file outside the folders would be renamed aside, and no Snapshot would come
    // to remove it.
    if (!Watched(path)) return ::unlink(path);
    return Call(Step("delete", path), 0, [&] {
        if (::access(path, F_OK) != 0) return ::unlink(path); // its own error
        // Kept aside until the folder's next sync, so that a power cut brings back this file.
        const std::string aside = FolderOf(path) + "/" + kAside + std::to_string(++asideCount_);
        if (::rename(path, aside.c_str()) != 0) return -1;
        aside_.insert(aside);
        return 0;
    });
}

int FaultySys::Rename(const char* from, const char* to) {
    return Call(Step("rename", to), 0, [&] { return ::rename(from, to); });
}

// Unlike Rename, this fails with EEXIST when the new name is taken.
int FaultySys::RenameNoReplace(const char* from, const char* to) {
    return Call(Step("rename", to), 0,
                [&] { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
}

void FaultySys::PowerCut() {
    for (const std::string& folder : folders_) {
        const std::map<std::string, std::uint64_t>& durable = entries_[folder];
        // Files are found by inode because their names may have moved. Say a (inode 1) was deleted
        // and b (inode 2) renamed to a, with no folder sync: inode 1 is now an aside file and
        // inode 2 is called a. Moving inode 1 straight back to a would destroy inode 2, so both
        // first go to restore names.
        std::map<std::uint64_t, std::string> byInode; // where each durable file is now
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file()) byInode[Inode(e.path().string())] = e.path().string();
        // The durable files out of the way, everything else gone, then each under its name.
        for (const auto& [name, inode] : durable)
            if (const auto at = byInode.find(inode); at != byInode.end())
                ::rename(at->second.c_str(),
                         (folder + "/" + kRestore + std::to_string(inode)).c_str());
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(kRestore, 0) != 0) ::unlink(e.path().string().c_str());
        }
        aside_.clear();
        for (const auto& [name, inode] : durable) {
            const std::string from = folder + "/" + kRestore + std::to_string(inode);
            const std::string to = folder + "/" + name;
            if (::access(from.c_str(), F_OK) != 0) continue; // a second name of one file
            ::rename(from.c_str(), to.c_str());
            // With 30 bytes synced and 50 in the file now, past is 20: Lost leaves 30 bytes, Nul
            // adds 20 zero bytes, and Garbage adds the 19-byte pattern and its first character
            // again. A file cut to 10 bytes since its sync gets only the first 10 of its synced
            // bytes. One that was never synced has no durable bytes, so its whole length is tail.
            const auto size = static_cast<std::size_t>(fs::file_size(to));
            std::string bytes = data_.count(inode) ? data_[inode] : std::string();
            if (bytes.size() > size) bytes.resize(size);
            const std::size_t past = size - bytes.size();
            if (plan_.tail == Tail::Nul) bytes += std::string(past, '\0');
            if (plan_.tail == Tail::Garbage) {
                const std::string pattern = "7 done 1 #deadbeef\n";
                for (std::size_t i = 0; i < past; ++i)
                    bytes += pattern[i % pattern.size()];
            }
            WriteInPlace(to, bytes);
        }
    }
}

} // namespace testing

#endif
