#pragma once

#include "ImportStep.h"

#include <Error.h>
#include <FileService.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace importing {

// The folder a file's path names it in.
std::string FolderOf(const std::string& path);
// A file of the board's own folder, written with the folder's own separator; empty where there
// is no folder.
std::string InFolder(const std::string& folder, const std::string& name);
// A file of the board's own folder that belongs to one work file (its path): name, then a
// fingerprint of the path. Empty where there is no folder.
std::string LocalStateFile(const std::string& folder, const std::string& name,
                           const std::string& workFile);

// Which lines of a work file the database has answered, kept in a file beside it, so that
// neither a restart nor another board that takes the share over sends them again. Where the
// share refuses that file (full, read-only, failing), it is kept in the board's own folder
// until the share takes it again. Each
// answer is appended as it comes (it survives the process at once) and the file is synced at
// the end of every pass. It belongs to one work file: its identity and first line, and it is
// marked closing before that file is deleted, so that a work file that a new one has replaced
// (even on the same inode, or on a share with the same first line) starts afresh. When it starts, it
// draws a random token that names the work file's lines for the database, so that no line of
// another file, whatever it holds, shares a line's identity.
class Progress {
  public:
    // Sent: the import went to the database and no answer came back (or the board stopped
    // before it did): the database may have recorded it.
    enum class State { Open, Sent, Imported, Done };

    // localFolder: where the progress is kept when the share refuses it (full, read-only,
    // failing); empty: nowhere else, the share's error ends the pass.
    Progress(platform::FileService& files, std::string workFile, std::string localFolder = {});

    // Loads the progress of the work file as it is now (the stream is at its start).
    void Load(const platform::FileIdentity& identity, const std::string& firstLine);
    State StateOf(int lineNo) const;
    // How many lines are answered (done).
    int Answered() const;
    const Imported& ImportedOf(int lineNo) const { return imported_.at(lineNo); }
    // The line's identity for the database: the work file's token, the line's number and a
    // hash of its text. Only after Load().
    std::string LineId(int lineNo, const std::string& line) const;
    // An import about to be sent: until it is answered the line is in doubt.
    void MarkSent(int lineNo);
    // The import was refused before it reached the database, or the database answered it
    // with an error: not in doubt after all.
    void MarkNotSent(int lineNo);
    // An import answered, its QC not yet. qcSent: written as the QC is about to be sent, so that
    // a QC whose answer was lost (a crash) is known to have perhaps run.
    void MarkImported(int lineNo, const Imported& imported, bool qcSent = false);
    bool QcSent(int lineNo) const { return qcSent_.count(lineNo) > 0; }
    // Whether the line's QC may have been sent before without its answer being kept: its QC
    // was about to go, or the line is in a group whose records a power cut may have taken.
    bool QcMayHaveRun(int lineNo) const;
    // The import's answer is recorded and its QC goes next: on the disk first, so that no QC
    // that ran is unknown after a power cut. Where a resend is safe (the database takes the
    // line's identity) and the system's cache outlives the process, once for a group of lines
    // instead: a mark on the disk says that the group's QCs may go before their records are
    // synced, and after a power cut (another boot) each of its lines not done is in doubt.
    void SyncBeforeQc(int lineNo, bool resendIsSafe);
    // Both answered, or an answer that needs no QC.
    void MarkDone(int lineNo);
    // Lines up to this one that could not be read have been told and kept: not again.
    void MarkRejected(int lineNo);
    int RejectedTo() const { return rejectedTo_; }
    void Sync();
    // The work file is about to be deleted: marked on the disk first, so that what is left of
    // this progress, should the board stop before Remove(), is known to be over.
    void MarkClosing();
    // The work file is gone: so is its progress.
    void Remove();
    // No work file is there and a new one is about to be read (taken over, or the results file
    // read where it is): a progress that a stopped board left marked closing goes first.
    void DropLeftOver();
    std::string Path() const { return path_; }
    // What the identities of this file's lines begin with: its token. Only after Load().
    const std::string& FileId() const { return fileId_; }
    // Why the progress is kept in the local folder (the share's error); empty while it is kept
    // beside the work file.
    const std::string& KeptLocallyBecause() const { return localBecause_; }

  private:
    void Write(const std::string& record);
    // Whether the file's last record ends its progress (this board's mark, or an older one's).
    bool EndsClosed(const std::string& path);
    // The records of a progress file of this work file, and its header; no header: there is
    // none, or it belongs to another file.
    std::vector<std::string> ReadRecords(const std::string& path, std::string& header);
    void Apply(const std::string& record);
    // Goes on in the local folder: every state known so far, then what comes.
    void UseLocal(const platform::Error& cause);

    platform::FileService& files_;
    std::string path_;
    std::string localPath_;
    std::string localBecause_;
    bool outIsLocal_ = false;
    std::string key_;    // the work file's identity and the fingerprint of its first line
    std::string header_; // as the progress file has it, or will
    std::string fileId_; // what line identities begin with: the token (older files: the key)
    std::unique_ptr<platform::AppendStream> out_;
    std::map<int, State> lines_;
    std::map<int, Imported> imported_;
    std::set<int> qcSent_;
    int rejectedTo_ = 0;
    std::string epoch_;      // the cache the progress file's writes are in; empty: unknown
    int groupFrom_ = 0;      // the first line of the group being written; 0: none
    std::string lastGroupEpoch_; // of the last group mark read
    std::set<int> lostGroups_;   // the first lines of groups written on another boot
};

} // namespace importing
