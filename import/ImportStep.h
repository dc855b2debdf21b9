#pragma once

#include "ResultLine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace importing {

// What the import step reports to the pass for one result.
enum class ImportOutcome {
    ImportFailed, // the import command was answered with no rows: reading stops
    NotDone,      // answered, but the result is not done yet
    QcFailed,     // the auto-QC command was answered with no rows
    Shown,        // both commands answered; the position shows the outcome
    // The database answered the import done, but its answer (or its QC's) holds no run number or
    // sample id that can be used: the result is recorded and its QC cannot be judged. Never
    // sent again; listed for the lab to look at.
    Unchecked,
};

const char* OutcomeName(ImportOutcome outcome);
// The log's line for a result sent: where it was, what it said, and how the database answered.
std::string OutcomeLogText(int lineNo, const ResultLine& r, ImportOutcome outcome);

// What an answered import leaves for its QC: enough to run the QC again alone.
struct Imported {
    std::string labId;
    std::string testGroup;
    std::int16_t runBefore = 0;
    friend bool operator==(const Imported&, const Imported&) = default;
};

class ImportStep {
  public:
    virtual ~ImportStep() = default;
    virtual ImportOutcome ImportResultLine(const ResultLine& line) = 0;
    // With the line's identity (work file, line number, a hash of the line), for a database
    // that answers a repeat of it with its first answer; a step that cannot send it ignores it.
    virtual ImportOutcome ImportResultLine(const ResultLine& line, const std::string& lineId) {
        (void)lineId;
        return ImportResultLine(line);
    }
    // Whether the identity reaches a database that honours it: then a line in doubt is sent
    // again without the risk of recording it twice.
    virtual bool SendsLineIdentity() const { return false; }
    // After ImportResultLine answered NotDone: the status the database answered.
    virtual std::string LastStatus() const { return {}; }
    // After ImportResultLine answered QcFailed: what the import answered.
    virtual std::optional<Imported> LastImported() const { return std::nullopt; }
    // Runs only the QC, and shows the outcome, for a result whose import was answered before:
    // QcFailed or Shown. lineId: the identity its import was sent with, which a database that
    // honours it keeps with the QC's answer.
    virtual ImportOutcome CompleteQc(const ResultLine& line, const Imported& imported,
                                     const std::string& lineId) {
        (void)line;
        (void)imported;
        (void)lineId;
        return ImportOutcome::QcFailed;
    }
    // Told what an import answered just before its auto-QC is sent in the same step: the pass
    // keeps it, so that after a crash the import is not sent again and the QC's doubt is known.
    void SetBeforeQc(std::function<void(const Imported&)> beforeQc) {
        beforeQc_ = std::move(beforeQc);
    }

  protected:
    void BeforeQc(const Imported& imported) {
        if (beforeQc_) beforeQc_(imported);
    }

  private:
    std::function<void(const Imported&)> beforeQc_;
};

} // namespace importing
