#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// What identifies a file on its volume, whatever its name or size becomes. Both zero on a
// network file system whose numbers a client makes up and may number anew at the next mount
// (FUSE, SMB, NFS on Linux): there, a file is known by its first line alone.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Size, modification time and identity, read in one look: whether a file is still being
// written, and whether it is still the same file.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    FileIdentity identity;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A text reader on one file: line reads with an end-of-stream test. Lines end at LF, CR LF or
// a CR alone; a last line without a break is read whole. Text is passed on as bytes; of a line
// longer than a few KB only its start is.
class TextStream {
  public:
    virtual ~TextStream() = default;
    virtual bool AtEndOfStream() = 0;
    virtual std::string ReadLine() = 0;
    // Bytes consumed so far, line breaks included.
    virtual std::uint64_t Position() const = 0;
    // Whether the line read last ended with a break, not at the end of the file.
    virtual bool LastLineEnded() const = 0;
    // The whole length of the line read last: more than ReadLine() gave where the line was too
    // long to be kept (LineReader::kLongestKept), which was passed over, not held.
    virtual std::uint64_t LastLineSize() const = 0;
    virtual void Close() = 0;
};

// Appends to one file; what is appended survives the process at once, and the disk after Sync.
class AppendStream {
  public:
    virtual ~AppendStream() = default;
    virtual void Append(const std::string& text) = 0;
    virtual void Sync() = 0;
};

enum class RenameResult { Done, Busy };

// An exclusive claim on a share, held until it is destroyed (or its process ends, whatever
// way: the system then lets it go).
class Claim {
  public:
    virtual ~Claim() = default;
};

// Who holds a claim: a text the holder wrote into the claim file, or a claim of this process.
struct ClaimResult {
    std::unique_ptr<Claim> claim; // nothing when another holds it
    std::string holder;           // who does, as far as the file says
};

// The file operations of the import pass. Every failure other than the ones a result names
// raises platform::Error.
class FileService {
  public:
    virtual ~FileService() = default;
    virtual bool FileExists(const std::string& path) = 0;
    virtual std::uint64_t Size(const std::string& path) = 0;
    virtual FileStamp Stamp(const std::string& path) = 0;
    // Removes the file, without force: a read-only file is not removed and the call fails.
    virtual void DeleteFile(const std::string& path) = 0;
    // Renames atomically; Busy where the system refuses because a writer still holds the file
    // (EBUSY, a sharing violation). Fails when the destination exists.
    virtual RenameResult Rename(const std::string& from, const std::string& to) = 0;
    std::unique_ptr<TextStream> OpenTextFile(const std::string& path) {
        return OpenTextFileFrom(path, 0, false);
    }
    // From a byte offset (Position() counts from the file's start). With wholeLinesOnly, a
    // last line without its break is left for a later read: a writer may still be writing it.
    virtual std::unique_ptr<TextStream>
    OpenTextFileFrom(const std::string& path, std::uint64_t offset, bool wholeLinesOnly) = 0;
    // Whether another open handle (a writer still holding it) has the file open; nothing where
    // the platform cannot tell (a network share without leases, a file of another user).
    virtual std::optional<bool> HeldOpen(const std::string& path) = 0;
    // Opens for appending, creating the file when missing.
    virtual std::unique_ptr<AppendStream> OpenAppend(const std::string& path) = 0;
    // Takes the exclusive lock on the claim file (created when missing) without waiting, and
    // writes `who` into it; another holder, in this process or any other on the share, makes
    // it fail with that holder's text.
    virtual ClaimResult TryClaim(const std::string& path, const std::string& who) = 0;
    // Makes the folder's entries durable (files created, renamed or deleted in it): what a
    // power cut may otherwise undo, though each file's own data was synced.
    virtual void SyncFolder(const std::string& folder) { (void)folder; }
};

// The file service on the standard library and the system's own calls.
std::unique_ptr<FileService> MakeStdFileService();

} // namespace platform
