#include "LineDecision.h"

namespace importing {

using Mark = LineAction::Mark;
using State = Progress::State;

bool MarkSentFirst(State before, bool resendIsSafe) {
    return before != State::Imported && !resendIsSafe;
}

namespace {

// The step ended on an error: whatever was answered is kept, the rest stays in doubt.
LineAction OnError(const LineFacts& f) {
    LineAction a;
    if (f.before == State::Imported) return a; // only its QC was asked: still imported
    if (f.importAnswered) {
        a.mark = Mark::Imported; // the error came after the import was answered
    } else if (f.failure == db::Failure::InDoubt) {
        a.unanswered = true; // it may have been recorded: the line stays sent
    } else if (f.failure && f.before != State::Sent) {
        a.mark = Mark::NotSent; // refused before it reached the database, or answered an error
    }
    // Any other error, or a line already in doubt: its doubt stays.
    return a;
}

} // namespace

LineAction DecideLine(const LineFacts& f) {
    if (!f.outcome) return OnError(f);
    LineAction a;
    switch (*f.outcome) {
    case ImportOutcome::ImportFailed:
        // Answered: this send recorded nothing. An earlier one may have: its doubt stays.
        if (f.before == State::Open) a.mark = Mark::NotSent;
        a.stop = true;
        a.failure = true;
        return a;
    case ImportOutcome::QcFailed:
        a.failure = true;
        a.qcWaits = f.before == State::Imported || f.importAnswered;
        if (f.before != State::Imported && f.importAnswered) a.mark = Mark::Imported;
        break;
    case ImportOutcome::NotDone:
    case ImportOutcome::Unchecked:
    case ImportOutcome::Shown:
        a.mark = Mark::Done;
        break;
    }
    a.maybeTwice = f.before == State::Sent && !f.resendIsSafe;
    return a;
}

} // namespace importing
