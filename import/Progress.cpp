#include "Progress.h"

#include <Error.h>
#include <Log.h>
#include <Numbers.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace importing {
namespace {

// The records of a work file's journal (JOURNAL.md has the whole grammar).
constexpr const char* kJournal = "progress";
constexpr const char* kTake = "take";         // token device inode first-line-fingerprint
constexpr const char* kIntent = "intent";     // line: its import about to go
constexpr const char* kRefused = "refused";   // line: that import recorded nothing
constexpr const char* kAnswer = "answer";     // line lab-id test-group run-before
constexpr const char* kQc = "qc";             // line: its auto-QC about to go
constexpr const char* kDone = "done";         // line outcome
constexpr const char* kRejected = "rejected"; // line: lines up to it told and kept
// "end deleting", written before the work file is deleted: a journal that ends with it once the
// work file is gone is left over; while the work file is still there it means nothing, the file
// is read on. "end gone", once it is deleted: over, whatever file comes beside it (a deletion
// that lingers on a share, a work file put there by hand).
constexpr const char* kEnd = "end";
constexpr const char* kDeleting = "deleting";
constexpr const char* kGone = "gone";
constexpr std::size_t kTokenBytes = 16;
// Where nothing needs to be on the disk before a command: synced at most this long after a
// record, or after this many records, so that a crash sends little again.
constexpr std::chrono::seconds kLazySyncEvery{1};
constexpr int kLazySyncRecords = 2000;

// FNV-1a: enough to tell one work file's first line from another's.
std::string Fingerprint(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// 128 bits from the system's random source, as hex: no two work files share one, whatever
// their content or the numbers a file system gives them.
std::string NewToken() {
    std::uint32_t words[kTokenBytes / 4];
    QRandomGenerator::system()->fillRange(words);
    std::string token;
    char buf[9];
    for (const std::uint32_t w : words) {
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(w));
        token += buf;
    }
    return token;
}

bool IsToken(const std::string& text) {
    return text.size() == kTokenBytes * 2 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

std::string FolderOf(const std::string& path) {
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string(".") : path.substr(0, at == 0 ? 1 : at);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return {};
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    return folder + separator + name;
}

std::string LocalStateFile(const std::string& folder, const std::string& name,
                           const std::string& workFile) {
    return InFolder(folder, name + "-" + Fingerprint(workFile));
}

Progress::Progress(platform::FileService& files, std::string workFile, std::string localFolder,
                   Durability durability)
    : files_(files), durability_(durability), path_(workFile + ".journal"),
      oldPath_(workFile + ".progress"),
      localPath_(LocalStateFile(localFolder, "journal", workFile)),
      oldLocalPath_(LocalStateFile(localFolder, "progress", workFile)) {}

namespace {

std::string Number(int n) {
    return std::to_string(n);
}

// The line number a record is about; 0 where it has none that can be used.
int LineOf(const JournalRecord& r) {
    if (r.fields.empty()) return 0;
    try {
        const int n = std::stoi(r.fields[0]);
        return n > 0 ? n : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool IsTake(const JournalRecord& r) {
    return r.seq == 1 && r.kind == kTake && r.fields.size() == 4 && IsToken(r.fields[0]);
}

bool Usable(const DecodedJournal& j) {
    return !j.records.empty() && IsTake(j.records.front());
}

} // namespace

std::vector<JournalRecord> Progress::ConvertOldProgress() {
    // The local copy, where there is one, holds all the share's did and more.
    for (const std::string& path : {oldLocalPath_, oldPath_})
        if (std::vector<JournalRecord> records = ConvertOldProgress(path); !records.empty())
            return records;
    return {};
}

std::vector<JournalRecord> Progress::ConvertOldProgress(const std::string& path) {
    // The last board's format: "viscboard-progress 3 DEVICE INODE FINGERPRINT TOKEN", then
    // records that end with " ;". It belongs to the file with that identity and first line.
    if (path.empty() || !files_.FileExists(path)) return {};
    auto in = files_.OpenTextFile(path);
    const std::string header = in->AtEndOfStream() ? std::string() : in->ReadLine();
    const std::string start = "viscboard-progress 3 " + key_ + " ";
    if (header.rfind(start, 0) != 0 || !IsToken(header.substr(start.size()))) return {};
    std::vector<JournalRecord> records;
    const auto add = [&](const char* kind, std::vector<std::string> fields) {
        records.push_back({records.size() + 1, kind, std::move(fields)});
    };
    std::istringstream keyWords(key_);
    std::string device, inode, first;
    keyWords >> device >> inode >> first;
    add(kTake, {header.substr(start.size()), device, inode, first});
    while (!in->AtEndOfStream()) {
        std::string text = in->ReadLine();
        if (text.size() < 2 || text.compare(text.size() - 2, 2, " ;") != 0) continue; // cut
        text.resize(text.size() - 2);
        std::istringstream r(text);
        std::string kind, n;
        r >> kind >> n;
        if (kind == "complete") return {}; // over: its work file is gone
        if (kind == "closing") continue;   // read on: the work file is still there
        if (kind == "sent") add(kIntent, {n});
        if (kind == "unsent") add(kRefused, {n});
        if (kind == "done") add(kDone, {n, "done"});
        if (kind == "rejected") add(kRejected, {n});
        // Its groups are not carried over: a line's QC intent is kept, or its answer's.
        if (kind == "imported") {
            std::string lab, group, run, qc;
            r >> lab >> group >> run >> qc;
            add(kAnswer, {n, lab, group, run});
            if (qc != "qc") add(kRefused, {n, kQc}); // its QC had answered, or not gone
        }
    }
    qCInfo(lcImport).noquote() << QString::fromStdString(
        "the work file's progress is converted into a journal: " + path);
    return records;
}

std::vector<JournalRecord> Progress::ReadJournal(bool& local, bool& rewrite) {
    local = false;
    rewrite = false;
    const DecodedJournal shared = LoadJournal(files_, path_, kJournal);
    const DecodedJournal kept = LoadJournal(files_, localPath_, kJournal);
    // The local copy is a replay of the share's with more after it, as long as both are of one
    // file: the further one holds.
    const bool sameFile = Usable(shared) && Usable(kept) &&
                          shared.records.front().fields[0] == kept.records.front().fields[0];
    if (Usable(kept) &&
        (!Usable(shared) || (sameFile && kept.records.size() >= shared.records.size()))) {
        local = true;
        rewrite = true; // back beside the work file, where another board finds it
        return kept.records;
    }
    if (!Usable(kept)) DeleteJournal(files_, localPath_); // another file's, or no journal at all
    if (Usable(shared)) {
        // Records after a bad one would never be read: the good ones are written anew.
        rewrite = shared.stop != JournalStop::Clean || shared.elsewhere;
        if (shared.stop != JournalStop::Clean)
            qCWarning(lcImport).noquote() << QString::fromStdString(
                "the work file's journal ends in " + std::string(JournalStopName(shared.stop)) +
                ": it is read to its last good record (" + std::to_string(shared.records.size()) +
                ") and written anew: " + path_);
        return shared.records;
    }
    std::vector<JournalRecord> converted = ConvertOldProgress();
    rewrite = true;
    return converted;
}

void Progress::Reset() {
    lines_.clear();
    imported_.clear();
    qcSent_.clear();
    records_.clear();
    rejectedTo_ = 0;
    unsynced_ = 0;
    heldDone_.clear();
    out_.reset();
    outIsLocal_ = false;
    fileId_.clear();
}

void Progress::Apply(const JournalRecord& r) {
    const int lineNo = LineOf(r);
    if (r.kind == kTake) {
        fileId_ = r.fields.at(0);
        return;
    }
    if (lineNo <= 0) return;
    if (r.kind == kRejected) {
        rejectedTo_ = std::max(rejectedTo_, lineNo);
    } else if (r.kind == kDone) {
        lines_[lineNo] = State::Done;
    } else if (r.kind == kIntent) {
        if (lines_[lineNo] == State::Open) lines_[lineNo] = State::Sent;
    } else if (r.kind == kRefused && r.fields.size() == 2 && r.fields[1] == kQc) {
        qcSent_.erase(lineNo); // its QC answered nothing: it did not run
    } else if (r.kind == kRefused) {
        if (lines_[lineNo] == State::Sent) lines_[lineNo] = State::Open;
    } else if (r.kind == kQc) {
        qcSent_.insert(lineNo);
    } else if (r.kind == kAnswer && r.fields.size() == 4) {
        const auto run = platform::ToInt16(r.fields[3]);
        if (!run) return;
        if (lines_[lineNo] != State::Done) lines_[lineNo] = State::Imported;
        imported_[lineNo] = Imported{r.fields[1], r.fields[2], *run};
        qcSent_.insert(lineNo); // written as its QC was about to go
    }
}

bool Progress::SameFile(const std::vector<JournalRecord>& records,
                        const platform::FileIdentity& identity, const std::string& first,
                        bool byTakeOver) const {
    const std::vector<std::string>& take = records.front().fields;
    const bool sameIdentity =
        take[1] == std::to_string(identity.device) && take[2] == std::to_string(identity.inode);
    const JournalRecord& last = records.back();
    if (last.kind == kEnd && last.fields == std::vector<std::string>{kGone}) return false;
    // Not renamed yet: only a journal that names this very file, and is not over, is its.
    if (!byTakeOver) return last.kind != kEnd && sameIdentity && take[3] == first;
    // The work file the take-over made is the journal's, whatever a share numbers it. One put in
    // its place by hand (another identity, or other lines on the same inode) is not; a first
    // line still being written at the take-over is not held against it.
    const bool known = take[1] != "0" || take[2] != "0";
    const bool numbered = identity.device != 0 || identity.inode != 0;
    if (known && numbered && !sameIdentity) return false;
    return take[3] == first || take[3] == Fingerprint("");
}

void Progress::TakeOver(const platform::FileIdentity& identity, const std::string& firstLine) {
    Load(identity, firstLine, false);
}

void Progress::Load(const platform::FileIdentity& identity, const std::string& firstLine,
                    bool byTakeOver) {
    const std::string device = std::to_string(identity.device);
    const std::string inode = std::to_string(identity.inode);
    const std::string first = Fingerprint(firstLine);
    key_ = device + " " + inode + " " + first;
    Reset();
    // What cannot be read is not passed over: the pass ends on the error, and nothing is
    // sent that may have been answered.
    bool local = false;
    bool rewrite = false;
    std::vector<JournalRecord> records = ReadJournal(local, rewrite);
    if (!records.empty() && !SameFile(records, identity, first, byTakeOver)) records.clear();
    if (records.empty()) {
        // A file seen for the first time: a new token, written down before any of its lines
        // is sent. Whatever else was there belongs to no file that is here.
        DeleteJournal(files_, path_);
        DeleteJournal(files_, localPath_);
        local = false;
        rewrite = true;
        records.push_back({1, kTake, {NewToken(), device, inode, first}});
    }
    for (const JournalRecord& r : records)
        Apply(r);
    records_ = std::move(records);
    try {
        if (rewrite)
            Rewrite(path_);
        else
            out_ = files_.OpenAppend(path_);
        for (const std::string& old : {oldPath_, oldLocalPath_}) // converted, or another's
            if (!old.empty() && files_.FileExists(old)) files_.DeleteFile(old);
        if (local) {
            DeleteJournal(files_, localPath_);
            qCInfo(lcImport) << "progress is kept beside the work file again";
        }
        localBecause_.clear();
    } catch (const platform::Error& e) {
        UseLocal(e);
    }
    lastSync_.reset();
}

void Progress::Rewrite(const std::string& path) {
    out_.reset();
    SaveJournal(files_, path, kJournal, records_);
    out_ = files_.OpenAppend(path);
}

void Progress::MaybeSync(std::chrono::steady_clock::time_point now) {
    if (durability_ != Durability::Lazy || unsynced_ == 0) return;
    if (!lastSync_) lastSync_ = now; // the pass's first line
    if (unsynced_ < kLazySyncRecords && now - *lastSync_ < kLazySyncEvery) return;
    Sync();
    lastSync_ = now;
}

void Progress::UseLocal(const platform::Error& cause) {
    // Nowhere else to keep it: the pass ends on the share's error.
    if (localPath_.empty()) throw cause;
    const bool first = localBecause_.empty();
    localBecause_ = cause.Description();
    if (first)
        qCWarning(lcImport).noquote()
            << QString::fromStdString("the share refuses the board's progress file (" +
                                      localBecause_ + "): progress is kept in " + localPath_);
    out_.reset();
    outIsLocal_ = true;
    // The whole journal, the record that failed included: the share's copy may be cut short,
    // or out of reach when the board starts again.
    Rewrite(localPath_);
}

Progress::State Progress::StateOf(int lineNo) const {
    const auto it = lines_.find(lineNo);
    return it == lines_.end() ? State::Open : it->second;
}

void Progress::Write(JournalRecord record) {
    record.seq = records_.empty() ? 1 : records_.back().seq + 1;
    records_.push_back(record);
    ++unsynced_;
    if (!out_) return;
    const std::string text = EncodeRecord(record);
    if (outIsLocal_) {
        out_->Append(text);
        return;
    }
    try {
        out_->Append(text);
    } catch (const platform::Error& e) {
        UseLocal(e); // the replay holds this record too
    }
}

int Progress::Answered() const {
    int n = 0;
    for (const auto& [line, state] : lines_)
        n += state == State::Done;
    return n;
}

std::string Progress::LineId(int lineNo, const std::string& line) const {
    // The line's hash stays as a check: the same number in the same file is the same line.
    return fileId_ + ":" + std::to_string(lineNo) + ":" + Fingerprint(line);
}

void Progress::MarkSent(int lineNo) {
    const State state = StateOf(lineNo);
    if (state != State::Open && state != State::Sent) return;
    // A line in doubt too: sent again only once its intent is kept again, so that a disk that
    // takes no record (full) cannot have it recorded once more at every pass.
    Write({0, kIntent, {Number(lineNo)}});
    // On the disk before the line goes: after a power cut a line whose record was lost would be
    // sent again as if never sent, and recorded twice without a word. The one sync of a line:
    // its answer and QC ride on the next one, and a power cut that takes them leaves the line in
    // doubt, its QC too.
    if (durability_ == Durability::IntentBeforeImport) Sync();
    lines_[lineNo] = State::Sent;
}

void Progress::MarkQcAsked(int lineNo) {
    Write({0, kQc, {Number(lineNo)}});
    // Where a repeat would run it again: known after a power cut too.
    if (durability_ == Durability::IntentBeforeImport) Sync();
    qcSent_.insert(lineNo);
}

void Progress::MarkQcUnanswered(int lineNo) {
    if (!qcSent_.count(lineNo)) return;
    Write({0, kRefused, {Number(lineNo), kQc}});
    qcSent_.erase(lineNo);
}

void Progress::MarkNotSent(int lineNo) {
    if (StateOf(lineNo) != State::Sent) return;
    Write({0, kRefused, {Number(lineNo)}});
    lines_[lineNo] = State::Open;
}

void Progress::MarkImported(int lineNo, const Imported& imported) {
    const State state = StateOf(lineNo);
    if (state != State::Open && state != State::Sent) return;
    // One record: the answer, and that its QC goes next (two could be torn apart).
    Write(
        {0,
         kAnswer,
         {Number(lineNo), imported.labId, imported.testGroup, std::to_string(imported.runBefore)}});
    lines_[lineNo] = State::Imported;
    imported_[lineNo] = imported;
    qcSent_.insert(lineNo);
}

void Progress::MarkDone(int lineNo, const std::string& outcome, bool afterHistory) {
    lines_[lineNo] = State::Done;
    if (afterHistory && durability_ == Durability::Lazy && beforeSync_) {
        heldDone_.emplace_back(lineNo, outcome);
        ++unsynced_;
        return;
    }
    Write({0, kDone, {Number(lineNo), outcome}});
}

void Progress::WriteHeldDone() {
    if (heldDone_.empty()) return;
    beforeSync_();
    for (auto& [lineNo, outcome] : std::exchange(heldDone_, {}))
        Write({0, kDone, {Number(lineNo), outcome}});
}

void Progress::MarkRejected(int lineNo) {
    if (lineNo <= rejectedTo_) return;
    Write({0, kRejected, {Number(lineNo)}});
    rejectedTo_ = lineNo;
}

void Progress::Sync() {
    if (!out_) return;
    WriteHeldDone();
    unsynced_ = 0;
    if (outIsLocal_) {
        out_->Sync();
        return;
    }
    try {
        out_->Sync();
    } catch (const platform::Error& e) {
        UseLocal(e); // synced there
    }
}

void Progress::DropLeftOver() {
    for (const std::string& path : {path_, localPath_}) {
        const DecodedJournal j = LoadJournal(files_, path, kJournal);
        if (!Usable(j) || j.records.back().kind != kEnd) continue;
        qCInfo(lcImport).noquote() << QString::fromStdString(
            "the last work file's journal was left over (" + path + "); it is deleted");
        DeleteJournal(files_, path);
        // On a share a deleted file can linger a moment: no new work file is taken over
        // beside it.
        if (files_.FileExists(path))
            throw platform::Error(platform::errnum::FileExists,
                                  "The last work file's journal is still there (its deletion is "
                                  "pending): " +
                                      path);
    }
    // The last board's format, over: its work file is gone.
    for (const std::string& old : {oldPath_, oldLocalPath_}) {
        if (old.empty() || !files_.FileExists(old)) continue;
        auto in = files_.OpenTextFile(old);
        std::string last;
        while (!in->AtEndOfStream())
            if (std::string line = in->ReadLine(); !line.empty()) last = std::move(line);
        in.reset();
        if (last == "closing ;" || last == "complete ;") files_.DeleteFile(old);
    }
}

void Progress::MarkClosing() {
    const std::string written = out_ ? (outIsLocal_ ? localPath_ : path_) : std::string();
    if (out_) {
        WriteHeldDone();
        Write({0, kEnd, {kDeleting}});
        Sync();
    }
    // Any other copy goes now: the share's while the progress is kept locally, or one not
    // loaded this run (an empty work file). Left, it could pass for the next file's. One the
    // share refuses to delete is said; it is deleted with the rest once the work file is gone.
    for (const std::string& path : {path_, localPath_, oldPath_, oldLocalPath_}) {
        if (path.empty() || path == written) continue;
        try {
            DeleteJournal(files_, path);
        } catch (const platform::Error& e) {
            qCWarning(lcImport).noquote() << QString::fromStdString(
                "journal copy not deleted before its work file (" + e.Description() + "): " + path);
        }
    }
}

void Progress::Remove() {
    // Over before it goes. Not synced: where a power cut takes it, "deleting" tells the same
    // at the next take-over. A record the share refuses (full) leaves the deletion to do it.
    if (out_) {
        try {
            out_->Append(EncodeRecord({records_.back().seq + 1, kEnd, {kGone}}));
        } catch (const platform::Error& e) {
            qCWarning(lcImport).noquote() << QString::fromStdString(
                "journal not marked as over (" + e.Description() + "); it is deleted all the same");
        }
    }
    out_.reset();
    Reset();
    key_.clear();
    localBecause_.clear();
    DeleteJournal(files_, path_);
    DeleteJournal(files_, localPath_);
    for (const std::string& old : {oldPath_, oldLocalPath_})
        if (!old.empty() && files_.FileExists(old)) files_.DeleteFile(old);
}

} // namespace importing
