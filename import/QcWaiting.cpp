#include "QcWaiting.h"
#include "Progress.h"

#include <sstream>
#include <utility>

namespace importing {
namespace {

// Each record ends with this mark: one cut short by a crash or a full disk is passed over.
constexpr const char* kEnd = " ;";

} // namespace

QcWaiting::QcWaiting(platform::FileService& files, std::string path)
    : files_(files), path_(std::move(path)) {}

const std::map<std::string, WaitingQc>& QcWaiting::Items() {
    Load();
    return items_;
}

void QcWaiting::Load() {
    if (loaded_ || path_.empty()) return;
    if (files_.FileExists(path_)) {
        auto in = files_.OpenTextFile(path_);
        while (!in->AtEndOfStream()) {
            std::string record = in->ReadLine();
            if (record.size() < 2 || record.compare(record.size() - 2, 2, kEnd) != 0) continue;
            record.resize(record.size() - 2);
            std::istringstream r(record);
            std::string kind, id;
            r >> kind >> id;
            if (kind == "done") {
                items_.erase(id);
            } else if (kind == "wait") {
                WaitingQc w;
                int run = 0;
                r >> w.imported.labId >> w.imported.testGroup >> run >> w.sinceUnix;
                if (!r || run < -32768 || run > 32767 || r.get() != ' ') continue;
                w.imported.runBefore = static_cast<std::int16_t>(run);
                std::getline(r, w.line);
                items_[id] = w;
            }
        }
    }
    loaded_ = true;
}

void QcWaiting::Write(const std::string& record) {
    if (!out_) {
        created_ = created_ || !files_.FileExists(path_);
        out_ = files_.OpenAppend(path_);
    }
    out_->Append("\n" + record + kEnd);
}

void QcWaiting::Add(const std::string& lineId, const WaitingQc& w) {
    Load();
    if (items_.count(lineId)) return;
    Write("wait " + lineId + " " + w.imported.labId + " " + w.imported.testGroup + " " +
          std::to_string(w.imported.runBefore) + " " + std::to_string(w.sinceUnix) + " " + w.line);
    items_[lineId] = w;
}

void QcWaiting::Answered(const std::string& lineId) {
    Load();
    if (!items_.erase(lineId)) return;
    if (items_.empty()) {
        // Nothing waits: the file goes.
        out_.reset();
        files_.DeleteFile(path_);
        return;
    }
    Write("done " + lineId);
}

void QcWaiting::Sync() {
    if (!out_) return;
    out_->Sync();
    // The file's entry too: the work file that holds these lines goes next, and a power cut
    // must not take the only word of their QCs with the file.
    if (std::exchange(created_, false)) files_.SyncFolder(FolderOf(path_));
    // Not held between passes: on Windows an open handle keeps a deleted file in its folder.
    out_.reset();
}

} // namespace importing
