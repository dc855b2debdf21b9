#pragma once

#include "ImportStep.h"
#include "Journal.h"

#include <Error.h>
#include <FileService.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// Which lines of a work file the database has answered, kept as a journal beside it (see
// JOURNAL.md), so that neither a restart nor another board that takes the share over sends them
// again. Where the share refuses it (full, read-only, failing), the journal is replayed into
// the board's own folder and goes on there until the share takes it again. The journal belongs
// to the work file its take-over record was written for, before the rename: a random token
// names that file's lines for the database, so that no line of another file, whatever it
// holds, shares a line's identity. It ends with an end record before its work file is deleted.
class Progress {
  public:
    // Sent: the import went to the database and no answer came back (or the board stopped
    // before it did): the database may have recorded it.
    enum class State { Open, Sent, Imported, Done };

    // localFolder: where the progress is kept when the share refuses it (full, read-only,
    // failing); empty: nowhere else, the share's error ends the pass.
    Progress(platform::FileService& files, std::string workFile, std::string localFolder = {},
             Durability durability = Durability::IntentBeforeImport);
    void SetDurability(Durability durability) { durability_ = durability; }

    // Before the results file (its identity and first line) is renamed into the work file: the
    // journal that the rename hands it to, written down first. One left by an earlier try at
    // the same file goes on.
    void TakeOver(const platform::FileIdentity& identity, const std::string& firstLine);
    // Loads the journal of the file about to be read. byTakeOver: the work file, whose journal
    // is its own whatever it holds; otherwise the results file read where it is, whose journal
    // must name it (its identity and first line).
    void Load(const platform::FileIdentity& identity, const std::string& firstLine,
              bool byTakeOver = true);
    State StateOf(int lineNo) const;
    // How many lines are answered (done).
    int Answered() const;
    const Imported& ImportedOf(int lineNo) const { return imported_.at(lineNo); }
    // The line's identity for the database: the work file's token, the line's number and a
    // hash of its text. Only after Load().
    std::string LineId(int lineNo, const std::string& line) const;
    // An import about to be sent (again, for a line in doubt): until it is answered the line is
    // in doubt.
    void MarkSent(int lineNo);
    // The import was refused before it reached the database, or the database answered it
    // with an error: not in doubt after all.
    void MarkNotSent(int lineNo);
    // An import answered, and its QC about to go: one record, so that a QC whose answer was
    // lost (a crash) is known to have perhaps run.
    void MarkImported(int lineNo, const Imported& imported);
    bool QcSent(int lineNo) const { return qcSent_.count(lineNo) > 0; }
    // An imported line's QC asked again alone: its intent first (synced where a repeat would
    // run it again).
    void MarkQcAsked(int lineNo);
    // Its QC answered nothing: it did not run, and asked again it is no repeat.
    void MarkQcUnanswered(int lineNo);
    // Where nothing has to be on the disk before a command: what was written is synced once a
    // second or so many records have gone by (a crash then sends little again); the pass's end
    // syncs the rest.
    void MaybeSync(std::chrono::steady_clock::time_point now);
    // Both answered, or an answer that needs no QC; outcome: how it ended, for the record.
    // afterHistory: the outcome waits for someone to acknowledge it; where nothing has to be on
    // the disk before a command, its record is written only at the next sync, once the board's
    // history has it on the disk (beforeSync), so that a power cut never keeps the record
    // without the entry. A crash before then sends the line again, and the lab answers it as
    // the first time.
    void MarkDone(int lineNo, const std::string& outcome = "done", bool afterHistory = false);
    // Called before a sync that writes such records.
    void SetBeforeSync(std::function<void()> beforeSync) { beforeSync_ = std::move(beforeSync); }
    // Lines up to this one that could not be read have been told and kept: not again.
    void MarkRejected(int lineNo);
    int RejectedTo() const { return rejectedTo_; }
    void Sync();
    // The work file is about to be deleted: the end record on the disk first, so that what is
    // left of this journal, should the board stop before Remove(), is known to be over.
    void MarkClosing();
    // The work file is gone: so is its journal.
    void Remove();
    // No work file is there and a new one is about to be read (taken over, or the results file
    // read where it is): a journal that a stopped board left ended goes first.
    void DropLeftOver();
    std::string Path() const { return path_; }
    // What the identities of this file's lines begin with: its token. Only after Load().
    const std::string& FileId() const { return fileId_; }
    // Why the progress is kept in the local folder (the share's error); empty while it is kept
    // beside the work file.
    const std::string& KeptLocallyBecause() const { return localBecause_; }

  private:
    // The journal of the files as they are: the share's copy, or the local one where it is
    // further on; a copy of the last board's format converted. Nothing where there is none.
    std::vector<JournalRecord> ReadJournal(bool& local, bool& rewrite);
    std::vector<JournalRecord> ConvertOldProgress();
    std::vector<JournalRecord> ConvertOldProgress(const std::string& path);
    // Opens the journal for what comes: beside the work file, written anew where asked, or in
    // the local folder where the share refuses it.
    // Whether a journal (its take-over record) is the one of the file about to be read.
    bool SameFile(const std::vector<JournalRecord>& records, const platform::FileIdentity& identity,
                  const std::string& first, bool byTakeOver) const;
    void Reset();
    void Write(JournalRecord record);
    void Apply(const JournalRecord& record);
    // Goes on in the local folder: every record so far, replayed, then what comes.
    void UseLocal(const platform::Error& cause);
    // Writes the whole journal into a file of its own (a temporary one renamed over it).
    void Rewrite(const std::string& path);

    platform::FileService& files_;
    Durability durability_;
    std::string path_;
    std::string oldPath_; // the last board's format, converted once
    std::string localPath_;
    std::string oldLocalPath_;
    std::string localBecause_;
    bool outIsLocal_ = false;
    std::string key_;    // the file's identity and the fingerprint of its first line
    std::string fileId_; // what line identities begin with: the token
    std::vector<JournalRecord> records_; // the whole journal, for a replay
    std::unique_ptr<platform::AppendStream> out_;
    std::map<int, State> lines_;
    std::map<int, Imported> imported_;
    std::set<int> qcSent_;
    int rejectedTo_ = 0;
    int unsynced_ = 0; // records written since the last sync
    // Done records held back until the board's history is on the disk.
    std::vector<std::pair<int, std::string>> heldDone_;
    std::function<void()> beforeSync_;
    void WriteHeldDone();
    std::optional<std::chrono::steady_clock::time_point> lastSync_; // in this pass
};

} // namespace importing
