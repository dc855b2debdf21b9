#include "FileService.h"
#include "LineReader.h"
#include "SysCalls.h"

#include "Error.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace platform {

int SysCalls::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int SysCalls::Close(int fd) {
    return ::close(fd);
}
ssize_t SysCalls::Pwrite(int fd, const void* buffer, size_t size, off_t at) {
    return ::pwrite(fd, buffer, size, at);
}
int SysCalls::Fdatasync(int fd) {
    return ::fdatasync(fd);
}
int SysCalls::Fsync(int fd) {
    return ::fsync(fd);
}
int SysCalls::Link(const char* from, const char* to) {
    return ::link(from, to);
}
int SysCalls::Unlink(const char* path) {
    return ::unlink(path);
}
int SysCalls::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int SysCalls::RenameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

SysCalls& RealSysCalls() {
    static SysCalls real;
    return real;
}

namespace {

[[noreturn]] void Raise(int err, const std::string& path) {
    std::int32_t number = errnum::PathAccess;
    switch (err) {
    case ENOENT:
        number = errnum::FileNotFound;
        break;
    case ENOTDIR:
        number = errnum::PathNotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
        number = errnum::PermissionDenied;
        break;
    case EEXIST:
        number = errnum::FileExists;
        break;
    default:
        break;
    }
    throw Error(number, std::string(std::strerror(err)) + ": " + path);
}

// An entry that cannot be made or removed because of its folder names the folder, not the
// file: the folder is what someone has to fix.
[[noreturn]] void RaiseForEntry(int err, const std::string& path) {
    if (err == EACCES || err == EPERM || err == EROFS) {
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        if (::access(folder.c_str(), W_OK) != 0)
            Raise(err, folder + " (the folder of " + path.substr(slash + 1) +
                           ", which this user cannot change)");
    }
    Raise(err, path);
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) Raise(errno, path);
    return st;
}

class Fd {
  public:
    Fd(SysCalls& sys, int fd) : sys_(&sys), fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (fd_ >= 0) sys_->Close(fd_);
        fd_ = -1;
    }
    SysCalls& Sys() const { return *sys_; }

  private:
    SysCalls* sys_;
    int fd_;
};

class FdTextStream final : public TextStream {
  public:
    FdTextStream(SysCalls& sys, int fd, std::string path, std::uint64_t offset,
                 bool wholeLinesOnly)
        : fd_(sys, fd), path_(std::move(path)), offset_(offset),
          lines_([this](char* buffer, std::size_t n) { return ReadSome(buffer, n); },
                 wholeLinesOnly) {}

    bool AtEndOfStream() override { return lines_.AtEnd(); }
    std::string ReadLine() override { return lines_.ReadLine(); }
    std::uint64_t Position() const override { return offset_ + lines_.Position(); }
    bool LastLineEnded() const override { return lines_.LastLineEnded(); }
    std::uint64_t LastLineSize() const override { return lines_.LastLineSize(); }
    void Close() override { fd_.Reset(); }

  private:
    std::size_t ReadSome(char* buffer, std::size_t size) {
        if (fd_.Get() < 0) throw Error(errnum::PathAccess, "The stream is closed: " + path_);
        ssize_t n;
        do {
            n = ::read(fd_.Get(), buffer, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0) Raise(errno, path_);
        return static_cast<std::size_t>(n);
    }

    Fd fd_;
    std::string path_;
    std::uint64_t offset_;
    LineReader lines_;
};

// flock: a lock of the open file, so that two claims conflict in one process too; on a CIFS
// mount the client turns it into a lock the server holds for every client of the share.
class FlockClaim final : public Claim {
  public:
    FlockClaim(SysCalls& sys, int fd) : fd_(sys, fd) {}

  private:
    Fd fd_; // closing releases the lock
};

// Whether the file lives on a file system whose files other computers open (SMB, NFS, or a
// FUSE client of one, like smbnetfs).
bool IsNetworkType(unsigned long type) {
    switch (type) {
    case 0x65735546UL: // FUSE
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x517BUL:     // SMB
    case 0x6969UL:     // NFS
        return true;
    default:
        return false;
    }
}

bool OnNetworkFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return true; // unknown: assume the worst
    return IsNetworkType(static_cast<unsigned long>(fs.f_type));
}

bool OnNetworkFileSystem(const std::string& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return true;
    return IsNetworkType(static_cast<unsigned long>(fs.f_type));
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// Appends by writing at the end it keeps itself, not with O_APPEND: a network share's client
// may refuse an open for appending (smbnetfs does), and a file with one writer needs no more.
class FdAppendStream final : public AppendStream {
  public:
    FdAppendStream(SysCalls& sys, int fd, std::string path, off_t end)
        : fd_(sys, fd), path_(std::move(path)), end_(end) {}
    void Append(const std::string& text) override {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n =
                fd_.Sys().Pwrite(fd_.Get(), text.data() + done, text.size() - done, end_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Raise(errno, path_);
            done += static_cast<std::size_t>(n);
            end_ += n;
        }
    }
    void Sync() override {
        if (fd_.Sys().Fdatasync(fd_.Get()) != 0) Raise(errno, path_);
    }

  private:
    Fd fd_;
    std::string path_;
    off_t end_;
};

class StdFileService final : public FileService {
  public:
    explicit StdFileService(SysCalls& sys) : sys_(sys) {}
    bool FileExists(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
        if (errno == ENOENT || errno == ENOTDIR) return false;
        Raise(errno, path);
    }
    std::uint64_t Size(const std::string& path) override {
        return static_cast<std::uint64_t>(StatOf(path).st_size);
    }
    FileStamp Stamp(const std::string& path) override {
        const auto st = StatOf(path);
        FileStamp stamp{
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
        if (OnNetworkFileSystem(path)) stamp.identity = {};
        return stamp;
    }
    void DeleteFile(const std::string& path) override {
        // Without force: a read-only file stays, as it would on the analyser's share.
        if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) Raise(EACCES, path);
        if (sys_.Unlink(path.c_str()) != 0) RaiseForEntry(errno, path);
    }
    RenameResult Rename(const std::string& from, const std::string& to) override {
        // One atomic step that never replaces an existing work file, where the file system has
        // it; rename(2) alone would replace.
        if (sys_.RenameNoReplace(from.c_str(), to.c_str()) == 0)
            return RenameResult::Done;
        if (errno == EBUSY || errno == ETXTBSY) return RenameResult::Busy;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) RaiseForEntry(errno, to);
        // link + unlink: a crash between the two leaves one file under both names, which the
        // pass finishes as a rename before it reads (ImportPass::HandOver).
        if (sys_.Link(from.c_str(), to.c_str()) != 0) {
            if (errno == EBUSY || errno == ETXTBSY) return RenameResult::Busy;
            if (errno == EPERM || errno == EXDEV || errno == ENOSYS) {
                if (FileExists(to)) Raise(EEXIST, to);
                if (sys_.Rename(from.c_str(), to.c_str()) != 0) {
                    if (errno == EBUSY || errno == ETXTBSY) return RenameResult::Busy;
                    RaiseForEntry(errno, from);
                }
                return RenameResult::Done;
            }
            RaiseForEntry(errno, to);
        }
        if (sys_.Unlink(from.c_str()) != 0) {
            const int err = errno;
            sys_.Unlink(to.c_str());
            RaiseForEntry(err, from);
        }
        return RenameResult::Done;
    }
    std::optional<bool> HeldOpen(const std::string& path) override {
        // A write lease is granted only while no other handle has the file open. It is given
        // back at once; a lease break in between would send SIGIO, which is ignored here.
        static const bool ignoreSigio = [] {
            std::signal(SIGIO, SIG_IGN);
            return true;
        }();
        (void)ignoreSigio;
        Fd fd(sys_, sys_.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
        if (fd.Get() < 0) {
            if (errno == ENOENT) return false;
            return std::nullopt;
        }
        // A lease sees only this computer's handles: on a network file system it would call a
        // file free that the analyser's computer still has open.
        if (OnNetworkFileSystem(fd.Get())) return std::nullopt;
        if (::fcntl(fd.Get(), F_SETLEASE, F_WRLCK) == 0) {
            ::fcntl(fd.Get(), F_SETLEASE, F_UNLCK);
            return false;
        }
        if (errno == EAGAIN || errno == EBUSY) return true;
        return std::nullopt; // leases unsupported here, or not ours to take
    }

    std::unique_ptr<AppendStream> OpenAppend(const std::string& path) override {
        Fd fd(sys_, sys_.Open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (fd.Get() < 0) RaiseForEntry(errno, path);
        const off_t end = ::lseek(fd.Get(), 0, SEEK_END);
        if (end < 0) Raise(errno, path);
        return std::make_unique<FdAppendStream>(sys_, fd.Release(), path, end);
    }

    void SyncFolder(const std::string& folder) override {
        Fd fd(sys_, sys_.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (fd.Get() < 0) Raise(errno, folder);
        // A file system that cannot sync a folder (some network shares) keeps its entries as
        // it does: nothing more to ask of it.
        if (sys_.Fsync(fd.Get()) != 0 && errno != EINVAL && errno != ENOTSUP) Raise(errno, folder);
    }

    ClaimResult TryClaim(const std::string& path, const std::string& who) override {
        Fd fd(sys_, sys_.Open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (fd.Get() < 0) RaiseForEntry(errno, path);
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) Raise(errno, path);
            const std::string holder = ReadAll(fd.Get());
            return {nullptr, holder.substr(0, holder.find('\n'))};
        }
        // A line written over the start; what an earlier holder left after it is cut off where
        // the share allows it, and is past the line's end where it does not (smbnetfs refuses
        // truncation). The lock is the claim: a share too full for the text still lets this
        // board import (and so free space).
        const std::string line = who + "\n";
        if (::pwrite(fd.Get(), line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
            [[maybe_unused]] const int cut = ::ftruncate(fd.Get(), static_cast<off_t>(line.size()));
        }
        const int owned = fd.Release();
        return {std::make_unique<FlockClaim>(sys_, owned), who};
    }

    std::unique_ptr<TextStream> OpenTextFileFrom(const std::string& path, std::uint64_t offset,
                                                 bool wholeLinesOnly) override {
        Fd fd(sys_, sys_.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
        if (fd.Get() < 0) Raise(errno, path);
        if (offset > 0 && ::lseek(fd.Get(), static_cast<off_t>(offset), SEEK_SET) < 0)
            Raise(errno, path);
        return std::make_unique<FdTextStream>(sys_, fd.Release(), path, offset, wholeLinesOnly);
    }

  private:
    SysCalls& sys_;
};

} // namespace

std::unique_ptr<FileService> MakeStdFileService() {
    return MakeStdFileService(RealSysCalls());
}

std::unique_ptr<FileService> MakeStdFileService(SysCalls& sys) {
    return std::make_unique<StdFileService>(sys);
}

} // namespace platform
