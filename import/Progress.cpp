#include "Progress.h"

#include <cstdio>
#include <sstream>

namespace importing {
namespace {

constexpr const char* kMagic = "viscboard-progress 1";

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

} // namespace

Progress::Progress(platform::FileService& files, std::string workFile)
    : files_(files), path_(std::move(workFile) + ".progress") {}

void Progress::Load(const platform::FileIdentity& identity, const std::string& firstLine) {
    const std::string device = std::to_string(identity.device);
    const std::string inode = std::to_string(identity.inode);
    const std::string first = Fingerprint(firstLine);
    fileId_ = device + "-" + inode + "-" + first;
    header_ = std::string(kMagic) + " " + device + " " + inode + " " + first;
    lines_.clear();
    imported_.clear();
    out_.reset();
    bool ours = false;
    if (files_.FileExists(path_)) {
        auto in = files_.OpenTextFile(path_);
        ours = !in->AtEndOfStream() && in->ReadLine() == header_;
        while (ours && !in->AtEndOfStream()) {
            // A record cut short by a crash reads as neither kind and is passed over.
            std::istringstream record(in->ReadLine());
            std::string kind;
            int lineNo = 0;
            record >> kind >> lineNo;
            if (!record || lineNo <= 0) continue;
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
                if (!record || run < -32768 || run > 32767) continue;
                imp.runBefore = static_cast<std::int16_t>(run);
                if (lines_[lineNo] != State::Done) lines_[lineNo] = State::Imported;
                imported_[lineNo] = imp;
            }
        }
        in->Close();
        // Left by a work file that is gone, or by another one on the same inode.
        if (!ours) files_.DeleteFile(path_);
    }
    out_ = files_.OpenAppend(path_);
    if (!ours) out_->Append(header_);
}

Progress::State Progress::StateOf(int lineNo) const {
    const auto it = lines_.find(lineNo);
    return it == lines_.end() ? State::Open : it->second;
}

void Progress::Write(const std::string& record) {
    // Every record starts on a line of its own, whatever a crash left at the end before it.
    if (out_) out_->Append("\n" + record);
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
    if (out_) out_->Sync();
}

void Progress::Remove() {
    out_.reset();
    lines_.clear();
    imported_.clear();
    if (files_.FileExists(path_)) files_.DeleteFile(path_);
}

} // namespace importing
