#pragma once

#include "ImportStep.h"
#include "Journal.h"

#include <FileService.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace importing {

// A result whose import was answered and whose auto-QC keeps answering nothing: kept here, in
// the board's own folder, so that its work file can go and later results are imported while
// its QC is asked again.
struct WaitingQc {
    std::string line; // the result line as the analyser wrote it
    Imported imported;
    std::int64_t sinceUnix = 0; // when its QC first went unanswered
};

// The results whose QC waits, by the line's identity, as a journal (JOURNAL.md). Each QC's
// intent is on the disk before it is asked again, so that one whose answer a crash or a power
// cut took is known to have perhaps run; the file goes, its folder synced, once nothing waits.
class QcWaiting {
  public:
    // path: the file; empty keeps nothing (a failed QC then keeps its work file).
    QcWaiting(platform::FileService& files, std::string path,
              Durability durability = Durability::IntentBeforeImport);

    bool Enabled() const { return !path_.empty(); }
    void SetDurability(Durability durability) { durability_ = durability; }
    // Read from the file at the first use.
    const std::map<std::string, WaitingQc>& Items();
    void Add(const std::string& lineId, const WaitingQc& waiting);
    // Its QC is about to be asked: synced first, where the lab would run a repeat.
    void Asking(const std::string& lineId);
    // Whether a QC asked before never had its answer kept: asked again, it may run twice.
    bool MayHaveRun(const std::string& lineId) const { return asked_.count(lineId) > 0; }
    void Unanswered(const std::string& lineId);
    void Answered(const std::string& lineId);
    void Sync();

  private:
    void Load();
    void Apply(const JournalRecord& record);
    void ConvertOld();
    void Write(JournalRecord record);

    platform::FileService& files_;
    std::string path_;
    Durability durability_;
    bool loaded_ = false;
    std::map<std::string, WaitingQc> items_;
    std::set<std::string> asked_;
    std::uint64_t lastSeq_ = 0;
    std::unique_ptr<platform::AppendStream> out_;
};

} // namespace importing
