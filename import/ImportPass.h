#pragma once

#include "ImportStep.h"
#include "LineDecision.h"
#include "Progress.h"
#include "QcWaiting.h"
#include "Rejects.h"
#include "ResultColumns.h"
#include "StopPoint.h"

#include <Clock.h>
#include <Error.h>
#include <FileService.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace importing {

// What the pass reads of the board: the import check box and the signed-in operator.
class ImportGate {
  public:
    virtual ~ImportGate() = default;
    virtual bool ImportTicked() = 0;
    virtual bool SignedIn() = 0; // the employee number text is not empty
};

class PassTimer {
  public:
    virtual ~PassTimer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    // Enables the timer with a short first interval: a results file has been seen and is
    // looked at again soon, to take it over once it has stopped changing.
    virtual void EnableSoon() { SetEnabled(true); }
};

// Told when a pass ends on an error, and when a pass completes after errors.
class PassListener {
  public:
    virtual ~PassListener() = default;
    // firstTime is false while the same error repeats.
    virtual void PassError(const platform::Error& error, bool firstTime) = 0;
    virtual void PassRecovered() = 0;
    // Another board holds the share's claim (holder: what it wrote there); then it is ours.
    virtual void ShareHeldElsewhere(const std::string& holder) { (void)holder; }
    virtual void ShareClaimed() {}
    // A line that was sent before without an answer has now been answered, by a database that
    // cannot tell a repeat: the lab should check it was not recorded twice.
    // While a pass works through a backlog: the line it is at, of how many, and about how long
    // is left; all zero once the pass is over.
    virtual void BacklogProgress(int lineNo, int total, std::chrono::seconds left) {
        (void)lineNo;
        (void)total;
        (void)left;
    }
    virtual void MaybeRecordedTwice(const ResultLine& line, int lineNo) {
        (void)line;
        (void)lineNo;
    }
    // The auto-QC of a line was sent before and its answer lost (the board stopped): asked
    // again, it may have run twice, and its rerun is not to be trusted.
    virtual void QcMaybeTwice(const ResultLine& line, int lineNo) {
        (void)line;
        (void)lineNo;
    }
    // A line that looks like a result and could not be read, kept in the rejects file: its
    // text (or its start, for a very long one) and why.
    virtual void LineNotRecorded(const std::string& text, const std::string& why) {
        (void)text;
        (void)why;
    }
};

// Where the board keeps what waits for someone to acknowledge it (a rerun, a doubt, a line not
// recorded): on the disk before the pass records the line as done, so that a power cut never
// takes the red entry of a line that will not be sent again.
class HistoryBarrier {
  public:
    virtual ~HistoryBarrier() = default;
    // Whether an outcome that waits was told since the last ask.
    virtual bool WaitingTold() = 0;
    // Returns once everything told so far is on the disk; false when the board did not answer
    // in time (the pass goes on, and says so).
    virtual bool MakeDurable() = 0;
};

struct PassPaths {
    std::string resultsFile;
    std::string workFile;
    // One board imports from a share at a time: the one that holds this file's lock. Empty:
    // no claim is taken.
    std::string claimFile = {};
    std::string claimant = {}; // who this board is, written into the claim
    // How long a results file may stay unsettled, or held by its writer, before its whole
    // lines are read where it is; zero: never, it waits for the writer to let go.
    std::chrono::seconds heldFilePatience{3};
    // The board's own folder on this computer: the progress goes there when the share refuses
    // it. Empty: the share's error ends the pass.
    std::string stateFolder = {};
};

// How a pass ended.
enum class PassEnd {
    Unticked,      // the check box is not ticked: no file touched
    Held,          // an earlier error holds imports until its retry time
    OtherBoard,    // another board holds the share's claim: no file touched
    NothingToRead, // no work file, nobody signed in, or an empty work file
    Complete,      // read to the end without a failure; the work file is gone
    Kept,          // read to the end, but the work file stays (failures, or it grew)
    ReadInPlace,   // the results file, which its writer still holds, read where it is
    Stopped,       // an import was answered with no rows
    Closed,        // the board was closed during the pass; the work file stays
    Error,         // a file or database error ended the pass; the work file stays
};

struct PassReport {
    PassEnd end = PassEnd::Unticked;
    int linesRead = 0;
    int resultsSent = 0;
    int failures = 0;
    bool held = false;                               // an error holds imports until its retry time
    std::chrono::steady_clock::time_point retryAt{}; // when a held pass tries again
    bool recheckSoon = false;                        // a results file waits to be seen unchanged
    bool readInPlace = false; // its writer holds the results file: it is read where it is
    // Why the progress is kept on this computer (the share's error); empty: beside the file.
    std::string progressKeptLocally;
    // Where a pass stopped: the line the database answered with no rows, and its sample.
    int stoppedLine = 0;
    std::string stoppedLab;
    // Results whose auto-QC keeps answering nothing: how many, and the oldest one's sample and
    // since when (seconds since 1970).
    int qcWaiting = 0;
    std::string qcWaitingLab;
    std::int64_t qcWaitingSince = 0;
    // What is wrong with the share folder, as looked at after the pass; nothing when all is
    // well or nobody looked.
    std::optional<std::string> shareProblem;
};

// One import pass: takes the results file over as the work file once it has stopped
// changing, reads the work file line by line while an operator is signed in, hands each
// result to the import step, and deletes the work file when the pass went through cleanly.
// A results file that its writer never lets go is read where it is, whole lines only, and
// taken over once the writer lets go; the progress carries over, as it is the same file.
class ImportPass {
  public:
    struct Services {
        platform::FileService& files;
        StopPoint& stop;
        ImportGate& gate;
        PassTimer& timer;
        ImportStep& step;
        platform::Clock& clock;
        PassListener* listener = nullptr;
        // Looks at the share folder after every pass, for the board's health.
        std::function<std::optional<std::string>()> shareProblem = {};
        // Where what waits for acknowledgement is kept; none: nothing to wait for.
        HistoryBarrier* history = nullptr;
    };

    ImportPass(Services services, PassPaths paths);

    PassReport ImportResults();

    // The retry delay after the given number of errors in a row: 1 s, 2 s, 4 s ... 60 s.
    static std::chrono::seconds Backoff(int errorsInRow);

    const PassPaths& Paths() const { return paths_; }

    // The line the last pass stopped at (its import answered with no rows), while it is.
    struct StoppedLine {
        int lineNo = 0;
        std::string text;
        std::string labNumber;
        // The later lines of the same sample in the same file not yet answered (a cancelled
        // sample's other results): their numbers and texts.
        std::vector<std::pair<int, std::string>> sameSample = {};
    };
    const std::optional<StoppedLine>& StoppedAt() const { return stopped_; }
    // Sets that line aside, for good: kept in the rejects file and told as not recorded, and
    // marked answered, so that the next pass goes on after it; withLater: the later lines of
    // its sample too. who: the employee number of the operator who decided. False, and nothing
    // done, when no pass is stopped at that line (any more).
    bool SetStoppedLineAside(int lineNo, const std::string& who, bool withLater = false);
    bool Held() const { return errorsInRow_ > 0; }
    // When a held pass tries again.
    std::chrono::steady_clock::time_point RetryAt() const { return retryAt_; }

  private:
    // What the hand-over decided: whether a work file is there to read, and whether a results
    // file waits to be seen unchanged.
    struct Handover {
        bool workFile = false;
        bool recheckSoon = false;
        bool readInPlace = false;
    };
    // Which file a pass reads: its identity and first line (whatever its name becomes).
    struct FileKey {
        platform::FileIdentity identity;
        std::string firstLine;
        friend bool operator==(const FileKey&, const FileKey&) = default;
    };
    // What a pass reads: a file from a byte offset, the lines before which are done.
    struct Source {
        std::string path;
        std::uint64_t offset = 0;
        int linesBefore = 0;
        bool wholeLinesOnly = false; // a writer may still be writing its last line
        FileKey key;
        std::uint64_t size = 0; // as it was looked at before the pass
    };
    // What reading came to.
    struct Reading {
        bool closed = false;         // the board was closed during the pass
        bool stopped = false;        // an import was answered with no rows
        std::uint64_t bytesRead = 0; // the offset read to
        int lastLine = 0;            // the number of the last line read
        // The results whose import was answered and whose QC was not, by line identity.
        std::map<std::string, WaitingQc> qcFailed;
    };
    // How far the passes got in a results file read where it is, kept by the file's identity
    // and first line.
    struct HeldRead {
        FileKey key;
        std::uint64_t offset = 0;
        int lines = 0;
    };

    PassReport Run();
    // Deletes an empty work file, then takes the results file over once it has stopped
    // changing, when no work file is pending.
    Handover HandOver();
    // A results file that is the work file under its old name (a take-over cut between its
    // link and its unlink) loses that name.
    void FinishTakeOver();
    // The key of a file with the given identity; nothing while it has no whole first line.
    std::optional<FileKey> KeyOf(const std::string& path, bool wholeLinesOnly,
                                 const platform::FileIdentity& identity);
    // Reads a file line by line, sending every result not answered before.
    Reading Read(const Source& source, PassReport& report);
    // The later lines of a sample in the rest of a stream, not yet answered.
    std::vector<std::pair<int, std::string>> LaterLinesOf(const std::string& labNumber,
                                                          platform::TextStream& rest, int lineNo);
    // Records in the progress what the line's decision marks.
    void Apply(const LineAction& action, int lineNo, const char* outcome);
    // What the board keeps for acknowledgement of what was told so far, on the disk now.
    void KeepWaiting();
    // Reads the whole lines that a held results file gained since the last pass.
    PassReport ReadInPlace(PassReport& report);
    // Asks again for the QCs that wait, and tells the oldest that still does.
    void RetryWaitingQcs(PassReport& report);
    // Where the failures of a reading are all QCs that answered nothing, and they can wait on
    // their own: keeps them waiting, so that the file need not stay for them.
    bool QcsWaitOnTheirOwn(const Reading& reading, const PassReport& report);
    // Decides how the pass ends, and deletes the work file when it went through cleanly.
    // The work file is done with: its progress marked closing, the file deleted, then its
    // progress.
    void DeleteWorkFile();
    PassEnd End(const Reading& reading, const PassReport& report, std::optional<bool> held,
                bool atRest);
    // A line not recorded: kept with its text and told, once per line of a file.
    void Reject(int lineNo, const std::string& line, const std::string& why, int& rejected);
    void NotRecorded(const std::string& where, const std::string& line, const std::string& why);
    // A last line cut short, kept in the board's folder until the next results file; without
    // a folder, not recorded.
    void KeepCutLine(int lineNo, const std::string& line, int& rejected);
    // The cut line, and the file it was cut in.
    std::optional<std::string> CutLine(std::string* cutIn = nullptr);
    void DropCutLine();
    // Given a file's first line: joins the cut line to it where it holds the rest; else the cut
    // line is not recorded, and its wait ends.
    void JoinCutLine(std::string& line);
    // Logs a state of the files once, when it begins; while it lasts, only for debugging.
    void Note(const char* state, const std::string& text);
    void OnError(const platform::Error& e);

    // Whether this board may touch the share's files; takes the claim when it is free.
    bool Claimed();

    Services s_;
    PassPaths paths_;
    std::unique_ptr<platform::Claim> claim_;
    bool heldElsewhere_ = false;
    std::optional<platform::FileStamp> lastResultsStamp_;
    // Since when the results file has waited to be taken over (changing, or held).
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
    std::optional<HeldRead> heldRead_;
    std::string noted_;
    // Where no one can tell whether a writer holds the work file: how long it must stay as it
    // was, read to its end, before it is deleted.
    static constexpr std::chrono::seconds kWorkFileQuiet{10};
    std::optional<std::chrono::steady_clock::time_point> workQuietSince_;
    platform::FileStamp workQuietStamp_{};
    // More lines to go than a screenful make a backlog, told every so many lines.
    static constexpr int kBacklogLines = 100;
    static constexpr int kBacklogStep = 25;
    // A result line's length without its line end: up to the end of its last column.
    static constexpr std::uint64_t kShortestLine = columns::Value.first + columns::Value.width - 1;
    // What is shown and kept of a line too long to be one.
    static constexpr std::size_t kShownOfALine = 200;
    // Lines of the current work file that the database has answered, kept beside it, so that
    // no later pass, restart or other board sends them again.
    Progress progress_;
    QcWaiting qcWaiting_;
    // When each waiting QC is asked next, and how often it has answered nothing since the board
    // started (a restart asks at once).
    struct QcRetry {
        int tries = 0;
        std::chrono::steady_clock::time_point at{};
    };
    std::map<std::string, QcRetry> qcRetry_;
    Rejects rejects_;
    std::optional<Durability> durability_;
    std::optional<StoppedLine> stopped_;
    std::string cutLinePath_;
    bool joinedCutLine_ = false; // line 1 of the file being read holds a cut line's rest
    static constexpr const char* kNeverCompleted = "a result cut short, whose rest never came";
    // Lines not recorded are kept one by one up to this many a pass; the rest are counted.
    static constexpr int kRejectsKept = 1000;
    int errorsInRow_ = 0;
    std::chrono::steady_clock::time_point retryAt_{};
    std::optional<std::pair<std::int32_t, std::string>> lastError_;
};

} // namespace importing
