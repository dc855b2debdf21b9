/*
 * Holds results whose QC is still open in items_, and identities whose last question has no
 * recorded outcome in asked_, both rebuilt by replaying an append-only journal. Load does the
 * replay once and rewrites a damaged or older file; later changes go through Write, one record
 * each. A result passes through Add, then Asking, then Unanswered or Answered, and Sync puts the
 * appended records on disk and closes the file. MayHaveRun reads asked_ without loading, so a call
 * such as Items has to come first.
 */
#include "QcWaiting.h"
#include "Progress.h"

#include <Numbers.h>

#include <sstream>
#include <utility>

namespace importing {
namespace {

constexpr const char* kJournal = "qc-waiting";
constexpr const char* kWait = "wait"; // id lab-id test-group run-before since line-text
constexpr const char* kQc = "qc";     // id: about to be asked
constexpr const char* kUnanswered = "unanswered";
constexpr const char* kDone = "done";

} // namespace

QcWaiting::QcWaiting(platform::FileService& files, std::string path, Durability durability)
    : files_(files), path_(std::move(path)), durability_(durability) {}

const std::map<std::string, WaitingQc>& QcWaiting::Items() {
    Load();
    return items_;
}

// Replays one record on the in-memory state. Records that are empty, of another kind or malformed
// are passed over, so one bad entry does not stop the replay.
void QcWaiting::Apply(const JournalRecord& r) {
    if (r.fields.empty()) return;
    const std::string& id = r.fields[0];
    if (r.kind == kWait && r.fields.size() == 6) {
        const auto run = platform::ToInt16(r.fields[3]);
        std::int64_t since = 0;
        try {
            since = std::stoll(r.fields[4]);
        } catch (const std::exception&) {
            return;
        }
        if (!run) return;
        // A later wait record for the same identity replaces the earlier one.
        items_[id] = WaitingQc{r.fields[5], Imported{r.fields[1], r.fields[2], *run}, since};
    } else if (r.kind == kQc) {
        asked_.insert(id);
    } else if (r.kind == kUnanswered) {
        // The question did come back, though with nothing, so the doubt ends while the item stays
        // in items_.
        asked_.erase(id);
    } else if (r.kind == kDone) {
        items_.erase(id);
        asked_.erase(id);
    }
}

void QcWaiting::ConvertOld() {
    // The last board's format: "wait ID LAB GROUP RUN SINCE LINE ;" and "done ID ;".
    std::map<std::string, WaitingQc> old;
    auto in = files_.OpenTextFile(path_);
    while (!in->AtEndOfStream()) {
        std::string record = in->ReadLine();
        // Only a record closed by " ;" counts, so a line cut off halfway through writing is
        // ignored.
        if (record.size() < 2 || record.compare(record.size() - 2, 2, " ;") != 0) continue;
        record.resize(record.size() - 2);
        std::istringstream r(record);
        std::string kind, id;
        r >> kind >> id;
        if (kind == "done") old.erase(id);
        if (kind != "wait") continue;
        WaitingQc w;
        int run = 0;
        r >> w.imported.labId >> w.imported.testGroup >> run >> w.sinceUnix;
        // r.get() takes exactly the one space after SINCE. Further spaces belong to the result
        // line, whose fields are found by column, and must survive.
        if (!r || run < -32768 || run > 32767 || r.get() != ' ') continue;
        w.imported.runBefore = static_cast<std::int16_t>(run);
        std::getline(r, w.line);
        old[id] = w;
    }
    for (auto& [id, w] : old)
        items_[id] = w;
}

void QcWaiting::Load() {
    if (loaded_ || path_.empty()) return;
    loaded_ = true;
    const DecodedJournal j = LoadJournal(files_, path_, kJournal);
    for (const JournalRecord& r : j.records)
        Apply(r);
    lastSeq_ = j.records.empty() ? 0 : j.records.back().seq;
    // A file that exists but holds no journal is taken to be in the older format.
    const bool old = j.stop == JournalStop::Missing && files_.FileExists(path_);
    if (old) ConvertOld();
    if (j.stop == JournalStop::Clean && !j.elsewhere) return;
    if (j.stop == JournalStop::Missing && !old) return; // none
    // A bad tail, or the last board's format: the good records written anew.
    std::vector<JournalRecord> records;
    // The rewritten records are numbered from 1: two items and one open question become 1, 2 and
    // 3, and lastSeq_ ends at 3.
    for (const auto& [id, w] : items_)
        records.push_back(
            {records.size() + 1,
             kWait,
             {id, w.imported.labId, w.imported.testGroup, std::to_string(w.imported.runBefore),
              std::to_string(w.sinceUnix), w.line}});
    for (const std::string& id : asked_)
        records.push_back({records.size() + 1, kQc, {id}});
    if (records.empty()) {
        DeleteJournal(files_, path_);
        files_.SyncFolder(FolderOf(path_));
        return;
    }
    SaveJournal(files_, path_, kJournal, records);
    lastSeq_ = records.size();
}

// Gives the record the next number, replacing the 0 that callers pass, and leaves out_ open on
// both paths.
void QcWaiting::Write(JournalRecord record) {
    record.seq = ++lastSeq_;
    if (!out_) {
        // A new file starts whole, its entry synced with its first sync.
        if (!files_.FileExists(path_)) {
            SaveJournal(files_, path_, kJournal, {record});
            out_ = files_.OpenAppend(path_);
            return;
        }
        out_ = files_.OpenAppend(path_);
    }
    out_->Append(EncodeRecord(record));
}

void QcWaiting::Add(const std::string& lineId, const WaitingQc& w) {
    Load();
    // An identity already kept retains its first time and data, and no second record is written.
    if (items_.count(lineId)) return;
    Write({0,
           kWait,
           {lineId, w.imported.labId, w.imported.testGroup, std::to_string(w.imported.runBefore),
            std::to_string(w.sinceUnix), w.line}});
    items_[lineId] = w;
}

void QcWaiting::Asking(const std::string& lineId) {
    Load();
    Write({0, kQc, {lineId}});
    // Under another durability the record stays unsynced until Sync is called.
    if (durability_ == Durability::IntentBeforeImport) out_->Sync();
}

void QcWaiting::Unanswered(const std::string& lineId) {
    Load();
    Write({0, kUnanswered, {lineId}});
    asked_.erase(lineId);
}

void QcWaiting::Answered(const std::string& lineId) {
    Load();
    asked_.erase(lineId);
    // An identity that was not waiting leaves no record.
    if (!items_.erase(lineId)) return;
    if (items_.empty()) {
        // Nothing waits: the file goes, for good (a power cut must not bring back a QC that
        // was answered, to be asked again).
        out_.reset();
        DeleteJournal(files_, path_);
        files_.SyncFolder(FolderOf(path_));
        // The next Write creates a new file, whose numbering starts again at 1.
        lastSeq_ = 0;
        return;
    }
    Write({0, kDone, {lineId}});
}

void QcWaiting::Sync() {
    if (!out_) return;
    out_->Sync();
    // Not held between passes: on Windows an open handle keeps a deleted file in its folder.
    out_.reset();
}

} // namespace importing
