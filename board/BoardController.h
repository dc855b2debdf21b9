#pragma once

#include "BoardStatus.h"
#include "Health.h"
#include "HeldTips.h"
#include "RecentResults.h"
#include "Settings.h"
#include "StartupCheck.h"

#include <Clock.h>
#include <FileService.h>
#include <Form_Login.h>
#include <ImportResultLine.h>
#include <Importer.h>
#include <Messages.h>
#include <Session.h>
#include <Sound.h>
#include <SystemLog.h>
#include <WindowPlacement.h>

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace board {

class frm_Visc;
class HealthTray;

// What the board takes from the platform; tests pass recording stand-ins.
struct BoardServices {
    platform::Sound& sound;
    platform::WindowPlacement& placement;
    platform::Messages& messages;
    platform::FileService& files;
    platform::Clock& clock;
    // The road to the lab database: its connection string, backends, timeouts and reporter.
    db::Session& database;
    // Where a health that lasts is told to the lab's IT; none: nowhere.
    platform::SystemLog* systemLog = nullptr;
};

// Coordinates the board on the window's thread: the tick, what the importer tells, the
// sign-in, the health (on the window, in the tray), the history and the board's menu. The
// window only shows; the importer does the work that waits, on a thread of its own.
class BoardController final : public QObject, public importing::ImporterListener {
    Q_OBJECT
  public:
    // The window is the controller's parent. Without an import step, results are recorded
    // through dbModule. Passes run on the caller's thread until StartImporter().
    BoardController(frm_Visc& window, BoardServices services, const BoardSettings& settings,
                    importing::ImportStep* step);
    ~BoardController() override;

    // The timer's tick: the board back on top, then one pass asked of the importer unless one
    // is still running; the health meanwhile.
    void Timer1_Timer();
    void StartImporter() { importer_->Start(); }
    importing::Importer& Importer() { return *importer_; }
    importing::ImportPass& Pass() { return importer_->Pass(); }

    // The signed-in operator's employee number text, as a sign-in leaves it; every line sent
    // from now on carries it.
    void SetEmpNum(std::string empNum);
    std::string EmpNum() const { return strEmpNum; }
    bool SignedIn() const { return !strEmpNum.empty(); }
    // Where every line reads the employee number as it is sent.
    importing::OperatorHolder& Operator() { return operator_; }
    login::LoginRecord* LoginRecord() const { return login_.get(); }
    // Opens the sign-in dialog (a click on the user label).
    void OperatorLogin();

    RecentResults& History() { return history_; }
    const HealthStatus& CurrentHealth() const { return health_.Current(); }
    // A problem with the database found at start, shown until the database answers.
    void DatabaseProblem(const std::string& reason, const std::string& advice);
    // What the start-up checks found: told once, without waiting, and shown as health.
    void StartupFindings(const std::vector<StartupFinding>& findings);
    // The health in the system tray too, where the desktop has one.
    void AddTrayIcon();

    // The board's menu (a right click on the board): recent results, the log folder, about.
    void ShowMenu(QPoint globalPosition);
    void ShowRecentResults();
    // Asks, then sets the line where imports stop aside for good (a cancelled sample).
    void SetStoppedLineAside();

    // The board was closed: no tick and no pass after this; the pass under way stops after its
    // line in hand.
    void Stop();

    // ImporterListener: what the importer tells, on this thread.
    void PassFinished(const importing::PassReport& report) override;
    void ResultsDurable(std::function<void()> done) override;
    void SetPositionStatus(const std::string& labNumber, std::int16_t bath, std::int16_t tube,
                           bool rerun) override;
    void ResultShown(const importing::ResultLine& line, bool rerun) override;
    void ResultNotDone(const importing::ResultLine& line, const std::string& status) override;
    void ResultUnchecked(const importing::ResultLine& line, const std::string& what) override;
    void PassError(const platform::Error& error, bool firstTime) override;
    void PassRecovered() override;
    void ShareHeldElsewhere(const std::string& holder) override;
    void MaybeRecordedTwice(const importing::ResultLine& line, int lineNo) override;
    void QcMaybeTwice(const importing::ResultLine& line, int lineNo) override;
    void LineNotRecorded(const std::string& text, const std::string& why) override;
    void BacklogProgress(int lineNo, int total, std::chrono::seconds left) override;
    void OutcomesDelivered() override;

  Q_SIGNALS:
    // The board has heard a pass end, and shown what it came to.
    void passEnded(const importing::PassReport& report);

  private:
    // Acts on the sign-in dialog's answer once it is closed.
    void SignInDone();
    // Health: worked out after every pass from what it saw.
    void UpdateHealth(const importing::PassReport& report);
    void ShowHealth();
    // What the board says of itself outside its window: the status file (viscboard --status)
    // and, for a health that lasts, the system's log.
    void PublishHealth();
    void ShowAbout();
    void OpenLogFolder();
    // Shows what came in the importer's last batch: each position's last light and tooltip
    // once, one chime and one tray note for its reruns, the history written once. Called before
    // any other outcome too, so that everything is shown in the order it came.
    void ShowHeldOutcomes();
    // A result the lab should check in the LIMS: kept red in the history, told on its light's
    // tooltip and in the tray.
    void ToCheck(RecentResult entry, int lineNo, const QString& what);
    // Who is signed in, as the history keeps it with a result.
    QString Who() const;

    frm_Visc& window_;
    BoardServices services_;
    QTimer* Timer1;
    std::string strEmpNum;
    std::string connectString_;
    importing::OperatorHolder operator_;
    std::unique_ptr<importing::Importer> importer_;
    std::unique_ptr<login::LoginRecord> login_;
    // The sign-in dialog while it is open (its check may be waiting): a click on the user
    // label is not acted on meanwhile.
    QPointer<login::Form_Login> signIn_;
    bool stopped_ = false;

    Health health_;
    std::optional<HealthFacts::HeldBy> held_;
    std::string otherBoard_;
    // The share's problem as the importer last saw it.
    std::optional<std::string> shareProblem_;
    importing::PassReport lastReport_;
    // The importer waits on a command given up at its deadline.
    bool databaseSilent_ = false;
    // When the importer was last heard of (any outcome); how long a pass may say nothing before
    // the health says so.
    std::chrono::steady_clock::time_point lastHeard_{};
    std::optional<std::chrono::seconds> passSilentFor_;
    static constexpr std::chrono::seconds kPassSilence{30};
    // Every outcome the importer tells comes through here first.
    void Heard() { lastHeard_ = services_.clock.Now(); }
    // Settings whose values could not be used, for the health's tooltip.
    QString settingNotes_;
    // "Line 1,091 of 3,000 ..." while a pass works through a backlog.
    QString backlogNote_;
    std::string backlogLine_; // "1091 of 3000", for the status file
    QString shareFolder_;
    QStringList quietStatuses_;
    // Results answered not done with a status that is not routine, while they wait to be
    // acknowledged: their history ids, oldest first.
    std::vector<std::pair<std::int64_t, HealthFacts::NotDone>> notDoneWaiting_;

    // A position's last result in the batch being shown ("2 - 3" -> ...).
    struct HeldLight {
        std::string labNumber;
        std::int16_t bath = 0;
        std::int16_t tube = 0;
        bool rerun = false;
    };
    std::map<QString, HeldLight> heldLights_;
    HeldTips heldTips_;
    QStringList heldReruns_; // "SAMPLE at position KEY"
    bool resultsArrived_ = false;
    bool chimeDue_ = false;

    RecentResults history_;
    // Held while the board runs: viscboard --status tells a board that is gone by it.
    std::unique_ptr<platform::Claim> statusLock_;
    std::unique_ptr<HistoryFile> statusFile_; // written on a thread of its own
    BoardStatus status_;
    std::string statusSince_; // when the health's state began, as the status says it
    QString lastResult_;
    SystemLogReport systemReport_;
    QString logFolder_;
    QPointer<QWidget> recent_;
    std::unique_ptr<HealthTray> tray_;
};

} // namespace board
