/*
 * Works out one health state, with its reason and advice, from what a tick saw, and supplies the
 * names, colours and time texts used to show it. Update first brings the remembered times and the
 * database problem up to date, then has Work choose the status, and finally sets since and
 * compares the result with the current one. Work is a list of conditions in order of precedence:
 * the first that applies is returned and hides those below it, so moving a block changes what
 * users see.
 */
#include "Health.h"

#include <Controls.h>
#include <Error.h>
#include <Outcome.h>

#include <QDateTime>

namespace board {

// These names are also what the status file stores and is parsed by, so changing one makes files
// written with the old name unreadable.
const char* HealthName(HealthState state) {
    switch (state) {
    case HealthState::Ok:
        return "ok";
    case HealthState::Waiting:
        return "waiting";
    case HealthState::Stopped:
        return "stopped";
    case HealthState::Held:
        return "held";
    case HealthState::OtherBoard:
        return "other board";
    case HealthState::Unreachable:
        return "unreachable";
    }
    return "?";
}

std::int32_t HealthColour(HealthState state) {
    using platform::RGB;
    switch (state) {
    case HealthState::Ok:
        return RGB(0, 128, 128); // the board's own teal: nothing to see
    case HealthState::Waiting:
        return RGB(255, 255, 0);
    case HealthState::Stopped:
        return RGB(255, 128, 0);
    case HealthState::Held:
        return RGB(255, 0, 0);
    case HealthState::OtherBoard:
        return RGB(0, 0, 255);
    case HealthState::Unreachable:
        return RGB(255, 0, 255);
    }
    return RGB(0, 128, 128);
}

bool ShowsUnreachable(const platform::Error& error) {
    // A database that could not be reached (no data source, refused, unknown account) is
    // unreachable; one that took the command and did not answer, or answered an error, holds.
    if (const auto* command = dynamic_cast<const db::CommandError*>(&error))
        return !command->Reached();
    // Errors other than a CommandError are judged by their number alone.
    switch (error.Number()) {
    case platform::errnum::FileNotFound:
    case platform::errnum::PermissionDenied:
    case platform::errnum::PathAccess:
    case platform::errnum::PathNotFound:
        return true; // the share's files
    default:
        return false;
    }
}

std::string WallTimeText(std::int64_t unixSeconds) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(unixSeconds);
    const bool today = at.date() == QDate::currentDate();
    return at.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("d MMM HH:mm"))
        .toStdString();
}

// Units are cut off, not rounded: 59 s gives "59 s", 119 s gives "1 min" and 7500 s gives "2 h 5
// min".
std::string SpanText(std::chrono::seconds span) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(span).count();
    if (minutes < 1) return std::to_string(span.count()) + " s";
    if (minutes < 60) return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// The quiet time counts from construction at first. The current status starts as Ok with an empty
// reason, which Work does not return for Ok, so the first Update reports a change.
Health::Health(std::chrono::seconds quiet, TimePoint now) : quiet_(quiet), lastActivity_(now) {
    current_.since = now;
}

// Just stores the problem: Current() shows it after the next Update, and then only if nothing
// earlier in Work applies. A second call replaces the first.
void Health::DatabaseProblem(const std::string& reason, const std::string& advice) {
    databaseProblem_ = {reason, advice};
}

// Leaves since empty in what it returns, because Update alone knows whether the state carries on
// from before.
HealthStatus Health::Work(const HealthFacts& f, TimePoint now) {
    using importing::PassEnd;
    // The span from `from` to `at`, rounded up to whole seconds and never below zero: 0.2 s before
    // a retry reads "1 s", and a retry time already past reads "0 s".
    const auto in = [](TimePoint at, TimePoint from) {
        return SpanText(std::chrono::ceil<std::chrono::seconds>(std::max(at - from, {})));
    };
    if (f.shareProblem)
        return {HealthState::Unreachable,
                *f.shareProblem,
                "Mount the share, or correct Share/Folder in the settings file.",
                {}};
    if (f.databaseSilent)
        return {HealthState::Held,
                "The database does not answer: a command was given up at its deadline, and the "
                "driver has not returned from it. Imports wait for it.",
                "Check the database server and the network; imports resume once it answers. "
                "Closing the board ends it at once.",
                {}};
    // Comes after databaseSilent, so when both are set the command given up at its deadline is the
    // reason shown.
    if (f.passSilentFor)
        return {HealthState::Held,
                "The import has waited " + SpanText(*f.passSilentFor) +
                    " for the share or the database: neither has answered.",
                "Check the network, the share and the database server; imports go on by "
                "themselves once they answer.",
                {}};
    // The countdown is part of the reason, so the status differs from the last one, and Update
    // returns true, whenever the shown time changes, though the state stays the same.
    if (f.held) {
        const std::string what = "Imports are held. Error " + std::to_string(f.held->number) +
                                 ": " + f.held->text + " Next try in " + in(f.held->retryAt, now) +
                                 ".";
        return {f.held->unreachable ? HealthState::Unreachable : HealthState::Held,
                what,
                f.held->unreachable
                    ? "Check the network, the share and the database server; imports resume "
                      "by themselves once they answer."
                    : "Imports resume by themselves once the cause is gone; the log has the "
                      "details.",
                {}};
    }
    // Checked before the tick box, so a database found unusable shows even while imports are off.
    if (databaseProblem_)
        return {HealthState::Unreachable, databaseProblem_->first, databaseProblem_->second, {}};
    // From here on the conditions concern a board that is importing; with the box unticked none of
    // them is shown.
    if (!f.ticked) return {HealthState::Ok, "Imports are off.", "Tick the box to import.", {}};
    if (f.otherBoard)
        return {HealthState::OtherBoard,
                "Another board imports from this share (" + *f.otherBoard + ").",
                "This board imports nothing until that one stops; then it takes over by itself.",
                {}};
    if (f.pass.end == PassEnd::Stopped)
        return {HealthState::Stopped,
                "The database answers nothing to sample " + f.pass.stoppedLab + " (line " +
                    std::to_string(f.pass.stoppedLine) +
                    " of the work file): it is not registered yet, or it was cancelled. Imports "
                    "stop at that line.",
                "Not registered yet: register the sample in the lab database; the line is "
                "tried again every second. Cancelled: the line is refused for good; right-click "
                "the board and choose \"Set the stopped line aside...\" to let the results "
                "after it through (the line is kept and listed in Recent results).",
                {}};
    if (!f.signedIn)
        return {HealthState::Waiting,
                "Nobody is signed in: results wait on the share.",
                "Click the label at the top left to sign in.",
                {}};
    // One sample is named, and the count is added only from two up: with waiting at 3 the text
    // gains "(3 such results wait to be looked at)".
    if (f.notDone)
        return {HealthState::Waiting,
                "The database answered sample " + f.notDone->labNumber + " \"" + f.notDone->status +
                    "\": the result is not recorded as done" +
                    (f.notDone->waiting > 1 ? " (" + std::to_string(f.notDone->waiting) +
                                                  " such results wait to be looked at)"
                                            : std::string()) +
                    ".",
                "Check the sample in the LIMS, then acknowledge it in Recent results (right-click "
                "the board). A status that is routine for the lab belongs in "
                "Import/QuietStatuses.",
                {}};
    if (!f.noOperator.empty())
        return {HealthState::Waiting,
                "Signed off: results are recorded without an operator (employee number " +
                    f.noOperator + ").",
                "Click the label at the top left to sign in.",
                {}};
    if (f.pass.qcWaiting > 0)
        return {HealthState::Waiting,
                "The auto-QC of sample " + f.pass.qcWaitingLab + " has answered nothing since " +
                    WallTimeText(f.pass.qcWaitingSince) +
                    (f.pass.qcWaiting > 1
                         ? " (" + std::to_string(f.pass.qcWaiting) + " results wait for their QC)"
                         : std::string()) +
                    ". The results are recorded, and later results are imported meanwhile.",
                "The QC is asked again, less often the longer it waits (at most a minute apart). "
                "If it stays, ask the LIMS administrator "
                "why labtrack_AutoQC answers nothing for this sample; until it answers, its "
                "light does not show whether it needs a rerun.",
                {}};
    // unsettledSince_ is kept by Update across ticks, so a file that settles within the grace
    // period is never mentioned.
    if (unsettledSince_ && now - *unsettledSince_ >= kUnsettledGrace)
        return {HealthState::Waiting,
                "The results file has been changing for " + in(now, *unsettledSince_) +
                    "; it is taken over once it stops.",
                "",
                {}};
    // A quiet time of zero turns this off. With 600 s, the board says "No results for 10 min."
    // once 600 s have passed since the last activity, and the text then follows the growing span.
    if (quiet_.count() > 0 && now - lastActivity_ >= quiet_)
        return {HealthState::Waiting,
                "No results for " + in(now, lastActivity_) + ".",
                "Check that the analyser is running and writes to this share.",
                {}};
    if (!f.pass.progressKeptLocally.empty())
        return {HealthState::Waiting,
                "Importing, but the share refuses the board's progress file (" +
                    f.pass.progressKeptLocally +
                    "): it is kept on this computer until the share takes it again.",
                "Free space on the analyser's share, or check that the board may write there.",
                {}};
    // Still Ok: the reason explains why the file stays where it is, and there is nothing to
    // advise.
    if (f.pass.readInPlace)
        return {HealthState::Ok,
                "Importing. The analyser keeps its results file open: each line is read as it "
                "comes, and the file is taken over once the analyser lets go.",
                "",
                {}};
    return {HealthState::Ok, "Importing.", "", {}};
}

bool Health::Update(const HealthFacts& f, TimePoint now) {
    // Ticking the box restarts the quiet time; otherwise hours spent with imports off would count
    // as silence at once. This and the steps below must come before Work, which reads the members
    // they set.
    if (f.ticked && !wasTicked_) lastActivity_ = now;
    wasTicked_ = f.ticked;
    // Results sent prove that the database answers, so a problem noted earlier is dropped along
    // with the quiet time.
    if (f.pass.resultsSent > 0) {
        lastActivity_ = now;
        databaseProblem_.reset();
    }
    if (f.pass.recheckSoon) {
        // Set just once per unsettled stretch: renewing it at each tick would keep the span near
        // zero and the grace period would never run out.
        if (!unsettledSince_) unsettledSince_ = now;
    } else if (f.pass.end != importing::PassEnd::Held) {
        // A pass that ended Held does not clear the time, so the span goes on from its first start
        // if the file is still changing afterwards.
        unsettledSince_.reset();
    }
    HealthStatus next = Work(f, now);
    // A new reason within the same state keeps the old start: Held since 10:00 with another error
    // at 10:05 is still since 10:00.
    next.since = next.state == current_.state ? current_.since : now;
    // The comparison leaves out since, which loses nothing, as since moves only when the state
    // does.
    if (next == current_) return false;
    current_ = std::move(next);
    return true;
}

} // namespace board
