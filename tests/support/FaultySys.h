#pragma once

#ifndef _WIN32

#include <SysCalls.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testing {

// Faults below the file service, at its system calls. Every call that changes a file (a create,
// a write, a file's or a folder's sync, a link, a rename, an unlink) is a step, counted and
// named; at the planned step one of three things happens:
// - the process dies there: that call and every later one does nothing (and says it did);
// - a power cut there: the same, and then PowerCut() puts the folders back as a disk would
//   after it: every entry created, renamed or deleted since its folder's last sync undone (a
//   deleted file is kept aside until then, so that it comes back with its inode), and each file
//   back to its data at its last sync; past that, nothing (Tail::Lost), NUL bytes up to the size
//   it had (Tail::Nul: a size kept without its data), or garbage (Tail::Garbage);
// - the call fails with the planned error, once or for good (every later step fails too, until
//   Heal()), and the board goes on.
// Steps outside the watched folders pass through uncounted.
class FaultySys final : public platform::SysCalls {
  public:
    enum class Model { Dies, PowerCut, Fails };
    enum class Tail { Lost, Nul, Garbage };
    struct Plan {
        Model model = Model::Dies;
        int at = 0; // the step; 0: none
        Tail tail = Tail::Lost;
        int error = EIO;
        bool forGood = false;
    };

    // folders: the board's folders whose files are modelled; what is in them now is durable.
    explicit FaultySys(std::vector<std::string> folders);

    void Arm(const Plan& plan);
    void Heal() { failing_ = false; }
    // A step of another kind (a database command), counted with these: whether it may happen.
    bool Take(const std::string& what);
    bool Dead() const { return dead_; }
    bool Reached() const { return reached_; }
    const std::vector<std::string>& Names() const { return names_; }
    // After a power cut was reached: the folders as the disk has them.
    void PowerCut();

    int Open(const char* path, int flags, mode_t mode) override;
    int Close(int fd) override;
    ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t at) override;
    int Fdatasync(int fd) override;
    int Fsync(int fd) override;
    int Link(const char* from, const char* to) override;
    int Unlink(const char* path) override;
    int Rename(const char* from, const char* to) override;
    int RenameNoReplace(const char* from, const char* to) override;

  private:
    enum class Go { Do, Skip, Fail };
    // Counts a step on a watched path; what to do with it.
    Go Step(const std::string& what, const std::string& path);
    Go Counted(const std::string& name);
    // The call as the plan has it: done, skipped (a dead process: says it did), or failed.
    template <class Result, class Real> Result Call(Go go, Result skipped, Real real) {
        if (go == Go::Skip) return skipped;
        if (go == Go::Fail) {
            errno = plan_.error;
            return -1;
        }
        return real();
    }
    bool Watched(const std::string& path) const;
    std::string FolderOf(const std::string& path) const;
    static std::uint64_t Inode(const std::string& path);
    void Snapshot(const std::string& folder);

    std::vector<std::string> folders_;
    Plan plan_;
    int count_ = 0;
    bool dead_ = false;
    bool reached_ = false;
    bool failing_ = false;
    std::vector<std::string> names_;
    std::map<int, std::string> paths_;                          // open files by descriptor
    std::map<std::string, std::map<std::string, std::uint64_t>> entries_; // durable, by folder
    std::map<std::uint64_t, std::string> data_;                 // durable data, by inode
    std::set<std::string> aside_; // deleted, kept until their folder's sync
    int asideCount_ = 0;
};

} // namespace testing

#endif
