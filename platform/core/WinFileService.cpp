// The file service on Win32: the analyser's share as Windows sees it. Files are opened with
// share modes that let the analyser go on writing while the board reads; a file that its
// writer still holds cannot be moved (a sharing violation), which is how the board knows that
// a results file is still being written.
#include "Error.h"
#include "FileService.h"
#include "LineReader.h"

#include <windows.h>
#undef DeleteFile // windows.h's macro would rename the service's own operation

#include <string>

namespace platform {
namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string SystemText(DWORD err) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n ? std::wstring(text, n) : L"error " + std::to_wstring(err);
    if (text) LocalFree(text);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.'))
        w.pop_back();
    const int size = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                         0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

[[noreturn]] void Raise(DWORD err, const std::string& path) {
    std::int32_t number = errnum::PathAccess;
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
        number = errnum::FileNotFound;
        break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        number = errnum::PathNotFound;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        number = errnum::PermissionDenied;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        number = errnum::FileExists;
        break;
    default:
        break;
    }
    throw Error(number, SystemText(err) + ": " + path);
}

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Release() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void Reset() {
        if (Valid()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE h_;
};

// Everyone else may go on reading, writing, renaming and deleting while the board reads.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Size, last write time and identity (volume serial and file index) of an open file.
FileStamp StampOf(HANDLE h, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) Raise(GetLastError(), path);
    FileStamp s;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    s.modifiedNs = static_cast<std::int64_t>(ticks) * 100;
    s.identity = {info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return s;
}

class WinTextStream final : public TextStream {
  public:
    WinTextStream(HANDLE h, std::string path, std::uint64_t offset, bool wholeLinesOnly)
        : h_(h), path_(std::move(path)), offset_(offset),
          lines_([this](char* buffer, std::size_t n) { return ReadSome(buffer, n); },
                 wholeLinesOnly) {}
    bool AtEndOfStream() override { return lines_.AtEnd(); }
    std::string ReadLine() override { return lines_.ReadLine(); }
    std::uint64_t Position() const override { return offset_ + lines_.Position(); }
    bool LastLineEnded() const override { return lines_.LastLineEnded(); }
    std::uint64_t LastLineSize() const override { return lines_.LastLineSize(); }
    void Close() override { h_.Reset(); }

  private:
    std::size_t ReadSome(char* buffer, std::size_t size) {
        if (!h_.Valid()) throw Error(errnum::PathAccess, "The stream is closed: " + path_);
        DWORD n = 0;
        if (!ReadFile(h_.Get(), buffer, static_cast<DWORD>(size), &n, nullptr))
            Raise(GetLastError(), path_);
        return n;
    }

    Handle h_;
    std::string path_;
    std::uint64_t offset_;
    LineReader lines_;
};

class WinAppendStream final : public AppendStream {
  public:
    WinAppendStream(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
    void Append(const std::string& text) override {
        for (std::size_t done = 0; done < text.size();) {
            DWORD n = 0;
            if (!WriteFile(h_.Get(), text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                           nullptr))
                Raise(GetLastError(), path_);
            done += n;
        }
    }
    void Sync() override {
        if (!FlushFileBuffers(h_.Get())) Raise(GetLastError(), path_);
    }

  private:
    Handle h_;
    std::string path_;
};

// LockFileEx on the claim file: the lock SMB shares carry to every client; closing the handle
// (or the process ending, however it ends) lets it go.
class LockClaim final : public Claim {
  public:
    explicit LockClaim(HANDLE h) : h_(h) {}

  private:
    Handle h_;
};

std::string ReadAll(HANDLE h) {
    std::string text;
    char buf[256];
    DWORD n = 0;
    LARGE_INTEGER start{};
    SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        text.append(buf, n);
    return text;
}

class WinFileService final : public FileService {
  public:
    bool FileExists(const std::string& path) override {
        const DWORD a = GetFileAttributesW(Wide(path).c_str());
        if (a != INVALID_FILE_ATTRIBUTES) return !(a & FILE_ATTRIBUTE_DIRECTORY);
        // Missing (the file or its folder) is an answer; a share that does not answer is not.
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
        Raise(err, path);
    }
    std::uint64_t Size(const std::string& path) override { return Stamp(path).size; }
    FileStamp Stamp(const std::string& path) override {
        // No access asked for: the attributes are readable whoever holds the file.
        Handle h(Open(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING));
        if (!h.Valid()) Raise(GetLastError(), path);
        return StampOf(h.Get(), path);
    }
    void DeleteFile(const std::string& path) override {
        if (!DeleteFileW(Wide(path).c_str())) Raise(GetLastError(), path);
    }
    RenameResult Rename(const std::string& from, const std::string& to) override {
        // Without MOVEFILE_REPLACE_EXISTING: a pending work file is never overwritten.
        if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0)) return RenameResult::Done;
        const DWORD err = GetLastError();
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
            return RenameResult::Busy;
        Raise(err, err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? to : from);
    }
    std::unique_ptr<TextStream> OpenTextFileFrom(const std::string& path, std::uint64_t offset,
                                                 bool wholeLinesOnly) override {
        Handle h(Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING));
        if (!h.Valid()) Raise(GetLastError(), path);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (offset > 0 && !SetFilePointerEx(h.Get(), at, nullptr, FILE_BEGIN))
            Raise(GetLastError(), path);
        return std::make_unique<WinTextStream>(h.Release(), path, offset, wholeLinesOnly);
    }
    std::optional<bool> HeldOpen(const std::string& path) override {
        // Asking for the file with no sharing at all fails while anybody else has it open.
        Handle h(Open(path, GENERIC_READ, 0, OPEN_EXISTING));
        if (h.Valid()) return false;
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return false;
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return true;
        return std::nullopt;
    }
    std::unique_ptr<AppendStream> OpenAppend(const std::string& path) override {
        // Shared like a file opened for appending on Linux: whoever holds the share's claim
        // decides who writes.
        HANDLE h = Open(path, FILE_APPEND_DATA, kShareAll, OPEN_ALWAYS);
        if (h == INVALID_HANDLE_VALUE) Raise(GetLastError(), path);
        return std::make_unique<WinAppendStream>(h, path);
    }
    ClaimResult TryClaim(const std::string& path, const std::string& who) override {
        Handle h(Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      OPEN_ALWAYS));
        if (!h.Valid()) Raise(GetLastError(), path);
        // The lock covers a byte range far beyond the holder's text, which stays readable.
        OVERLAPPED at{};
        at.Offset = 0;
        at.OffsetHigh = 0x40000000;
        if (!LockFileEx(h.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &at)) {
            const DWORD err = GetLastError();
            if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) Raise(err, path);
            return {nullptr, ReadAll(h.Get())};
        }
        // Who holds it, for the other boards to tell; the lock is the claim, so a share too
        // full for the text still lets this board import (and free space).
        LARGE_INTEGER start{};
        DWORD written = 0;
        if (SetFilePointerEx(h.Get(), start, nullptr, FILE_BEGIN) && SetEndOfFile(h.Get()))
            WriteFile(h.Get(), who.data(), static_cast<DWORD>(who.size()), &written, nullptr);
        return {std::make_unique<LockClaim>(h.Release()), who};
    }
};

} // namespace

std::unique_ptr<FileService> MakeStdFileService() {
    return std::make_unique<WinFileService>();
}

} // namespace platform
