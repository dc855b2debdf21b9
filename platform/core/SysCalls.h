#pragma once

// POSIX systems only: the Windows file service calls Win32 itself.
#ifndef _WIN32

#include <memory>
#include <sys/types.h>

namespace platform {

class FileService;

// The system calls by which the file service changes files, as one seam: a test puts its faults
// below the file service (a process that dies at a call, a power cut, a call that fails)
// without a line of the service changed. Each answers as the system call of its name does
// (-1 and errno on failure).
class SysCalls {
  public:
    virtual ~SysCalls() = default;
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual int Close(int fd);
    virtual ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t at);
    virtual int Fdatasync(int fd);
    // Of a folder: its entries made durable.
    virtual int Fsync(int fd);
    virtual int Link(const char* from, const char* to);
    virtual int Unlink(const char* path);
    virtual int Rename(const char* from, const char* to);
    // renameat2 with RENAME_NOREPLACE.
    virtual int RenameNoReplace(const char* from, const char* to);
};

// The system's own calls.
SysCalls& RealSysCalls();
// The file service over the given calls (which outlive it).
std::unique_ptr<FileService> MakeStdFileService(SysCalls& sys);

} // namespace platform

#endif
