#pragma once

#include "Health.h"
#include "RecentResults.h"
#include "Settings.h"
#include "StartupCheck.h"

#include <ClickLabel.h>
#include <Clock.h>
#include <Controls.h>
#include <FileService.h>
#include <Form_Login.h>
#include <ImportPass.h>
#include <ImportResultLine.h>
#include <Importer.h>
#include <Messages.h>
#include <Sound.h>
#include <WindowPlacement.h>

#include <QCheckBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

namespace board {

// What the board takes from the platform; tests pass recording stand-ins.
struct BoardServices {
    platform::Sound& sound;
    platform::WindowPlacement& placement;
    platform::Messages& messages;
    platform::FileService& files;
    platform::Clock& clock;
    // The road to the lab database: its connection string, backends, timeouts and reporter.
    db::Session& database;
};

struct BoardPictures {
    QPixmap close;
    // The panel picture lies outside the window and is never drawn: only its size is kept.
    QSize panel;
    // Empty until the sign-in dialog first needs it: decoded then, once (most starts never
    // show the dialog before the board is up).
    QPixmap login;
    // The pictures compiled into the program.
    static BoardPictures FromResources();
    const QPixmap& Login();
};

// The status board: twelve position lights, the user label, the import check box and the
// close box on a narrow teal window without a title bar.
class frm_Visc : public QWidget, public importing::ImporterListener {
    Q_OBJECT
  public:
    // Without an import step the board records results through dbModule. The importer runs
    // its passes on the caller's thread until StartImporter().
    frm_Visc(BoardServices services, const BoardSettings& settings, BoardPictures pictures,
             importing::ImportStep* step = nullptr);
    ~frm_Visc() override;

    void Control_Font_Format(QWidget* lblCtrl, const QString& sValue, const QString& sFont,
                             std::int16_t iSize, bool bBold, const QVariant& vColor);
    bool SetWindowOrder(platform::WindowHandle Hwnd, std::int32_t Position);
    void SetPositionStatus(const std::string& labNumber, std::int16_t bath, std::int16_t tube,
                           bool rerun) override;
    void ResultShown(const importing::ResultLine& line, bool rerun) override;
    void ResultNotDone(const importing::ResultLine& line, const std::string& status) override;
    RecentResults& History() { return history_; }
    // The board's menu (a right click on the board): recent results, the log folder, about.
    void ShowMenu(QPoint globalPosition);
    void ShowRecentResults();
    // Asks, then sets the line where imports stop aside for good (a cancelled sample).
    void SetStoppedLineAside();
    void ShowCoordinates(float X, float Y);
    void OperatorLogin();
    // Closes the board for good; the process ends once the event loop regains control.
    void Unload();

    // The timer's tick: back on top, then one import pass asked of the importer, unless one
    // is still running.
    void Timer1_Timer();
    // Passes from now on run on the importer's own thread.
    void StartImporter() { importer_->Start(); }
    importing::Importer& Importer() { return *importer_; }
    importing::ImportPass& Pass() { return importer_->Pass(); }
    login::LoginRecord* LoginRecord() const { return login_.get(); }
    // Board-level left and top edges in twips.
    float Left() const;
    float Top() const;

    // The signed-in operator's employee number text, as a sign-in leaves it; every line sent
    // from now on carries it.
    void SetEmpNum(std::string empNum);
    // Where every line reads the employee number as it is sent.
    importing::OperatorHolder& Operator() { return operator_; }
    // Where a drag started, in client twips; (-1, -1) when no drag is under way.
    std::pair<std::int16_t, std::int16_t> DragStart() const { return {intStartX, intStartY}; }
    void SetShowCoords(bool show) { bShowCoords = show; }
    bool ShowsCoords() const { return bShowCoords; }

    bool ImportTicked() const { return chk_import->checkState() == Qt::Checked; }
    bool SignedIn() const { return !strEmpNum.empty(); }
    std::string EmpNum() const { return strEmpNum; }
    // What the importer tells, on this thread.
    void PassFinished(const importing::PassReport& report) override;
    void PassError(const platform::Error& error, bool firstTime) override;
    void PassRecovered() override;
    void ShareHeldElsewhere(const std::string& holder) override;
    void MaybeRecordedTwice(const importing::ResultLine& line, int lineNo) override;
    void LineNotRecorded(const std::string& text, const std::string& why) override;
    void BacklogProgress(int lineNo, int total, std::chrono::seconds left) override;

    const HealthStatus& CurrentHealth() const { return health_.Current(); }
    // A problem with the database found at start, shown until the database answers.
    void DatabaseProblem(const std::string& reason, const std::string& advice);
    // What the start-up checks found: told once, without waiting, and shown as health.
    void StartupFindings(const std::vector<StartupFinding>& findings);
    // The health in the system tray too, where the desktop has one.
    void AddTrayIcon();

  Q_SIGNALS:
    // The board has been closed; nothing is left for the process to do.
    void unloaded();
    // The board has heard a pass end, and shown what it came to.
    void passEnded(const importing::PassReport& report);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    // Controls; tests find them by object name.
    platform::ClickLabel* lbl_user;
    QCheckBox* chk_import;
    platform::ClickLabel* img_Close;
    platform::ControlArray<platform::ClickLabel> lbl_Bath;
    platform::ControlArray<platform::ClickLabel> lbl_status;
    platform::ControlArray<platform::ClickLabel> lbl_color;
    platform::ClickLabel* lbl_Screen;
    platform::ClickLabel* lbl_coords;
    QLabel* img_panel;
    QTimer* Timer1;

    // Board state
    std::int16_t intStartX = 0;
    std::int16_t intStartY = 0;
    bool bShowCoords = false;
    std::string strEmpNum;

    void Form_Load();
    void img_Close_MouseUp(QPointF position);
    void lbl_status_Click();
    // The pointer's place in twips, relative to the client area.
    QPointF ClientTwips(QPointF widgetPixels) const;

    BoardServices services_;
    std::string connectString_;
    BoardPictures pictures_;
    importing::OperatorHolder operator_;
    std::unique_ptr<importing::Importer> importer_;
    std::unique_ptr<login::LoginRecord> login_;
    bool unloaded_ = false;
    // The sign-in dialog while it is open (its check may be waiting): a click on the user
    // label is not acted on meanwhile.
    QPointer<login::Form_Login> signIn_;
    // Acts on the dialog's answer once it is closed.
    void SignInDone();
    // Settings whose values could not be used, for the health's tooltip.
    QString settingNotes_;
    // "Line 1,091 of 3,000 ..." while a pass works through a backlog.
    QString backlogNote_;

    // Health: worked out after every tick from what the tick saw.
    void UpdateHealth(const importing::PassReport& report);
    void ShowHealth();
    // What a screen reader says of the user label: who is signed in.
    QString OperatorName() const;
    // The share's problem as the importer last saw it.
    std::optional<std::string> shareProblem_;
    importing::PassReport lastReport_;
    // The importer waits on a command given up at its deadline.
    bool databaseSilent_ = false;
    Health health_;
    std::optional<HealthFacts::HeldBy> held_;
    std::string otherBoard_;
    QString shareFolder_;

    // History and the menu.
    void ShowAbout();
    void OpenLogFolder();
    RecentResults history_;
    QString logFolder_;
    QPointer<QWidget> recent_;
    QPoint pressPosition_;
    bool rightPress_ = false;
    std::unique_ptr<class HealthTray> tray_;
};

// The board's client area begins this many pixels inside the window's edges (the frame).
inline constexpr int FramePixels = 3;

// The text of a number as the read-out shows it: at most seven significant digits, no blanks.
QString NumberText(float value);

} // namespace board
