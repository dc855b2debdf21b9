#pragma once

#include "ImportPass.h"
#include "ImportResultLine.h"

#include <Clock.h>
#include <FileService.h>
#include <Mailbox.h>
#include <Session.h>

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace importing {

// The employee number text of the operator signed in: set by the sign-in the moment the
// database answers it (and by Log off the moment it is clicked), read by every line as it is
// sent.
class OperatorHolder final : public EmpNumSource {
  public:
    void Set(std::string empNum) {
        std::lock_guard lock(m_);
        empNum_ = std::move(empNum);
    }
    std::string EmpNum() override {
        std::lock_guard lock(m_);
        return empNum_;
    }

  private:
    std::mutex m_;
    std::string empNum_;
};

// What the importer tells the board; called on the board's thread, in the order it happened.
class ImporterListener : public PositionStatus, public PassListener {
  public:
    // A pass has ended (or was not run: held, unticked).
    virtual void PassFinished(const PassReport& report) = 0;
    // Every outcome told so far has been handed over: what was held back to be shown once
    // (the last light of a position during a backlog, say) can be shown now.
    virtual void OutcomesDelivered() {}
    // Calls done (on any thread) once everything told so far that waits for someone to
    // acknowledge it is on the disk.
    virtual void ResultsDurable(std::function<void()> done) = 0;
};

// Owns the import: the share's claim, the take-over, reading, recording each line through the
// session on a thread of its own, the auto-QC and the progress. The board asks it for a pass
// when none is running and hears of every outcome through queued calls; nothing it does ever
// waits on the board's thread, and the board's widgets are never touched from here.
class Importer final : public QObject,
                       private ImportGate,
                       private PassTimer,
                       private StopPoint,
                       private PositionStatus,
                       private PassListener,
                       private HistoryBarrier {
    Q_OBJECT
  public:
    struct Services {
        platform::FileService& files;
        platform::Clock& clock;
        db::Session& database;
        EmpNumSource& empNum;
        // Looks at the share folder after every pass, for the board's health.
        std::function<std::optional<std::string>()> shareProblem = {};
        // Whether a status other than DONE waits for someone to acknowledge it (the board's
        // rule); none: every one does.
        std::function<bool(const std::string&)> notDoneWaits = {};
    };
    // receiver: the object on the board's thread through which the listener is called.
    // Without a step, results are recorded in the session's lab database.
    Importer(Services services, PassPaths paths, bool withLineIdentity, ImporterListener& listener,
             QObject* receiver, ImportStep* step = nullptr);
    // Stops the thread; a pass still inside a driver that never returns is left to the
    // process's end (the caller checks Stopped() first).
    ~Importer() override;

    // Starts the importer's thread; until then, passes run on the caller's thread (tests).
    void Start();
    // The check box, as the board shows it now.
    void SetTicked(bool ticked) { ticked_ = ticked; }
    // Asks for one pass on the importer's thread; false, and nothing asked, while one runs.
    bool RequestPass();
    bool Busy() const { return busy_; }
    // Asks the pass under way to stop after its line in hand; no pass starts after this.
    void RequestStop();
    // Waits (on this thread alone, no events) until the importer's thread has ended or the
    // deadline; true when it has.
    bool WaitStopped(std::chrono::steady_clock::time_point deadline);
    // Sets the line where imports stop aside (withLater: and the later lines of its sample), on
    // the importer's thread; then tells the board through done(true) or done(false).
    void SetStoppedLineAside(int lineNo, std::string who, bool withLater,
                             std::function<void(bool)> done);
    // Runs work on the importer's thread, between passes (the share's checks).
    void Post(std::function<void()> work);

    // Where a step shows its outcomes: forwarded to the board's thread (for a step of a test's
    // own that wraps the database's).
    PositionStatus& Positions() { return *this; }
    // The pass itself, for tests that run one on their own thread.
    ImportPass& Pass() { return *pass_; }
    // Where the last pass stopped, as it told the board (read on the board's thread).
    const std::optional<ImportPass::StoppedLine>& StoppedAt() const { return stoppedAt_; }
    // Runs a pass on the calling thread, and tells the board (tests, and the importer's own
    // thread).
    PassReport RunPass();

  private:
    // ImportGate, PassTimer, StopPoint
    bool ImportTicked() override { return ticked_; }
    bool SignedIn() override { return !services_.empNum.EmpNum().empty(); }
    void SetEnabled(bool) override {} // the board's tick asks for passes
    bool StopRequested() override { return stop_; }
    // HistoryBarrier: what the board keeps for acknowledgement, made durable through its thread.
    bool WaitingTold() override { return std::exchange(waitingTold_, false); }
    bool MakeDurable() override;
    // PositionStatus and PassListener: forwarded to the board's thread.
    void SetPositionStatus(const std::string& labNumber, std::int16_t bath, std::int16_t tube,
                           bool rerun) override;
    void ResultShown(const ResultLine& line, bool rerun) override;
    void ResultNotDone(const ResultLine& line, const std::string& status) override;
    void ResultUnchecked(const ResultLine& line, const std::string& what) override;
    void PassError(const platform::Error& error, bool firstTime) override;
    void PassRecovered() override;
    void ShareHeldElsewhere(const std::string& holder) override;
    void ShareClaimed() override;
    void BacklogProgress(int lineNo, int total, std::chrono::seconds left) override;
    void MaybeRecordedTwice(const ResultLine& line, int lineNo) override;
    void QcMaybeTwice(const ResultLine& line, int lineNo) override;
    void LineNotRecorded(const std::string& text, const std::string& why) override;

    // Calls f on the board's thread: at once when this is it, else queued. During a backlog
    // the outcomes are handed over in batches, at most kDeliveryInterval apart, so that the
    // board's thread is woken for many at a time; an urgent one (a pass's end, an error) goes
    // at once, with all before it.
    void Tell(std::function<void(ImporterListener&)> f, bool urgent = false);
    void Deliver(bool urgent);
    // Four times a second: sooner than anyone looks at a light, and seldom enough that showing
    // a backlog (each batch repaints the board) costs the board little.
    static constexpr std::chrono::milliseconds kDeliveryInterval{250};

    Services services_;
    ImporterListener& listener_;
    QPointer<QObject> receiver_;
    // On the board's thread: where the importer's thread hands its outcomes over.
    QPointer<platform::Mailbox> inbox_;
    std::unique_ptr<DbImportStep> dbStep_;
    std::unique_ptr<ImportPass> pass_;
    std::unique_ptr<QThread> thread_;
    platform::Mailbox* worker_ = nullptr; // lives on thread_: work posted to it runs there
    std::atomic<bool> ticked_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
    std::optional<ImportPass::StoppedLine> stoppedAt_;
    bool waitingTold_ = false; // on the pass's thread: an outcome that waits was told
    // How long a pass waits for the board to keep what waits: it never waits for good.
    static constexpr std::chrono::seconds kDurableWait{5};
    std::mutex outboxLock_;
    std::vector<std::function<void(ImporterListener&)>> outbox_;
    // On the board's thread: when outcomes were last handed over, and whether a later hand-over
    // is already set.
    std::chrono::steady_clock::time_point lastDelivery_{};
    bool deliveryDue_ = false;
};

} // namespace importing
