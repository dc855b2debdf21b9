#pragma once

#include "ResultLine.h"

namespace importing {

// What the import step reports to the pass for one result.
enum class ImportOutcome {
    ImportFailed, // the import command was answered with no rows: reading stops
    NotDone,      // answered, but the result is not done yet
    QcFailed,     // the auto-QC command was answered with no rows
    Shown,        // both commands answered; the position shows the outcome
};

const char* OutcomeName(ImportOutcome outcome);

class ImportStep {
  public:
    virtual ~ImportStep() = default;
    virtual ImportOutcome ImportResultLine(const ResultLine& line) = 0;
};

} // namespace importing
