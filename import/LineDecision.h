#pragma once

#include "ImportStep.h"
#include "Progress.h"

#include <Outcome.h>

#include <optional>

namespace importing {

// What the pass knows of one result line once the import step has come back, with an outcome
// or with an error.
struct LineFacts {
    // The line's progress before it was sent: Open, Sent (sent before, no answer: in doubt) or
    // Imported (its import answered before: only its QC was asked now).
    Progress::State before = Progress::State::Open;
    // The database takes the line's identity: a repeat of it is answered, not recorded again.
    bool resendIsSafe = false;
    // The step's outcome; nothing when it ended on an error.
    std::optional<ImportOutcome> outcome = {};
    // The kind of a database command's error; nothing for an outcome, or for another error.
    std::optional<db::Failure> failure = {};
    // The step kept what the import answered (its QC came to nothing, or failed).
    bool importAnswered = false;
};

// What the pass does with the line.
struct LineAction {
    enum class Mark {
        Keep,     // the progress stays as it is
        NotSent,  // this send recorded nothing: the line is open again
        Imported, // its import is answered: it is never sent again, only its QC
        Done,     // answered for good: never sent again
    };
    Mark mark = Mark::Keep;
    bool stop = false;       // reading stops at this line: the database refused its sample
    bool failure = false;    // a failure of the pass: the work file stays unless it can wait
    bool qcWaits = false;    // its QC answered nothing: it is asked again later on its own
    bool maybeTwice = false; // sent again to a database that cannot tell: check the LIMS
    bool unanswered = false; // sent and no answer came: said in the log
    friend bool operator==(const LineAction&, const LineAction&) = default;
};

// Before the import goes: whether the line is first marked sent. Only where a repeat could be
// recorded twice; with the line's identity the database itself answers a repeat.
bool MarkSentFirst(Progress::State before, bool resendIsSafe);

// The pass's one decision for a line, from its progress, the step's outcome and the error's kind.
LineAction DecideLine(const LineFacts& facts);

} // namespace importing
