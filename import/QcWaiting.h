#pragma once

#include "ImportStep.h"

#include <FileService.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace importing {

// A result whose import was answered and whose auto-QC keeps answering nothing: kept here, in
// the board's own folder, so that its work file can go and later results are imported while
// its QC is asked again.
struct WaitingQc {
    std::string line; // the result line as the analyser wrote it
    Imported imported;
    std::int64_t sinceUnix = 0; // when its QC first went unanswered
};

// The results whose QC waits, by the line's identity. Records are appended as they change and
// synced (nothing is lost to a crash); the file goes once nothing waits.
class QcWaiting {
  public:
    // path: the file; empty keeps nothing (a failed QC then keeps its work file).
    QcWaiting(platform::FileService& files, std::string path);

    bool Enabled() const { return !path_.empty(); }
    // Read from the file at the first use.
    const std::map<std::string, WaitingQc>& Items();
    void Add(const std::string& lineId, const WaitingQc& waiting);
    void Answered(const std::string& lineId);
    void Sync();

  private:
    void Load();
    void Write(const std::string& record);

    platform::FileService& files_;
    std::string path_;
    bool loaded_ = false;
    std::map<std::string, WaitingQc> items_;
    std::unique_ptr<platform::AppendStream> out_;
    bool created_ = false; // made since the last sync: its folder is synced too
};

} // namespace importing
