#include "ImportPass.h"

#include "Journal.h"

#include <Log.h>
#include <Outcome.h>

#include <algorithm>
#include <memory>

namespace importing {
namespace {

// Whether a line that is no result was meant as one: a digit in the lab number's columns.
bool MeantAsAResult(const std::string& line) {
    const std::string_view lab = std::string_view(line).substr(
        0, std::min(line.size(), columns::LabNumber.first - 1 + columns::LabNumber.width));
    return lab.find_first_of("0123456789") != std::string_view::npos;
}

constexpr const char* kCutLineJournal = "cut-line";

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

const char* OutcomeName(ImportOutcome outcome) {
    switch (outcome) {
    case ImportOutcome::ImportFailed:
        return "ImportFailed";
    case ImportOutcome::NotDone:
        return "NotDone";
    case ImportOutcome::QcFailed:
        return "QcFailed";
    case ImportOutcome::Shown:
        return "Shown";
    case ImportOutcome::Unchecked:
        return "Unchecked";
    }
    return "?";
}

ImportPass::ImportPass(Services services, PassPaths paths)
    : s_(services), paths_(std::move(paths)),
      progress_(s_.files, paths_.workFile, paths_.stateFolder),
      qcWaiting_(s_.files, LocalStateFile(paths_.stateFolder, "qc-waiting", paths_.workFile)),
      rejects_(s_.files, InFolder(paths_.stateFolder, "rejected-lines.txt")),
      cutLinePath_(LocalStateFile(paths_.stateFolder, "cut-line", paths_.workFile)) {
    if (s_.history) progress_.SetBeforeSync([this] { s_.history->MakeDurable(); });
}

std::chrono::seconds ImportPass::Backoff(int errorsInRow) {
    if (errorsInRow <= 0) return std::chrono::seconds(0);
    const int shift = std::min(errorsInRow - 1, 6);
    return std::chrono::seconds(std::min(60, 1 << shift));
}

std::string OutcomeLogText(int lineNo, const ResultLine& r, ImportOutcome outcome) {
    // Made in one go: a backlog writes thousands of them.
    return "line " + std::to_string(lineNo) + " lab " + r.labNumber + " bath " + r.bath + " tube " +
           r.tube + " value " + r.value + " -> " + OutcomeName(outcome);
}

PassReport ImportPass::ImportResults() {
    s_.timer.SetEnabled(false);
    // Chosen once, at the first pass (the step is whole by then): what must be on the disk
    // before the lab is called depends on whether it answers a repeat.
    if (!durability_) {
        durability_ = DurabilityFor(s_.step.SendsLineIdentity());
        progress_.SetDurability(*durability_);
        qcWaiting_.SetDurability(*durability_);
    }
    stopped_.reset(); // found again where the pass stops again
    PassReport report;
    try {
        report = Run();
        if (report.end != PassEnd::Held && report.end != PassEnd::Unticked &&
            report.end != PassEnd::OtherBoard && errorsInRow_ > 0) {
            errorsInRow_ = 0;
            lastError_.reset();
            qCInfo(lcImport) << "imports resumed";
            if (s_.listener) s_.listener->PassRecovered();
        }
    } catch (const platform::Error& e) {
        report.end = PassEnd::Error;
        OnError(e);
    } catch (const std::exception& e) {
        // Not a file or database error: a fault of the board's own, told as one.
        report.end = PassEnd::Error;
        OnError(platform::Error(platform::errnum::Internal,
                                std::string("Internal error: ") + e.what()));
    }
    report.held = Held();
    report.retryAt = retryAt_;
    if (s_.shareProblem) report.shareProblem = s_.shareProblem();
    platform::FlushLog();
    // A board closed during the pass stays closed: its timer is not brought back.
    if (report.end == PassEnd::Closed) return report;
    if (report.recheckSoon)
        s_.timer.EnableSoon();
    else
        s_.timer.SetEnabled(true);
    return report;
}

void ImportPass::OnError(const platform::Error& e) {
    ++errorsInRow_;
    const auto delay = Backoff(errorsInRow_);
    retryAt_ = s_.clock.Now() + delay;
    const std::pair<std::int32_t, std::string> key{e.Number(), e.Description()};
    const bool first = !lastError_ || *lastError_ != key;
    lastError_ = key;
    qCWarning(lcImport).noquote() << "pass ended on error" << e.Number()
                                  << QString::fromStdString(e.Description()) << "- retry in"
                                  << delay.count() << "s";
    if (s_.listener) s_.listener->PassError(e, first);
}

bool ImportPass::Claimed() {
    if (claim_ || paths_.claimFile.empty()) return true;
    platform::ClaimResult r = s_.files.TryClaim(paths_.claimFile, paths_.claimant);
    if (!r.claim) {
        if (!heldElsewhere_) {
            qCWarning(lcImport).noquote()
                << "another board imports from this share:" << QString::fromStdString(r.holder);
            if (s_.listener) s_.listener->ShareHeldElsewhere(r.holder);
        }
        heldElsewhere_ = true;
        return false;
    }
    claim_ = std::move(r.claim);
    if (heldElsewhere_) {
        qCInfo(lcImport) << "the share is ours now";
        if (s_.listener) s_.listener->ShareClaimed();
    }
    heldElsewhere_ = false;
    return true;
}

void ImportPass::Note(const char* state, const std::string& text) {
    if (text.empty()) {
        noted_ = state;
        return;
    }
    if (state == noted_) {
        qCDebug(lcImport).noquote() << QString::fromStdString(text);
        return;
    }
    noted_ = state;
    qCInfo(lcImport).noquote() << QString::fromStdString(text);
}

ImportPass::Handover ImportPass::HandOver() {
    Handover h;
    const std::string& work = paths_.workFile;
    h.workFile = s_.files.FileExists(work);
    if (h.workFile) FinishTakeOver();
    if (h.workFile && s_.files.Size(work) == 0) {
        DeleteWorkFile();
        h.workFile = false;
    }
    if (!s_.files.FileExists(paths_.resultsFile)) {
        lastResultsStamp_.reset();
        waitingSince_.reset();
        heldRead_.reset();
        return h;
    }
    const platform::FileStamp stamp = s_.files.Stamp(paths_.resultsFile);
    // A results file is taken over once it has stopped changing since the last tick, and never
    // while a work file is pending. A writer that never pauses that long still gets its lines
    // through: after a while, the file is taken over at a moment when no writer has it open,
    // where the system can tell (whole lines are in it then); while a writer holds it, or where
    // the system cannot tell, its whole lines are read where it is.
    const bool settled = lastResultsStamp_ && *lastResultsStamp_ == stamp;
    lastResultsStamp_ = stamp;
    if (!waitingSince_) waitingSince_ = s_.clock.Now();
    if (h.workFile) return h;
    const bool patienceOver = paths_.heldFilePatience.count() > 0 &&
                              s_.clock.Now() - *waitingSince_ >= paths_.heldFilePatience;
    const auto readWhereItIs = [&] {
        progress_.DropLeftOver();
        h.readInPlace = true;
        Note("in place", "the results file's writer holds it, or has not paused for " +
                             std::to_string(paths_.heldFilePatience.count()) +
                             " s: its whole lines are read where it is until the writer lets go");
        return h;
    };
    if (!settled) {
        if (!patienceOver) {
            h.recheckSoon = true;
            return h;
        }
        if (s_.files.HeldOpen(paths_.resultsFile) != false) return readWhereItIs();
    }
    progress_.DropLeftOver();
    // The journal that the rename hands the file to is on the disk before it.
    const auto key = KeyOf(paths_.resultsFile, false, stamp.identity);
    progress_.TakeOver(stamp.identity, key ? key->firstLine : std::string());
    if (s_.files.Rename(paths_.resultsFile, work) == platform::RenameResult::Busy) {
        if (patienceOver) return readWhereItIs();
        Note("busy", "results file still held by its writer; it is taken over once it lets go");
        h.recheckSoon = true;
        return h;
    }
    // The rename on the disk before any line goes: a power cut that undid it would give back
    // the results file beside a journal that may already say it is over.
    s_.files.SyncFolder(FolderOf(work));
    lastResultsStamp_.reset();
    waitingSince_.reset();
    heldRead_.reset();
    h.workFile = true;
    Note("", "");
    qCInfo(lcImport).noquote() << "handed over" << stamp.size << "bytes of"
                               << QString::fromStdString(paths_.resultsFile);
    return h;
}

void ImportPass::FinishTakeOver() {
    if (!s_.files.FileExists(paths_.resultsFile)) return;
    const platform::FileIdentity results = s_.files.Stamp(paths_.resultsFile).identity;
    if (results == platform::FileIdentity{} || results != s_.files.Stamp(paths_.workFile).identity)
        return;
    // A take-over by link and unlink that stopped between the two: the analyser's file under
    // both names. Finished as the rename it was, or every line would be taken over again.
    qCInfo(lcImport) << "the last take-over stopped half-way; it is finished";
    s_.files.DeleteFile(paths_.resultsFile);
    s_.files.SyncFolder(FolderOf(paths_.resultsFile));
}

PassReport ImportPass::Run() {
    PassReport report;
    if (errorsInRow_ > 0 && s_.clock.Now() < retryAt_) {
        report.end = PassEnd::Held;
        return report;
    }
    if (!s_.gate.ImportTicked()) {
        claim_.reset(); // another board may import while this one is unticked
        return report;
    }
    if (!Claimed()) {
        report.end = PassEnd::OtherBoard;
        return report;
    }

    report.end = PassEnd::NothingToRead;
    const Handover h = HandOver();
    report.recheckSoon = h.recheckSoon;
    report.readInPlace = h.readInPlace;
    if (!s_.gate.SignedIn()) return report;
    RetryWaitingQcs(report);
    if (h.readInPlace) return ReadInPlace(report);
    if (!h.workFile) return report;

    // A writer may still be writing into the work file (it held the results file across the
    // rename): then a last line without its break is left for a later pass.
    const std::optional<bool> held = s_.files.HeldOpen(paths_.workFile);
    const platform::FileStamp stamp = s_.files.Stamp(paths_.workFile);
    if (!workQuietSince_ || workQuietStamp_ != stamp) {
        workQuietSince_ = s_.clock.Now();
        workQuietStamp_ = stamp;
    }
    // Where nobody can tell, a file that has not changed for a while is at rest.
    const bool atRest =
        held == false || (!held && s_.clock.Now() - *workQuietSince_ >= kWorkFileQuiet);
    // Only a work file with nothing in it waits for the next pass to delete it; a first line
    // that is empty is read like any other.
    if (stamp.size == 0) return report;

    const auto key = KeyOf(paths_.workFile, !atRest, stamp.identity);
    const Reading reading =
        key ? Read({paths_.workFile, 0, 0, !atRest, *key, stamp.size}, report) : Reading{};
    report.end = End(reading, report, held, atRest);
    return report;
}

PassReport ImportPass::ReadInPlace(PassReport& report) {
    const std::string& path = paths_.resultsFile;
    const platform::FileStamp stamp = s_.files.Stamp(path);
    const auto key = KeyOf(path, true, stamp.identity);
    if (!key) return report; // not one whole line yet
    // Where the last pass got to holds only for the same file.
    if (!heldRead_ || heldRead_->key != *key) heldRead_ = HeldRead{*key, 0, 0};
    const Reading reading =
        Read({path, heldRead_->offset, heldRead_->lines, true, *key, stamp.size}, report);
    if (reading.closed) {
        report.end = PassEnd::Closed;
    } else if (reading.stopped) {
        report.end = PassEnd::Stopped;
    } else if (report.failures != 0 && !QcsWaitOnTheirOwn(reading, report)) {
        report.end = PassEnd::Kept; // read again from the same place: its QCs are retried
    } else {
        heldRead_->offset = reading.bytesRead;
        heldRead_->lines = reading.lastLine;
        report.end = PassEnd::ReadInPlace;
    }
    return report;
}

std::optional<ImportPass::FileKey> ImportPass::KeyOf(const std::string& path, bool wholeLinesOnly,
                                                     const platform::FileIdentity& identity) {
    auto first = s_.files.OpenTextFileFrom(path, 0, wholeLinesOnly);
    if (first->AtEndOfStream()) return std::nullopt;
    return FileKey{identity, first->ReadLine()};
}

ImportPass::Reading ImportPass::Read(const Source& source, PassReport& report) {
    Reading reading;
    int total = source.linesBefore; // lines in the file, as far as they are counted
    {
        // The progress belongs to this file: its identity and its first line.
        progress_.Load(source.key.identity, source.key.firstLine,
                       source.path == paths_.workFile);
        // Counted only where there may be a backlog: a file shorter than that many result
        // lines is read once, not twice, at every pass.
        const std::uint64_t size = source.size;
        if (size > source.offset && size - source.offset > kBacklogLines * kShortestLine) {
            auto rest =
                s_.files.OpenTextFileFrom(source.path, source.offset, source.wholeLinesOnly);
            for (; !rest->AtEndOfStream(); ++total)
                rest->ReadLine();
        } else {
            total = source.linesBefore + 1;
        }
    }
    const std::unique_ptr<platform::TextStream> in =
        s_.files.OpenTextFileFrom(source.path, source.offset, source.wholeLinesOnly);
    platform::TextStream& stream = *in;
    // A backlog (after an outage, say) takes a while: its progress is told as it goes.
    const int toGo = total - progress_.Answered();
    const bool backlog = toGo > kBacklogLines;
    const auto started = s_.clock.Now();
    if (backlog)
        qCInfo(lcImport).noquote() << "a backlog of" << toGo << "lines of" << total << "to import";
    struct BacklogOver {
        PassListener* listener;
        bool backlog;
        ~BacklogOver() {
            if (backlog && listener) listener->BacklogProgress(0, 0, std::chrono::seconds(0));
        }
    } backlogOver{s_.listener, backlog};

    // What was answered is on disk at the end of the pass, however the pass ends.
    struct SyncAtEnd {
        Progress& progress;
        ~SyncAtEnd() {
            try {
                progress.Sync();
            } catch (const std::exception& e) {
                qCWarning(lcImport) << "progress not synced:" << e.what();
            }
        }
    } syncAtEnd{progress_};

    int lineNo = source.linesBefore;
    constexpr int kSkippedToldOneByOne = 20;
    int skipped = 0;
    int rejected = 0;
    for (;;) {
        const bool atEnd = stream.AtEndOfStream();
        if (s_.stop.StopRequested()) {
            reading.closed = true;
            break;
        }
        if (atEnd || reading.stopped) break;
        std::string line = stream.ReadLine();
        ++lineNo;
        // The first line of a file may complete the line that the last one was cut in.
        if (lineNo == 1 && !cutLinePath_.empty()) JoinCutLine(line);
        if (backlog && s_.listener && lineNo % kBacklogStep == 1) {
            const auto spent = s_.clock.Now() - started;
            const int done = lineNo - 1 - source.linesBefore; // in this pass
            const auto left = done > 0 ? std::chrono::duration_cast<std::chrono::seconds>(
                                             spent * (total - lineNo + 1) / done)
                                       : std::chrono::seconds(0);
            s_.listener->BacklogProgress(lineNo, total, left);
        }
        ++report.linesRead;
        // Longer than any result line: passed over as it streamed, only its start is here.
        if (stream.LastLineSize() > line.size()) {
            const std::string why = "a line of " + std::to_string(stream.LastLineSize()) +
                                    " bytes, longer than any result line";
            if (MeantAsAResult(line))
                Reject(lineNo, line.substr(0, kShownOfALine), why, rejected);
            else
                qCInfo(lcImport).noquote()
                    << "line" << lineNo << "skipped:" << QString::fromStdString(why);
            continue;
        }
        // A last line without its break that ends before the value's last column was cut
        // short (a full disk, a writer that stopped mid-line): its fields are right-aligned, so
        // what is there of the value is not the value. Never sent as it is: kept until the
        // next results file, whose first line may hold the rest.
        if (!stream.LastLineEnded() && line.size() < kShortestLine && MeantAsAResult(line)) {
            KeepCutLine(lineNo, line, rejected);
            continue;
        }
        const ParsedLine parsed = ParseLine(line);
        if (!parsed.result) {
            // A line with a digit in the lab number's columns was meant as a result: it is
            // kept and shown. Empty lines, headers and junk are passed over; the first few are
            // told one by one, a file of junk is summed up at the end.
            if (MeantAsAResult(line))
                Reject(lineNo, line,
                       std::string(SkipReasonText(parsed.reason)) + " (column " +
                           std::to_string(parsed.column) + ")",
                       rejected);
            else if (!line.empty() && ++skipped <= kSkippedToldOneByOne)
                qCInfo(lcImport).noquote()
                    << "line" << lineNo << "skipped:"
                    << QString::fromStdString(std::string(SkipReasonText(parsed.reason)))
                    << "(column" << parsed.column << ")";
            continue;
        }
        const Progress::State state = progress_.StateOf(lineNo);
        if (state == Progress::State::Done) continue; // answered before
        const ResultLine& r = *parsed.result;
        const bool imported = state == Progress::State::Imported;
        // Sent before, and no answer came: the database may have recorded it.
        const bool inDoubt = state == Progress::State::Sent;
        const bool resendIsSafe = s_.step.SendsLineIdentity();
        if (inDoubt) {
            if (resendIsSafe)
                qCInfo(lcImport).noquote()
                    << "line" << lineNo << "lab" << QString::fromStdString(r.labNumber)
                    << "was sent before without an answer; it is sent again with its identity, "
                       "and the database records it once";
            else
                qCWarning(lcImport).noquote()
                    << "line" << lineNo << "lab" << QString::fromStdString(r.labNumber)
                    << "was sent before without an answer; it is sent again, and may be recorded "
                       "twice: check the LIMS";
        }
        // An import answered before is never sent again: only its QC is. One answered just now
        // is remembered even when its QC then ends the pass on an error.
        LineFacts facts{state, resendIsSafe};
        // A doubt is told before the line's answer is marked (a crash in between tells it again,
        // never not at all): where the import is answered and its QC goes next, or once the
        // line is decided.
        bool doubtTold = false;
        const auto tellDoubt = [&] {
            if (doubtTold) return;
            doubtTold = true;
            if (s_.listener) s_.listener->MaybeRecordedTwice(r, lineNo);
        };
        const auto decide = [&] {
            const LineAction action = DecideLine(facts);
            if (action.maybeTwice) tellDoubt();
            Apply(action, lineNo, facts.outcome ? OutcomeName(*facts.outcome) : "done");
            if (action.unanswered)
                qCWarning(lcImport).noquote()
                    << "line" << lineNo << "lab" << QString::fromStdString(r.labNumber)
                    << "was sent and no answer came:"
                    << (resendIsSafe ? "it is sent again with its identity"
                                     : "it is sent again, and may be recorded twice");
            return action;
        };
        ImportOutcome outcome;
        // Where the lab would run a repeat: its QC went before and no answer came, or its
        // import did (a power cut may have taken the answer's record): asked again, the QC may
        // run twice. The _once QC answers a repeat as the first time.
        const bool qcInDoubt = !resendIsSafe && (progress_.QcSent(lineNo) || inDoubt);
        const char* const qcDoubt = progress_.QcSent(lineNo)
                                        ? "had its auto-QC sent before without an answer"
                                        : "was sent before without an answer, and its auto-QC "
                                          "may have run too";
        bool qcAsked = imported; // an answered import: only its QC is asked
        // The import's answer is written before its QC is sent (not synced: a crash in between
        // sends only the QC again, and a power cut leaves the line in doubt, its QC too).
        s_.step.SetBeforeQc([&](const Imported& answer) {
            qcAsked = true;
            if (inDoubt && !resendIsSafe) tellDoubt();
            progress_.MarkImported(lineNo, answer);
        });
        struct NoHook {
            ImportStep& step;
            ~NoHook() { step.SetBeforeQc({}); }
        } noHook{s_.step};
        // What the step answered holds only once this line went to it: an intent that could not
        // be kept ends the pass before, and the step's last answer is another line's.
        bool importSent = false;
        try {
            if (imported) {
                progress_.MarkQcAsked(lineNo);
                outcome = s_.step.CompleteQc(r, progress_.ImportedOf(lineNo),
                                             progress_.LineId(lineNo, line));
            } else {
                if (MarkSentFirst(state, resendIsSafe)) progress_.MarkSent(lineNo);
                importSent = true;
                outcome = s_.step.ImportResultLine(r, progress_.LineId(lineNo, line));
            }
        } catch (const db::CommandError& e) {
            facts.failure = e.Kind();
            facts.importAnswered = importSent && s_.step.LastImported();
            decide();
            throw;
        } catch (...) {
            // Anything else came after the database answered the import: the line stays in
            // doubt unless its answer was kept.
            facts.importAnswered = importSent && s_.step.LastImported();
            decide();
            throw;
        }
        ++report.resultsSent;
        std::string said = OutcomeLogText(lineNo, r, outcome);
        if (outcome == ImportOutcome::NotDone)
            said += " (the database answered \"" + s_.step.LastStatus() + "\")";
        platform::LogInfo(lcImport(), said);
        // Told before the line is marked done, like a doubled line.
        if (qcInDoubt && qcAsked && outcome != ImportOutcome::QcFailed) {
            qCWarning(lcImport).noquote()
                << "line" << lineNo << "lab" << QString::fromStdString(r.labNumber)
                << QString::fromLatin1(qcDoubt) + QStringLiteral(
                                                       "; asked again, it may have run twice: "
                                                       "check the LIMS");
            if (s_.listener) s_.listener->QcMaybeTwice(r, lineNo);
        }
        facts.outcome = outcome;
        facts.importAnswered = imported || s_.step.LastImported();
        const LineAction action = decide();
        // A QC that answered nothing ran nothing: asked again, it is no repeat.
        if (outcome == ImportOutcome::QcFailed) progress_.MarkQcUnanswered(lineNo);
        progress_.MaybeSync(s_.clock.Now());
        if (action.failure) ++report.failures;
        if (action.stop) {
            reading.stopped = true;
            report.stoppedLine = lineNo;
            report.stoppedLab = r.labNumber;
            stopped_ = StoppedLine{lineNo, line, r.labNumber};
        }
        if (action.qcWaits)
            reading.qcFailed[progress_.LineId(lineNo, line)] =
                WaitingQc{line, progress_.ImportedOf(lineNo), UnixNow()};
        if (lineNo == 1 && joinedCutLine_ && outcome != ImportOutcome::ImportFailed) {
            progress_.Sync(); // the answer is on disk before the rest of the line is dropped
            DropCutLine();
        }
    }
    if (backlog)
        qCInfo(lcImport).noquote()
            << "backlog: read to line" << lineNo << "of" << total << "in"
            << std::chrono::duration_cast<std::chrono::seconds>(s_.clock.Now() - started).count()
            << "s";
    if (rejected > kRejectsKept) {
        const std::string more = std::to_string(rejected - kRejectsKept);
        qCWarning(lcImport).noquote() << "and" << QString::fromStdString(more)
                                      << "more lines that could not be read in this pass, not kept";
        if (s_.listener)
            s_.listener->LineNotRecorded("(" + more + " more lines)",
                                         "more lines that could not be read than are kept in "
                                         "one pass; the log has the first ones");
        progress_.MarkRejected(lineNo);
    }
    if (skipped > kSkippedToldOneByOne)
        qCInfo(lcImport).noquote()
            << "and" << skipped - kSkippedToldOneByOne << "more lines skipped in this pass";
    reading.bytesRead = stream.Position();
    reading.lastLine = lineNo;
    report.progressKeptLocally = progress_.KeptLocallyBecause();
    // A cancelled sample is refused at each of its lines: the operator is offered them all.
    if (reading.stopped && stopped_)
        stopped_->sameSample = LaterLinesOf(stopped_->labNumber, stream, lineNo);
    return reading;
}

std::vector<std::pair<int, std::string>>
ImportPass::LaterLinesOf(const std::string& labNumber, platform::TextStream& rest, int lineNo) {
    std::vector<std::pair<int, std::string>> later;
    while (!rest.AtEndOfStream()) {
        std::string line = rest.ReadLine();
        ++lineNo;
        if (rest.LastLineSize() > line.size()) continue; // too long to be a result
        const ParsedLine parsed = ParseLine(line);
        if (parsed.result && parsed.result->labNumber == labNumber &&
            progress_.StateOf(lineNo) == Progress::State::Open)
            later.emplace_back(lineNo, std::move(line));
    }
    return later;
}

void ImportPass::KeepWaiting() {
    if (s_.history && s_.history->WaitingTold()) s_.history->MakeDurable();
}

void ImportPass::Apply(const LineAction& action, int lineNo, const char* outcome) {
    switch (action.mark) {
    case LineAction::Mark::Keep:
        break;
    case LineAction::Mark::NotSent:
        progress_.MarkNotSent(lineNo);
        break;
    case LineAction::Mark::Imported:
        progress_.MarkImported(lineNo, *s_.step.LastImported()); // where the step told no answer
        break;
    case LineAction::Mark::Done: {
        // What the board keeps of it for acknowledgement is on the disk before the line is done
        // on it: at once where a line sent again could be recorded twice, else with the next
        // sync.
        const bool waits = s_.history && s_.history->WaitingTold();
        if (waits && durability_ != Durability::Lazy) s_.history->MakeDurable();
        progress_.MarkDone(lineNo, outcome, waits);
        break;
    }
    }
}

void ImportPass::RetryWaitingQcs(PassReport& report) {
    if (!qcWaiting_.Enabled()) return;
    // A copy: answered ones leave the list as it is walked.
    const std::map<std::string, WaitingQc> waiting = qcWaiting_.Items();
    std::erase_if(qcRetry_, [&](const auto& r) { return !waiting.count(r.first); });
    const auto now = s_.clock.Now();
    for (const auto& [id, w] : waiting) {
        QcRetry& retry = qcRetry_[id];
        if (now < retry.at) continue; // asked again as errors are: 1 s, 2 s ... 60 s apart
        const ParsedLine parsed = ParseLine(w.line);
        if (!parsed.result) {
            qCWarning(lcImport).noquote()
                << "the waiting auto-QC of lab" << QString::fromStdString(w.imported.labId)
                << "is dropped: its line no longer reads as a result:"
                << QString::fromStdString(w.line);
        } else {
            // Asked before and its answer lost (a crash, a power cut): it may run twice.
            const bool mayHaveRun = !s_.step.SendsLineIdentity() && qcWaiting_.MayHaveRun(id);
            qcWaiting_.Asking(id);
            if (s_.step.CompleteQc(*parsed.result, w.imported, id) == ImportOutcome::QcFailed) {
                qcWaiting_.Unanswered(id);
                retry.at = now + Backoff(++retry.tries);
                continue;
            }
            qCInfo(lcImport).noquote()
                << "the auto-QC of lab" << QString::fromStdString(w.imported.labId)
                << "answered at last:" << QString::fromStdString(w.line);
            if (mayHaveRun) {
                qCWarning(lcImport).noquote()
                    << "lab" << QString::fromStdString(parsed.result->labNumber)
                    << "had its waiting auto-QC asked before without its answer kept; asked "
                       "again, it may have run twice: check the LIMS";
                if (s_.listener) s_.listener->QcMaybeTwice(*parsed.result, 0);
            }
        }
        KeepWaiting(); // a rerun it showed, before the QC waits no more
        qcWaiting_.Answered(id);
        qcRetry_.erase(id);
    }
    qcWaiting_.Sync();
    for (const auto& [id, w] : qcWaiting_.Items()) {
        ++report.qcWaiting;
        if (report.qcWaitingLab.empty() || w.sinceUnix < report.qcWaitingSince) {
            const ParsedLine parsed = ParseLine(w.line);
            report.qcWaitingLab = parsed.result ? parsed.result->labNumber : w.imported.labId;
            report.qcWaitingSince = w.sinceUnix;
        }
    }
}

bool ImportPass::QcsWaitOnTheirOwn(const Reading& reading, const PassReport& report) {
    if (!qcWaiting_.Enabled() ||
        reading.qcFailed.size() != static_cast<std::size_t>(report.failures))
        return false;
    for (const auto& [id, w] : reading.qcFailed) {
        qcWaiting_.Add(id, w);
        qcRetry_[id] = QcRetry{1, s_.clock.Now() + Backoff(1)};
        qCWarning(lcImport).noquote()
            << "the auto-QC of lab" << QString::fromStdString(w.imported.labId)
            << "answers nothing: its result is recorded, and its QC is asked again (1 s, 2 s ... "
               "60 s apart) while later results are imported:"
            << QString::fromStdString(w.line);
    }
    qcWaiting_.Sync();
    return true;
}

bool ImportPass::SetStoppedLineAside(int lineNo, const std::string& who, bool withLater) {
    if (!stopped_ || stopped_->lineNo != lineNo) return false;
    const std::string why = "set aside by employee " + who + ": the database refused sample " +
                            stopped_->labNumber + " (not registered, or cancelled)";
    std::vector<std::pair<int, std::string>> lines{{lineNo, stopped_->text}};
    if (withLater)
        for (const auto& later : stopped_->sameSample)
            if (progress_.StateOf(later.first) == Progress::State::Open) lines.push_back(later);
    for (const auto& [n, text] : lines) {
        qCWarning(lcImport).noquote()
            << "line" << n << "not recorded:" << QString::fromStdString(text) << ":"
            << QString::fromStdString(why);
        rejects_.Keep(text, why);
        if (s_.listener) s_.listener->LineNotRecorded(text, why);
    }
    KeepWaiting(); // their red entries, before the lines are done with
    for (const auto& [n, text] : lines)
        progress_.MarkDone(n, "set-aside");
    progress_.Sync();
    stopped_.reset();
    return true;
}

void ImportPass::Reject(int lineNo, const std::string& line, const std::string& why,
                        int& rejected) {
    if (lineNo <= progress_.RejectedTo()) return; // told when the file was read before
    if (++rejected > kRejectsKept) return;
    NotRecorded("line " + std::to_string(lineNo), line, why);
    KeepWaiting();
    progress_.MarkRejected(lineNo);
}

void ImportPass::NotRecorded(const std::string& where, const std::string& line,
                             const std::string& why) {
    qCWarning(lcImport).noquote() << QString::fromStdString(where)
                                  << "not recorded:" << QString::fromStdString(line) << ":"
                                  << QString::fromStdString(why);
    rejects_.Keep(line, why);
    if (s_.listener) s_.listener->LineNotRecorded(line, why);
}

void ImportPass::KeepCutLine(int lineNo, const std::string& line, int& rejected) {
    if (cutLinePath_.empty()) {
        Reject(lineNo, line, "it was cut short: it ends before its value does", rejected);
        return;
    }
    if (lineNo <= progress_.RejectedTo()) return; // kept when the file was read before
    qCWarning(lcImport).noquote()
        << "line" << lineNo
        << "ends before its value does (cut short):" << QString::fromStdString(line)
        << ": kept until the next results file, whose first line may hold the rest";
    // An earlier cut line whose rest never came: this one ends its wait.
    if (const auto earlier = CutLine()) NotRecorded("a line", *earlier, kNeverCompleted);
    // Which file it was cut in, and the line; the only copy of it once the work file goes, so
    // on the disk with its folder entry.
    SaveJournal(s_.files, cutLinePath_, kCutLineJournal, {{1, "cut", {progress_.FileId(), line}}});
    progress_.MarkRejected(lineNo);
}

std::optional<std::string> ImportPass::CutLine(std::string* cutIn) {
    const DecodedJournal j = LoadJournal(s_.files, cutLinePath_, kCutLineJournal);
    if (!j.records.empty() && j.records[0].kind == "cut" && j.records[0].fields.size() == 2) {
        if (cutIn) *cutIn = j.records[0].fields[0];
        return j.records[0].fields[1];
    }
    // The last board's format: the file's token, then the line.
    if (j.stop != JournalStop::Missing || !s_.files.FileExists(cutLinePath_)) return std::nullopt;
    auto in = s_.files.OpenTextFile(cutLinePath_);
    if (in->AtEndOfStream()) return std::nullopt;
    const std::string file = in->ReadLine();
    if (in->AtEndOfStream()) return std::nullopt; // cut short itself
    if (cutIn) *cutIn = file;
    return in->ReadLine();
}

void ImportPass::DropCutLine() {
    joinedCutLine_ = false;
    KeepWaiting(); // a cut line never completed was told: kept before it goes
    DeleteJournal(s_.files, cutLinePath_);
}

void ImportPass::JoinCutLine(std::string& line) {
    joinedCutLine_ = false;
    std::string cutIn;
    const auto cut = CutLine(&cutIn);
    if (!cut || cutIn == progress_.FileId()) return; // the file it was cut in, read again
    // Answered before (the rest was joined, and the board stopped before it let the cut line
    // go): nothing waits for it any more.
    if (progress_.StateOf(1) == Progress::State::Done) {
        DropCutLine();
        return;
    }
    // The fixed columns tell: the rest alone is no result, the two together are one.
    const std::string joined = *cut + line;
    if (!ParseLine(line).result && joined.size() >= kShortestLine && ParseLine(joined).result) {
        qCInfo(lcImport).noquote()
            << "line 1 completes the line cut short at the end of the last results file:"
            << QString::fromStdString(joined);
        line = joined;
        joinedCutLine_ = true;
        return;
    }
    NotRecorded("a line", *cut, kNeverCompleted);
    DropCutLine();
}

PassEnd ImportPass::End(const Reading& reading, const PassReport& report, std::optional<bool> held,
                        bool atRest) {
    if (reading.closed) {
        qCInfo(lcImport) << "board closed during the pass; the work file stays";
        return PassEnd::Closed;
    }
    if (reading.stopped) return PassEnd::Stopped;
    const bool qcsCanWait = report.failures != 0 && qcWaiting_.Enabled() &&
                            reading.qcFailed.size() == static_cast<std::size_t>(report.failures);
    if (report.failures != 0 && !qcsCanWait) return PassEnd::Kept;
    // A writer that still held the results file when it was renamed may go on appending to
    // the work file: while one holds it, or it grew, the file stays and its new lines are read
    // next time.
    if (held == true) {
        Note("work held", "a writer still holds the work file; it stays, and its new lines are "
                          "read as they come");
        return PassEnd::Kept;
    }
    if (s_.files.Stamp(paths_.workFile).size != reading.bytesRead) {
        Note("work grew", "work file grew while it was read; it stays for the next pass");
        return PassEnd::Kept;
    }
    // Where the system cannot say whether a writer still holds the file (a network share), a
    // writer that pauses could still be writing into it: it is deleted only once it has not
    // changed for a while, read to its end.
    if (!atRest) return PassEnd::Kept;
    // The QCs that answered nothing wait on their own, before the file that holds their lines
    // goes.
    if (qcsCanWait) QcsWaitOnTheirOwn(reading, report);
    workQuietSince_.reset();
    Note("", "");
    DeleteWorkFile();
    return PassEnd::Complete;
}

void ImportPass::DeleteWorkFile() {
    progress_.MarkClosing();
    s_.files.DeleteFile(paths_.workFile);
    // The deletion is on the disk before the progress goes: after a power cut, a work file that
    // came back without its progress would be read afresh, every line sent again.
    s_.files.SyncFolder(FolderOf(paths_.workFile));
    progress_.Remove();
}

} // namespace importing
