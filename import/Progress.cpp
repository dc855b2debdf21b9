#include "Progress.h"

#include <Error.h>
#include <Log.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace importing {
namespace {

// The header names the work file (its identity and a fingerprint of its first line) and, from
// version 3 on, the random token that its lines' identities are made of. Version 2 ends every
// record with " ;", so that a record cut short (a full disk, a crash) never reads as another
// one ("done 123" cut to "done 12"); version 3 does too. Versions 1 and 2 are still read, and
// their lines keep the identities they were sent with.
constexpr const char* kMagic = "viscboard-progress 3";
constexpr const char* kMagicV2 = "viscboard-progress 2";
constexpr const char* kMagicV1 = "viscboard-progress 1";
constexpr const char* kEnd = " ;";
// Written on the disk before the work file is deleted: a progress file that still ends with it
// once the work file is gone (a crash between the two, its own deletion pending on a share) is
// left over, and never passes for the next work file's, even on a share that gives no file an
// identity and with the same first line (a header). While the work file is still there, the
// mark means nothing: the same file is read on.
constexpr const char* kClosing = "closing";
// Written once the work file is gone: the progress is over, whatever comes beside it.
constexpr const char* kComplete = "complete";
// After an import's answer: its QC is sent next, so that a QC whose answer is lost is known.
constexpr const char* kQcSent = "qc";
constexpr std::size_t kTokenBytes = 16;
// "group FIRST EPOCH": the QCs of lines FIRST to FIRST + kGroupLines - 1 may be sent before
// their records are synced, by a board whose writes are in the cache EPOCH.
constexpr const char* kGroup = "group";
// "lost FIRST": that group's records were written on another boot than the one that read
// them; its lines not done stay in doubt, whatever later groups say.
constexpr const char* kLost = "lost";
// Lines a group covers: one sync for so many, and at most so many lines in doubt after a power
// cut.
constexpr int kGroupLines = 16;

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

Progress::Progress(platform::FileService& files, std::string workFile, std::string localFolder)
    : files_(files), path_(workFile + ".progress"),
      localPath_(LocalStateFile(localFolder, "progress", workFile)) {}

std::vector<std::string> Progress::ReadRecords(const std::string& path, std::string& header) {
    std::vector<std::string> records;
    header.clear();
    if (path.empty() || !files_.FileExists(path)) return records;
    auto in = files_.OpenTextFileFrom(path, 0, false);
    const std::string first = in->AtEndOfStream() ? std::string() : in->ReadLine();
    const bool v1 = first == std::string(kMagicV1) + " " + key_;
    const bool v2 = first == std::string(kMagicV2) + " " + key_;
    const std::string v3 = std::string(kMagic) + " " + key_ + " ";
    const bool v3ok = first.rfind(v3, 0) == 0 && IsToken(first.substr(v3.size()));
    // Otherwise left by a work file that is gone, or by another one on the same inode.
    if (!v1 && !v2 && !v3ok) return records;
    header = first;
    while (!in->AtEndOfStream()) {
        std::string record = in->ReadLine();
        if (!v1) {
            // Cut short: passed over.
            if (record.size() < 2 || record.compare(record.size() - 2, 2, kEnd) != 0) continue;
            record.resize(record.size() - 2);
        }
        if (record == kComplete || record == std::string(kComplete) + kEnd) {
            header.clear();
            return {};
        }
        if (record == kClosing) continue;
        records.push_back(record);
    }
    return records;
}

void Progress::Apply(const std::string& text) {
    std::istringstream record(text);
    std::string kind;
    int lineNo = 0;
    record >> kind >> lineNo;
    if (!record || lineNo <= 0) return;
    if (kind == "rejected") {
        rejectedTo_ = std::max(rejectedTo_, lineNo);
    } else if (kind == "done") {
        lines_[lineNo] = State::Done;
    } else if (kind == "sent") {
        if (lines_[lineNo] == State::Open) lines_[lineNo] = State::Sent;
    } else if (kind == "unsent") {
        if (lines_[lineNo] == State::Sent) lines_[lineNo] = State::Open;
    } else if (kind == kGroup) {
        std::string epoch;
        if (record >> epoch) {
            groupFrom_ = lineNo;
            lastGroupEpoch_ = epoch;
        }
    } else if (kind == kLost) {
        lostGroups_.insert(lineNo);
    } else if (kind == "imported") {
        Imported imp;
        int run = 0;
        record >> imp.labId >> imp.testGroup >> run;
        if (!record || run < -32768 || run > 32767) return;
        imp.runBefore = static_cast<std::int16_t>(run);
        if (lines_[lineNo] != State::Done) lines_[lineNo] = State::Imported;
        imported_[lineNo] = imp;
        // Kept as its QC was about to be sent (readers before it pass the word over).
        // The last record of a line decides: one after the QC answered clears it.
        std::string qc;
        if (record >> qc && qc == kQcSent)
            qcSent_.insert(lineNo);
        else
            qcSent_.erase(lineNo);
    }
}

void Progress::Load(const platform::FileIdentity& identity, const std::string& firstLine) {
    const std::string device = std::to_string(identity.device);
    const std::string inode = std::to_string(identity.inode);
    const std::string first = Fingerprint(firstLine);
    key_ = device + " " + inode + " " + first;
    lines_.clear();
    imported_.clear();
    qcSent_.clear();
    rejectedTo_ = 0;
    epoch_.clear();
    groupFrom_ = 0;
    lastGroupEpoch_.clear();
    lostGroups_.clear();
    out_.reset();
    outIsLocal_ = false;
    // What cannot be read is not passed over: the pass ends on the error, and nothing is
    // sent that may have been answered.
    std::string sharedHeader;
    std::string localHeader;
    const bool sharedThere = files_.FileExists(path_);
    const std::vector<std::string> shared = ReadRecords(path_, sharedHeader);
    const std::vector<std::string> local = ReadRecords(localPath_, localHeader);
    const bool sharedStale = sharedThere && sharedHeader.empty();
    if (localHeader.empty() && !localPath_.empty() && files_.FileExists(localPath_))
        files_.DeleteFile(localPath_);
    // The token is read back wherever it was kept; a work file seen for the first time gets a
    // new one, written down before any of its lines is sent.
    header_ = !sharedHeader.empty()  ? sharedHeader
              : !localHeader.empty() ? localHeader
                                     : std::string(kMagic) + " " + key_ + " " + NewToken();
    if (header_.rfind(kMagic, 0) == 0)
        fileId_ = header_.substr(header_.rfind(' ') + 1);
    else // an older file: its lines keep the identities they were sent with
        fileId_ = device + "-" + inode + "-" + first;
    for (const auto& r : shared)
        Apply(r);
    for (const auto& r : local)
        Apply(r);
    try {
        if (sharedStale) {
            files_.DeleteFile(path_);
            // On a share a deleted file can linger a moment: nothing is written into it.
            if (files_.FileExists(path_))
                throw platform::Error(platform::errnum::FileExists,
                                      "The last work file's progress file is still there (its "
                                      "deletion is pending): " +
                                          path_);
        }
        const bool created = !files_.FileExists(path_);
        out_ = files_.OpenAppend(path_);
        const bool fresh = files_.Size(path_) == 0;
        if (fresh) out_->Append(header_);
        // Back on the share: what was kept locally goes beside the work file again, where
        // another board taking over finds it.
        for (const auto& r : local)
            out_->Append("\n" + r + kEnd);
        if (fresh || !local.empty()) out_->Sync();
        // The file's entry too: a power cut could otherwise take the file and its token, and a
        // line sent meanwhile would go again under an identity the database has not seen.
        if (created) files_.SyncFolder(FolderOf(path_));
        if (!local.empty()) {
            files_.DeleteFile(localPath_);
            qCInfo(lcImport) << "progress is kept beside the work file again";
        }
        localBecause_.clear();
        epoch_ = files_.CacheEpoch(path_);
    } catch (const platform::Error& e) {
        UseLocal(e);
    }
    // The last group's records were not all synced: they are whole only if the cache they were
    // in is the one of now (the process died, the system wrote them out).
    if (groupFrom_ > 0 && lastGroupEpoch_ != epoch_ && !lostGroups_.count(groupFrom_)) {
        lostGroups_.insert(groupFrom_);
        // Kept before any later group's mark: synced with it, never after it.
        Write(std::string(kLost) + " " + std::to_string(groupFrom_));
        qCWarning(lcImport).noquote()
            << "lines" << groupFrom_ << "to" << groupFrom_ + kGroupLines - 1
            << "of the work file were read before the computer stopped: an auto-QC of theirs "
               "may have run, and is asked again";
    }
    // A new group starts with a new mark, on this boot.
    groupFrom_ = 0;
}

bool Progress::QcMayHaveRun(int lineNo) const {
    if (QcSent(lineNo)) return true;
    if (StateOf(lineNo) == State::Done) return false;
    // The last group that starts at or before the line.
    const auto after = lostGroups_.upper_bound(lineNo);
    return after != lostGroups_.begin() && lineNo < *std::prev(after) + kGroupLines;
}

void Progress::SyncBeforeQc(int lineNo, bool resendIsSafe) {
    // Without the identity a lost record would send the line again as a new result; in the
    // local folder, or where the cache is not known to outlive the process, each is synced.
    if (!resendIsSafe || outIsLocal_ || epoch_.empty()) {
        Sync();
        return;
    }
    if (groupFrom_ > 0 && lineNo >= groupFrom_ && lineNo < groupFrom_ + kGroupLines) return;
    // The next group's mark and every record before it in one sync.
    Write(std::string(kGroup) + " " + std::to_string(lineNo) + " " + epoch_);
    Sync();
    groupFrom_ = lineNo;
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
    // Everything known so far, after what the local file holds already: the share's copy may
    // be cut short, or out of reach when the board starts again.
    out_ = files_.OpenAppend(localPath_);
    std::string all = files_.Size(localPath_) == 0 ? header_ : std::string();
    for (const auto& [lineNo, state] : lines_) {
        const std::string n = std::to_string(lineNo);
        if (const auto it = imported_.find(lineNo); it != imported_.end())
            all += "\nimported " + n + " " + it->second.labId + " " + it->second.testGroup + " " +
                   std::to_string(it->second.runBefore) +
                   (qcSent_.count(lineNo) ? std::string(" ") + kQcSent : std::string()) + kEnd;
        if (state == State::Done) all += "\ndone " + n + kEnd;
        if (state == State::Sent) all += "\nsent " + n + kEnd;
    }
    if (rejectedTo_ > 0) all += "\nrejected " + std::to_string(rejectedTo_) + kEnd;
    // A group in doubt stays in doubt.
    for (const int from : lostGroups_)
        all += "\n" + std::string(kLost) + " " + std::to_string(from) + kEnd;
    out_->Append(all);
    out_->Sync();
}

Progress::State Progress::StateOf(int lineNo) const {
    const auto it = lines_.find(lineNo);
    return it == lines_.end() ? State::Open : it->second;
}

void Progress::Write(const std::string& record) {
    if (!out_) return;
    // Every record starts on a line of its own, whatever a crash left at the end before it.
    const std::string text = "\n" + record + kEnd;
    if (outIsLocal_) {
        out_->Append(text);
        return;
    }
    try {
        out_->Append(text);
    } catch (const platform::Error& e) {
        UseLocal(e); // holds the states so far; this record's is set by the caller next
        out_->Append(text);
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
    if (StateOf(lineNo) != State::Open) return;
    Write("sent " + std::to_string(lineNo));
    // On the disk before the line goes: after a power cut a line whose record was lost would be
    // sent again as if never sent, and recorded twice without a word.
    Sync();
    lines_[lineNo] = State::Sent;
}

void Progress::MarkNotSent(int lineNo) {
    if (StateOf(lineNo) != State::Sent) return;
    Write("unsent " + std::to_string(lineNo));
    lines_[lineNo] = State::Open;
}

void Progress::MarkImported(int lineNo, const Imported& imported, bool qcSent) {
    const State state = StateOf(lineNo);
    if (state != State::Open && state != State::Sent) return;
    Write("imported " + std::to_string(lineNo) + " " + imported.labId + " " + imported.testGroup +
          " " + std::to_string(imported.runBefore) +
          (qcSent ? std::string(" ") + kQcSent : std::string()));
    lines_[lineNo] = State::Imported;
    imported_[lineNo] = imported;
    if (qcSent)
        qcSent_.insert(lineNo);
    else
        qcSent_.erase(lineNo);
}

void Progress::MarkDone(int lineNo) {
    Write("done " + std::to_string(lineNo));
    lines_[lineNo] = State::Done;
}

void Progress::MarkRejected(int lineNo) {
    if (lineNo <= rejectedTo_) return;
    Write("rejected " + std::to_string(lineNo));
    rejectedTo_ = lineNo;
}

void Progress::Sync() {
    if (!out_) return;
    if (outIsLocal_) {
        out_->Sync();
        return;
    }
    try {
        out_->Sync();
    } catch (const platform::Error& e) {
        UseLocal(e);
        out_->Sync();
    }
}

bool Progress::EndsClosed(const std::string& path) {
    if (path.empty() || !files_.FileExists(path)) return false;
    // Only the last record tells: the end of the file is enough.
    constexpr std::uint64_t kTail = 64;
    const std::uint64_t size = files_.Size(path);
    auto in = files_.OpenTextFileFrom(path, size > kTail ? size - kTail : 0, false);
    std::string last;
    while (!in->AtEndOfStream())
        if (std::string line = in->ReadLine(); !line.empty()) last = std::move(line);
    return last == std::string(kClosing) + kEnd || last == std::string(kComplete) + kEnd ||
           last == kComplete;
}

void Progress::DropLeftOver() {
    for (const std::string& path : {path_, localPath_}) {
        if (!EndsClosed(path)) continue;
        qCInfo(lcImport).noquote() << QString::fromStdString(
            "the last work file's progress was left over (" + path + "); it is deleted");
        files_.DeleteFile(path);
        // On a share a deleted file can linger a moment: no new work file is taken over
        // beside it.
        if (files_.FileExists(path))
            throw platform::Error(platform::errnum::FileExists,
                                  "The last work file's progress file is still there (its "
                                  "deletion is pending): " +
                                      path);
    }
}

void Progress::MarkClosing() {
    const std::string written = out_ ? (outIsLocal_ ? localPath_ : path_) : std::string();
    if (out_) {
        Write(std::string(kClosing));
        Sync();
    }
    // Any other copy too: the share's while the progress is kept locally, or a file not loaded
    // this run (an empty work file). One the share refuses is said; its deletion follows.
    for (const std::string& path : {path_, localPath_}) {
        if (path.empty() || path == written || !files_.FileExists(path)) continue;
        try {
            auto out = files_.OpenAppend(path);
            out->Append("\n" + std::string(kClosing) + kEnd);
            out->Sync();
        } catch (const platform::Error& e) {
            qCWarning(lcImport).noquote() << QString::fromStdString(
                "progress file not marked closing (" + e.Description() + "): " + path);
        }
    }
}

void Progress::Remove() {
    out_.reset();
    // Marked as over before it goes, for a deletion that lingers on a share (a work file put
    // there by other means is then not taken for this one) and for older boards. Not synced:
    // where a power cut takes it, the closing mark before it tells the same at the next
    // take-over. A mark the share refuses (full) leaves the deletion to do the job alone.
    for (const std::string& path : {path_, localPath_}) {
        if (path.empty() || !files_.FileExists(path)) continue;
        try {
            files_.OpenAppend(path)->Append("\n" + std::string(kComplete) + kEnd);
        } catch (const platform::Error& e) {
            qCWarning(lcImport).noquote()
                << QString::fromStdString("progress file not marked as done (" + e.Description() +
                                          "); it is deleted all the same");
        }
    }
    outIsLocal_ = false;
    lines_.clear();
    imported_.clear();
    qcSent_.clear();
    rejectedTo_ = 0;
    groupFrom_ = 0;
    lastGroupEpoch_.clear();
    lostGroups_.clear();
    header_.clear();
    key_.clear();
    fileId_.clear();
    localBecause_.clear();
    if (files_.FileExists(path_)) files_.DeleteFile(path_);
    if (!localPath_.empty() && files_.FileExists(localPath_)) files_.DeleteFile(localPath_);
}

} // namespace importing
