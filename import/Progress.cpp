#include "Progress.h"

#include <Error.h>
#include <Log.h>

#include <cstdio>
#include <sstream>

namespace importing {
namespace {

// Version 2 ends every record with " ;", so that a record cut short (a full disk, a crash)
// never reads as another one ("done 123" cut to "done 12"). Version 1 files are still read.
constexpr const char* kMagic = "viscboard-progress 2";
constexpr const char* kMagicV1 = "viscboard-progress 1";
constexpr const char* kEnd = " ;";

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

std::string LocalPath(const std::string& folder, const std::string& workFile) {
    if (folder.empty()) return {};
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    return folder + separator + "progress-" + Fingerprint(workFile);
}

} // namespace

Progress::Progress(platform::FileService& files, std::string workFile, std::string localFolder)
    : files_(files), path_(workFile + ".progress"), localPath_(LocalPath(localFolder, workFile)) {}

std::vector<std::string> Progress::ReadRecords(const std::string& path, bool& stale) {
    std::vector<std::string> records;
    stale = false;
    if (path.empty() || !files_.FileExists(path)) return records;
    auto in = files_.OpenTextFile(path);
    const std::string header = in->AtEndOfStream() ? std::string() : in->ReadLine();
    const bool v1 = header == kMagicV1 + header_.substr(std::string(kMagic).size());
    // Left by a work file that is gone, or by another one on the same inode.
    stale = header != header_ && !v1;
    while (!stale && !in->AtEndOfStream()) {
        std::string record = in->ReadLine();
        if (!v1) {
            // Cut short: passed over.
            if (record.size() < 2 || record.compare(record.size() - 2, 2, kEnd) != 0) continue;
            record.resize(record.size() - 2);
        }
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
    if (kind == "done") {
        lines_[lineNo] = State::Done;
    } else if (kind == "sent") {
        if (lines_[lineNo] == State::Open) lines_[lineNo] = State::Sent;
    } else if (kind == "unsent") {
        if (lines_[lineNo] == State::Sent) lines_[lineNo] = State::Open;
    } else if (kind == "imported") {
        Imported imp;
        int run = 0;
        record >> imp.labId >> imp.testGroup >> run;
        if (!record || run < -32768 || run > 32767) return;
        imp.runBefore = static_cast<std::int16_t>(run);
        if (lines_[lineNo] != State::Done) lines_[lineNo] = State::Imported;
        imported_[lineNo] = imp;
    }
}

void Progress::Load(const platform::FileIdentity& identity, const std::string& firstLine) {
    const std::string device = std::to_string(identity.device);
    const std::string inode = std::to_string(identity.inode);
    const std::string first = Fingerprint(firstLine);
    header_ = std::string(kMagic) + " " + device + " " + inode + " " + first;
    fileId_ = device + "-" + inode + "-" + first;
    lines_.clear();
    imported_.clear();
    out_.reset();
    outIsLocal_ = false;
    // What cannot be read is not passed over: the pass ends on the error, and nothing is
    // sent that may have been answered.
    bool sharedStale = false;
    bool localStale = false;
    const std::vector<std::string> shared = ReadRecords(path_, sharedStale);
    const std::vector<std::string> local = ReadRecords(localPath_, localStale);
    if (localStale) files_.DeleteFile(localPath_);
    for (const auto& r : shared)
        Apply(r);
    for (const auto& r : local)
        Apply(r);
    try {
        if (sharedStale) files_.DeleteFile(path_);
        out_ = files_.OpenAppend(path_);
        if (files_.Size(path_) == 0) out_->Append(header_);
        // Back on the share: what was kept locally goes beside the work file again, where
        // another board taking over finds it.
        for (const auto& r : local)
            out_->Append("\n" + r + kEnd);
        if (!local.empty()) {
            out_->Sync();
            files_.DeleteFile(localPath_);
            qCInfo(lcImport) << "progress is kept beside the work file again";
        }
        localBecause_.clear();
    } catch (const platform::Error& e) {
        UseLocal(e);
    }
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
                   std::to_string(it->second.runBefore) + kEnd;
        if (state == State::Done) all += "\ndone " + n + kEnd;
        if (state == State::Sent) all += "\nsent " + n + kEnd;
    }
    out_->Append(all);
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
    return fileId_ + ":" + std::to_string(lineNo) + ":" + Fingerprint(line);
}

void Progress::MarkSent(int lineNo) {
    if (StateOf(lineNo) != State::Open) return;
    Write("sent " + std::to_string(lineNo));
    lines_[lineNo] = State::Sent;
}

void Progress::MarkNotSent(int lineNo) {
    if (StateOf(lineNo) != State::Sent) return;
    Write("unsent " + std::to_string(lineNo));
    lines_[lineNo] = State::Open;
}

void Progress::MarkImported(int lineNo, const Imported& imported) {
    const State state = StateOf(lineNo);
    if (state != State::Open && state != State::Sent) return;
    Write("imported " + std::to_string(lineNo) + " " + imported.labId + " " + imported.testGroup +
          " " + std::to_string(imported.runBefore));
    lines_[lineNo] = State::Imported;
    imported_[lineNo] = imported;
}

void Progress::MarkDone(int lineNo) {
    Write("done " + std::to_string(lineNo));
    lines_[lineNo] = State::Done;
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

void Progress::Remove() {
    out_.reset();
    outIsLocal_ = false;
    lines_.clear();
    imported_.clear();
    header_.clear();
    localBecause_.clear();
    if (files_.FileExists(path_)) files_.DeleteFile(path_);
    if (!localPath_.empty() && files_.FileExists(localPath_)) files_.DeleteFile(localPath_);
}

} // namespace importing
