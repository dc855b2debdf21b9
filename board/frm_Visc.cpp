#include "frm_Visc.h"

#include "HealthTray.h"
#include "RecentResultsWindow.h"

#include <PaintPacer.h>

#include <ConnectionString.h>
#include <Forms.h>
#include <JpegSize.h>
#include <Log.h>
#include <Numbers.h>
#include <QtPlatform.h>
#include <Twips.h>
#include <dbModule.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSysInfo>
#include <QUrl>
#include <cmath>

namespace board {

using platform::RGB;
using platform::ToPixels;

namespace {

// How this board names itself in the share's claim: its computer and process.
std::string Claimant() {
    return (QSysInfo::machineHostName() +
            QStringLiteral(" (process %1)").arg(QCoreApplication::applicationPid()))
        .toStdString();
}

// Made where missing: the progress goes there when the share refuses it.
QString LocalStateFolder() {
    const QString folder = StateFolder();
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder);
}

// A result's position key, "2 - 3".
QString PositionKey(const importing::ResultLine& line) {
    return QString::fromStdString(line.bath) + QStringLiteral(" - ") +
           QString::fromStdString(line.tube);
}

// The history's entry for a result, now, with the operator who is signed in.
RecentResult EntryOf(const importing::ResultLine& line, const QString& operatorName) {
    RecentResult r;
    r.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    r.position = PositionKey(line);
    r.labNumber = QString::fromStdString(line.labNumber);
    r.value = QString::fromStdString(line.value);
    r.operatorName = operatorName;
    return r;
}

// What a screen reader says of a light: its position and state, and the sample it showed last.
QString LightName(const QString& position, bool rerun, const QString& labNumber) {
    QString name = QStringLiteral("position ") + position +
                   (rerun ? QStringLiteral(": rerun") : QStringLiteral(": ok"));
    if (!labNumber.trimmed().isEmpty()) name += QStringLiteral(", sample ") + labNumber.trimmed();
    return name;
}

constexpr std::int32_t Teal = RGB(0, 128, 128);
constexpr std::int32_t LightGrey = RGB(224, 224, 224);

struct PositionRow {
    const char* key;
    int labelWidth;
    int top;
};

constexpr PositionRow kPositions[12] = {
    {"1 - 1", 1300, 720},  {"1 - 2", 1305, 1440}, {"1 - 3", 1305, 2280}, {"1 - 4", 1305, 3000},
    {"2 - 1", 1300, 3960}, {"2 - 2", 1300, 4680}, {"2 - 3", 1305, 5520}, {"2 - 4", 1305, 6240},
    {"3 - 1", 1300, 7200}, {"3 - 2", 1300, 7920}, {"3 - 3", 1305, 8760}, {"3 - 4", 1305, 9480},
};

// Controls are placed in the client area, inside the frame.
void Place(QWidget* w, int left, int top, int width, int height) {
    platform::PlaceTwips(w, left, top, width, height, FramePixels);
}

// A label of the board: opaque with a back colour, or transparent; a single border or none.
platform::ClickLabel* MakeLabel(QWidget* parent, const QString& name, bool opaque, bool border,
                                Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto* l = new platform::ClickLabel(parent);
    l->setObjectName(name);
    l->setAlignment(align);
    l->setFocusPolicy(Qt::NoFocus);
    l->setAutoFillBackground(opaque);
    if (border) {
        l->setFrameShape(QFrame::Box);
        l->setFrameShadow(QFrame::Plain);
        l->setLineWidth(1);
    }
    return l;
}

} // namespace

// The pictures are read with their formats named: without a name, Qt loads every image
// plugin it has (and the JPEG library) to ask each whether it reads the file.
BoardPictures BoardPictures::FromResources() {
    QFile panel(QStringLiteral(":/viscboard/panel.jpg"));
    QByteArray header;
    if (panel.open(QIODevice::ReadOnly)) header = panel.readAll();
    const auto size = platform::JpegSize(
        std::string_view(header.constData(), static_cast<std::size_t>(header.size())));
    return {QPixmap(QStringLiteral(":/viscboard/close.gif"), "gif"),
            size ? QSize(size->width, size->height) : QSize(), QPixmap()};
}

const QPixmap& BoardPictures::Login() {
    if (login.isNull()) login = QPixmap(QStringLiteral(":/viscboard/login.png"), "png");
    return login;
}

QString NumberText(float value) {
    if (value == std::floor(value) && std::fabs(value) < 1e7f)
        return QString::number(static_cast<long long>(value));
    return QString::number(static_cast<double>(value), 'g', 7);
}

frm_Visc::frm_Visc(BoardServices services, const BoardSettings& settings, BoardPictures pictures,
                   importing::ImportStep* step)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), services_(services),
      pictures_(std::move(pictures)),
      health_(std::chrono::minutes(settings.quietMinutes), services.clock.Now()),
      shareFolder_(settings.ShareFolder()), history_(settings.historyFile),
      logFolder_(
          QFileInfo(settings.logFile.isEmpty() ? platform::DefaultLogFile() : settings.logFile)
              .absolutePath()) {
    setObjectName(QStringLiteral("frm_Visc"));
    setWindowTitle(QString());
    setMouseTracking(true);
    // The board is rarely the active window (it runs beside others): its tooltips (health,
    // last results, the operator) show whenever the pointer rests on it.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    platform::SetBackColor(this, Teal);

    lbl_user = MakeLabel(this, QStringLiteral("lbl_user"), true, true);
    platform::SetBackColor(lbl_user, LightGrey);
    Place(lbl_user, 120, 120, 1335, 255);

    lbl_user->setAccessibleName(OperatorName());

    chk_import = new QCheckBox(this);
    chk_import->setObjectName(QStringLiteral("chk_import"));
    platform::SetBackColor(chk_import, Teal);
    Place(chk_import, 1560, 120, 255, 255);

    img_Close = MakeLabel(this, QStringLiteral("img_Close"), false, false);
    img_Close->setPixmap(pictures_.close);
    img_Close->setGeometry(FramePixels + ToPixels(1920), FramePixels + ToPixels(135),
                           pictures_.close.width(), pictures_.close.height());

    for (int i = 0; i < 12; ++i) {
        const PositionRow& p = kPositions[i];
        auto* bath = MakeLabel(this, QStringLiteral("lbl_Bath_%1").arg(i), false, false);
        bath->setText(QString::fromLatin1(p.key));
        platform::SetForeColor(bath, LightGrey);
        Place(bath, 240, p.top, p.labelWidth, 495);
        lbl_Bath.Add(bath);

        auto* light = MakeLabel(this, QStringLiteral("lbl_status_%1").arg(i), true, true);
        platform::SetBackColor(light, RGB(0, 255, 0));
        light->setAccessibleName(LightName(QString::fromLatin1(p.key), false, {}));
        Place(light, 1680, p.top, 495, 375);
        connect(light, &platform::ClickLabel::clicked, this, &frm_Visc::lbl_status_Click);
        lbl_status.Add(light);
    }

    lbl_Screen = MakeLabel(this, QStringLiteral("lbl_Screen"), false, true);
    platform::SetForeColor(lbl_Screen, RGB(255, 255, 255));
    Place(lbl_Screen, 5400, 120, 975, 330);
    lbl_coords = MakeLabel(this, QStringLiteral("lbl_coords"), false, true);
    platform::SetForeColor(lbl_coords, RGB(255, 255, 255));
    Place(lbl_coords, 6480, 120, 975, 330);

    const char* legend[2] = {"OK", "BAD"};
    const std::int32_t legendColour[2] = {RGB(0, 255, 0), RGB(255, 0, 0)};
    for (int i = 0; i < 2; ++i) {
        auto* l = MakeLabel(this, QStringLiteral("lbl_color_%1").arg(i), true, true,
                            Qt::AlignHCenter | Qt::AlignTop);
        l->setText(QString::fromLatin1(legend[i]));
        platform::SetBackColor(l, legendColour[i]);
        Place(l, 6960 + i * 600, 840, 495, 375);
        lbl_color.Add(l);
    }

    img_panel = new QLabel(this);
    img_panel->setObjectName(QStringLiteral("img_panel"));
    img_panel->setGeometry(FramePixels + ToPixels(2880), FramePixels, pictures_.panel.width(),
                           pictures_.panel.height());

    // A backlog changes a light for nearly every line: the board is painted at most 25 times a
    // second meanwhile.
    new platform::PaintPacer(this, std::chrono::milliseconds(40));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frm_Visc::Timer1_Timer);
    connect(lbl_user, &platform::ClickLabel::clicked, this, &frm_Visc::OperatorLogin);
    connect(img_Close, &platform::ClickLabel::released, this, &frm_Visc::img_Close_MouseUp);

    const QString shareFolder = shareFolder_;
    importer_ = std::make_unique<importing::Importer>(
        importing::Importer::Services{
            services_.files, services_.clock, services_.database, operator_,
            [shareFolder]() -> std::optional<std::string> {
                if (const auto problem = ShareFolderProblem(shareFolder))
                    return "The share folder " + shareFolder.toStdString() + " " + *problem + ".";
                return std::nullopt;
            }},
        importing::PassPaths{settings.ResultsFile().toStdString(),
                             settings.WorkFile().toStdString(), settings.ClaimFile().toStdString(),
                             Claimant(), std::chrono::seconds(settings.heldFileSeconds),
                             LocalStateFolder().toStdString()},
        settings.ImportsWithLineIdentity(), *this, this, step);
    connect(chk_import, &QCheckBox::stateChanged, this,
            [this] { importer_->SetTicked(ImportTicked()); });
    connectString_ = settings.connectString.toStdString();

    Form_Load();
    platform::Forms::Load(this);
    Timer1->start();
    ShowHealth();
}

void frm_Visc::AddTrayIcon() {
    if (tray_) return;
    auto* trayMenu = new QMenu(this);
    trayMenu->addAction(QStringLiteral("Recent results..."), this, &frm_Visc::ShowRecentResults);
    tray_ = HealthTray::IfAvailable(trayMenu, this);
    ShowHealth();
}

frm_Visc::~frm_Visc() {
    platform::Forms::Unload(this);
}

void frm_Visc::Form_Load() {
    services_.database.strConnect = connectString_;
    bShowCoords = true;
    const float panelHeight = platform::ToTwips(img_panel->height());
    const float panelWidth = platform::ToTwips(img_panel->width());
    const float height = panelHeight;
    const float width = static_cast<float>(static_cast<double>(panelWidth) * 1.2);
    setFixedSize(ToPixels(width), ToPixels(height));
    intStartX = -1;
    intStartY = -1;
    for (int i = lbl_Bath.LBound(); i <= lbl_Bath.UBound(); ++i) {
        QLabel* label = lbl_Bath(i);
        Control_Font_Format(label, label->text(), QStringLiteral("Arial"), 14, true,
                            platform::ForeColor(label));
        platform::SetTag(label, label->text());
    }
    qCInfo(lcBoard).noquote() << "board loaded; database"
                              << QString::fromStdString(
                                     platform::MaskConnectionString(connectString_))
                              << "share" << QString::fromStdString(Pass().Paths().resultsFile);
}

void frm_Visc::Control_Font_Format(QWidget* lblCtrl, const QString& sValue, const QString& sFont,
                                   std::int16_t iSize, bool bBold, const QVariant& vColor) {
    platform::SetControlProperty(lblCtrl, "Font", sFont);
    platform::SetControlProperty(lblCtrl, "FontBold", bBold);
    platform::SetControlProperty(lblCtrl, "ForeColor", vColor);
    platform::SetControlProperty(lblCtrl, "FontSize", static_cast<int>(iSize));
    if (!sValue.isEmpty()) platform::SetControlProperty(lblCtrl, "Caption", sValue);
}

bool frm_Visc::SetWindowOrder(platform::WindowHandle Hwnd, std::int32_t Position) {
    std::intptr_t insertAfter;
    if (Position == 0)
        insertAfter = platform::HWND_TOPMOST;
    else if (Position == 1)
        insertAfter = platform::HWND_NOTOPMOST;
    else
        return false;
    return services_.placement.SetWindowPos(Hwnd, insertAfter, 0, 0, 0, 0,
                                            platform::SWP_NOMOVE | platform::SWP_NOSIZE) != 0;
}

void frm_Visc::Timer1_Timer() {
    if (unloaded_) return;
    Timer1->setInterval(1000);
    SetWindowOrder(static_cast<platform::WindowHandle>(winId()), 0);
    if (importer_->RequestPass()) return;
    // A pass is still running: the health says so where its database has stopped answering.
    const bool silent = services_.database.Overdue() > 0;
    if (silent != databaseSilent_) {
        databaseSilent_ = silent;
        UpdateHealth(lastReport_);
    }
}

void frm_Visc::PassFinished(const importing::PassReport& report) {
    if (unloaded_) return;
    databaseSilent_ = false;
    lastReport_ = report;
    shareProblem_ = report.shareProblem;
    UpdateHealth(report);
    // A results file was seen: the next look comes after a quarter of a second, so that it is
    // taken over as soon as it has stopped changing.
    if (report.recheckSoon) Timer1->start(250);
    Q_EMIT passEnded(report);
}

void frm_Visc::DatabaseProblem(const std::string& reason, const std::string& advice) {
    health_.DatabaseProblem(reason, advice);
    health_.Update({}, services_.clock.Now());
    ShowHealth();
}

void frm_Visc::StartupFindings(const std::vector<StartupFinding>& findings) {
    for (const StartupFinding& f : findings) {
        if (f.kind == StartupFinding::Kind::Database)
            DatabaseProblem(f.message, "Correct the setting, or set up the data source or the "
                                       "lab database it names; then restart the board.");
        // Shown under the health for as long as the board runs: the board works, but not as
        // the file says.
        if (f.kind == StartupFinding::Kind::Value)
            settingNotes_ += QStringLiteral("\nSetting ") + QString::fromStdString(f.message);
    }
    HealthFacts facts;
    for (const StartupFinding& f : findings)
        if (f.kind == StartupFinding::Kind::Share) shareProblem_ = f.message;
    facts.shareProblem = shareProblem_;
    if (health_.Update(facts, services_.clock.Now())) ShowHealth();
    // Told once, without waiting: the board runs on where it can.
    if (!findings.empty()) services_.messages.Tell(JoinedMessages(findings));
}

void frm_Visc::UpdateHealth(const importing::PassReport& report) {
    HealthFacts facts;
    facts.ticked = ImportTicked();
    facts.signedIn = SignedIn();
    facts.pass = report;
    if (report.held && held_) {
        facts.held = held_;
        facts.held->retryAt = report.retryAt;
    }
    if (report.end == importing::PassEnd::OtherBoard) facts.otherBoard = otherBoard_;
    facts.shareProblem = shareProblem_;
    facts.databaseSilent = databaseSilent_;
    const HealthState before = health_.Current().state;
    if (!health_.Update(facts, services_.clock.Now())) return;
    ShowHealth();
    const HealthStatus& now = health_.Current();
    if (now.state == before) return;
    qCInfo(lcBoard).noquote() << "health:" << HealthName(now.state) << "-"
                              << QString::fromStdString(now.reason);
    if (tray_ && (now.state == HealthState::Held || now.state == HealthState::Unreachable ||
                  now.state == HealthState::Stopped))
        tray_->Notify(
            QStringLiteral("viscboard: %1").arg(QString::fromLatin1(HealthName(now.state))),
            QString::fromStdString(now.reason), true);
}

void frm_Visc::ShowHealth() {
    const HealthStatus& h = health_.Current();
    platform::SetBackColor(chk_import, HealthColour(h.state));
    // Anything but ok fills the box itself as well: a square of colour that reads from across
    // the room, the tick still on it.
    QPalette pal = chk_import->palette();
    pal.setColor(QPalette::Base, h.state == HealthState::Ok
                                     ? QApplication::palette(chk_import).color(QPalette::Base)
                                     : platform::ToQColor(HealthColour(h.state)));
    chk_import->setPalette(pal);
    const auto since =
        std::chrono::duration_cast<std::chrono::seconds>(services_.clock.Now() - h.since);
    QString tip = QString::fromStdString(h.reason);
    if (!h.advice.empty()) tip += u'\n' + QString::fromStdString(h.advice);
    if (h.state != HealthState::Ok)
        tip += QStringLiteral("\nSince ") +
               QDateTime::currentDateTime()
                   .addSecs(-since.count())
                   .toString(QStringLiteral("HH:mm:ss")) +
               u'.';
    tip += backlogNote_ + settingNotes_;
    chk_import->setToolTip(tip);
    chk_import->setAccessibleName(QStringLiteral("import results: ") +
                                  QString::fromLatin1(HealthName(h.state)));
    chk_import->setAccessibleDescription(tip);
    if (tray_) tray_->Show(h, tip);
}

void frm_Visc::SetEmpNum(std::string empNum) {
    strEmpNum = std::move(empNum);
    operator_.Set(strEmpNum);
}

void frm_Visc::SetPositionStatus(const std::string& labNumber, std::int16_t bath, std::int16_t tube,
                                 bool rerun) {
    const QString key = QString::number(bath) + QStringLiteral(" - ") + QString::number(tube);
    for (int i = lbl_Bath.LBound(); i <= lbl_Bath.UBound(); ++i) {
        QLabel* label = lbl_Bath(i);
        if (platform::Tag(label).trimmed() != key.trimmed()) continue;
        if (rerun) {
            label->setText(QString::fromStdString(labNumber));
            platform::SetBackColor(lbl_status(i), platform::BackColor(lbl_color(1)));
            services_.sound.sndPlaySoundA("chimes.wav", platform::SND_ASYNC);
        } else {
            label->setText(platform::Tag(label));
            platform::SetBackColor(lbl_status(i), platform::BackColor(lbl_color(0)));
        }
        lbl_status(i)->setAccessibleName(
            LightName(platform::Tag(label).trimmed(), rerun, QString::fromStdString(labNumber)));
        return;
    }
}

void frm_Visc::ResultShown(const importing::ResultLine& line, bool rerun) {
    const QString key = PositionKey(line);
    QString who = lbl_user->text();
    if (who.isEmpty() && !strEmpNum.empty())
        who = QStringLiteral("employee ") + QString::fromStdString(strEmpNum);
    const RecentResult& r = history_.Add({0, QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                                          key, QString::fromStdString(line.labNumber),
                                          QString::fromStdString(line.value), rerun, who, false});
    for (int i = lbl_Bath.LBound(); i <= lbl_Bath.UBound(); ++i) {
        if (platform::Tag(lbl_Bath(i)).trimmed() != key) continue;
        lbl_status(i)->setToolTip(
            QStringLiteral("Last result: %1, %2 at %3\n%4%5")
                .arg(r.labNumber, r.value,
                     QDateTime::fromString(r.time, Qt::ISODate)
                         .toLocalTime()
                         .toString(QStringLiteral("HH:mm:ss")),
                     rerun ? QStringLiteral("Rerun: the sample has a new run.")
                           : QStringLiteral("OK."),
                     who.isEmpty() ? QString() : QStringLiteral("\nOperator: ") + who));
        break;
    }
    if (auto* window = qobject_cast<RecentResultsWindow*>(recent_.data())) window->ResultArrived();
    if (rerun && tray_)
        tray_->Notify(
            QStringLiteral("Rerun"),
            QStringLiteral("Sample %1 at position %2 needs a rerun.").arg(r.labNumber, key), false);
}

void frm_Visc::ShowMenu(QPoint globalPosition) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mnu_Board"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int waiting = history_.Unacknowledged();
    menu->addAction(waiting > 0
                        ? QStringLiteral("Recent results... (%1 to acknowledge)").arg(waiting)
                        : QStringLiteral("Recent results..."),
                    this, &frm_Visc::ShowRecentResults);
    if (importer_->StoppedAt())
        menu->addAction(QStringLiteral("Set the stopped line aside..."), this,
                        &frm_Visc::SetStoppedLineAside);
    menu->addAction(QStringLiteral("Open log folder"), this, &frm_Visc::OpenLogFolder);
    menu->addAction(QStringLiteral("About"), this, &frm_Visc::ShowAbout);
    // Not exec(): the board's passes go on while the menu is open.
    menu->popup(globalPosition);
}

void frm_Visc::ShowRecentResults() {
    if (auto* open = qobject_cast<RecentResultsWindow*>(recent_.data())) open->Refresh();
    if (!recent_) {
        auto* window = new RecentResultsWindow(
            history_, [this] { return QString::fromStdString(strEmpNum); }, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        recent_ = window;
    }
    recent_->show();
    recent_->raise();
    recent_->activateWindow();
}

void frm_Visc::SetStoppedLineAside() {
    const auto& stopped = importer_->StoppedAt();
    if (!stopped) return;
    const int lineNo = stopped->lineNo;
    const std::string text =
        "Set line " + std::to_string(lineNo) + " of the work file aside?\n\n" + stopped->text +
        "\n\nThe database answers nothing to sample " + stopped->labNumber +
        ", and every later result waits behind it. If the sample is only not registered yet, "
        "answer No and register it: the line is then recorded.\n\nIf it was cancelled, answer "
        "Yes: the line is not recorded, it is kept in rejected-lines.txt in the board's folder "
        "and listed in Recent results, and the results after it are imported.";
    services_.messages.Ask(text, [this, lineNo, board = QPointer<frm_Visc>(this)] {
        if (!board || unloaded_) return;
        const std::string who = strEmpNum.empty() ? std::string("(nobody signed in)") : strEmpNum;
        importer_->SetStoppedLineAside(lineNo, who, [this, lineNo, board](bool done) {
            if (!done && board && !unloaded_)
                services_.messages.Tell("Line " + std::to_string(lineNo) +
                                        " is no longer where imports stop: nothing was set aside.");
        });
    });
}

void frm_Visc::OpenLogFolder() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(logFolder_));
}

void frm_Visc::ShowAbout() {
    services_.messages.Tell(
        QStringLiteral(
            "viscboard %1\n\nStatus board for the kinematic-viscosity analyser.\n\n"
            "Share: %2\nLog folder: %3\n\n"
            "Licensed under the Apache License 2.0 (LICENSE). It uses Qt 6 (LGPL-3.0), "
            "SQLite (public domain), libsodium (ISC) and, on Windows, the mingw-w64 "
            "runtime (GPL-3.0 with the GCC Runtime Library Exception; winpthreads, MIT): "
            "see THIRD-PARTY-NOTICES.txt beside the program or in its documentation "
            "folder.")
            .arg(QCoreApplication::applicationVersion(), shareFolder_, logFolder_)
            .toStdString());
}

void frm_Visc::PassError(const platform::Error& error, bool firstTime) {
    if (unloaded_) return; // a command given up as the board closed: nobody to tell
    // Imports are held until a pass completes: the health shows it until then.
    held_ = HealthFacts::HeldBy{error.Number(), error.Description(), ShowsUnreachable(error), {}};
    const QString text = QStringLiteral("Imports are held.\n\nError %1: %2")
                             .arg(error.Number())
                             .arg(QString::fromStdString(error.Description()));
    // Told without waiting: the retries go on while the box is open.
    if (firstTime) services_.messages.Tell(text.toStdString());
}

void frm_Visc::MaybeRecordedTwice(const importing::ResultLine& line, int lineNo) {
    const QString key = PositionKey(line);
    RecentResult doubt = EntryOf(line, lbl_user->text());
    doubt.doubt = true;
    history_.Add(doubt);
    const QString text = QStringLiteral("Sample %1 at position %2 (line %3): %4.")
                             .arg(doubt.labNumber, key)
                             .arg(lineNo)
                             .arg(QString::fromLatin1(DoubtText));
    for (int i = lbl_Bath.LBound(); i <= lbl_Bath.UBound(); ++i)
        if (platform::Tag(lbl_Bath(i)).trimmed() == key)
            lbl_status(i)->setToolTip(lbl_status(i)->toolTip() + u'\n' + text);
    if (auto* window = qobject_cast<RecentResultsWindow*>(recent_.data())) window->ResultArrived();
    if (tray_) tray_->Notify(QStringLiteral("Check the LIMS"), text, true);
}

void frm_Visc::LineNotRecorded(const std::string& text, const std::string& why) {
    RecentResult line;
    line.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    line.operatorName = lbl_user->text();
    line.note = QStringLiteral("line not recorded: %1: %2")
                    .arg(QString::fromStdString(text), QString::fromStdString(why));
    line.notRecorded = true;
    history_.Add(line);
    if (auto* window = qobject_cast<RecentResultsWindow*>(recent_.data())) window->ResultArrived();
    if (tray_) tray_->Notify(QStringLiteral("A line was not recorded"), line.note, true);
}

void frm_Visc::ResultNotDone(const importing::ResultLine& line, const std::string& status) {
    const QString key = PositionKey(line);
    RecentResult r = EntryOf(line, lbl_user->text());
    r.note = QStringLiteral("Not done: the database answered \"%1\"")
                 .arg(QString::fromStdString(status));
    history_.Add(r);
    for (int i = lbl_Bath.LBound(); i <= lbl_Bath.UBound(); ++i)
        if (platform::Tag(lbl_Bath(i)).trimmed() == key) {
            // The light keeps its colour: only a done result changes it.
            QString tip = lbl_status(i)->toolTip();
            tip = tip.left(tip.indexOf(QStringLiteral("\nLatest, not done:")));
            lbl_status(i)->setToolTip(
                (tip.isEmpty() ? QString() : tip + u'\n') +
                QStringLiteral("Latest, not done: %1, %2: the database answered \"%3\".")
                    .arg(r.labNumber, r.value, QString::fromStdString(status)));
        }
    if (auto* window = qobject_cast<RecentResultsWindow*>(recent_.data())) window->ResultArrived();
}

void frm_Visc::BacklogProgress(int lineNo, int total, std::chrono::seconds left) {
    if (total == 0) {
        backlogNote_.clear();
    } else {
        const QLocale english(QLocale::English);
        const auto minutes = (left.count() + 30) / 60;
        backlogNote_ = QStringLiteral("\nImporting a backlog: line %1 of %2")
                           .arg(english.toString(lineNo), english.toString(total)) +
                       (lineNo <= 1         ? QStringLiteral(".")
                        : left.count() < 60 ? QStringLiteral(", less than a minute left.")
                                            : QStringLiteral(", about %1 min left.").arg(minutes));
    }
    ShowHealth();
}

void frm_Visc::ShareHeldElsewhere(const std::string& holder) {
    otherBoard_ = holder;
}

void frm_Visc::PassRecovered() {
    held_.reset();
}

void frm_Visc::OperatorLogin() {
    if (signIn_ || unloaded_) return;
    if (!login_) login_ = std::make_unique<login::LoginRecord>();
    auto* dialog = new login::Form_Login(*login_, services_.messages, services_.database,
                                         pictures_.Login(), this);
    signIn_ = dialog;
    platform::Forms::Load(dialog);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        platform::Forms::Unload(dialog);
        dialog->deleteLater();
        SignInDone();
    });
    // Shown, not executed: the board goes on while it is open. Not open(): that would make it
    // modal for its parent alone, and it has none (see Form_Login), so it would hold nothing.
    dialog->show();
}

void frm_Visc::SignInDone() {
    if (unloaded_) return;
    const login::LoginRecord& rec = *login_;
    if (rec.intInput == login::InputCancel) return;
    if (rec.intInput == login::InputLogin && rec.bFound) {
        // The database answered the sign-in: a problem with it found at start is over (the
        // next tick shows it).
        health_.DatabaseAnswered();
    }
    if (rec.intInput == login::InputLogin && !rec.bFound) {
        // A password that matches no operator signs nobody in: the board stays as it was.
        services_.messages.Show("The password was not recognised. Nobody was signed in.");
        return;
    }
    SetEmpNum(QString::number(rec.intEmpNum).trimmed().toStdString());
    const int n = rec.intEmpNum;
    const bool someone = n != -1 && n != 0;
    lbl_user->setText(someone ? rec.strUserName : QString());
    // The label is narrow: the full name is in its tooltip.
    lbl_user->setToolTip(someone ? QStringLiteral("%1 %2 (employee number %3)")
                                       .arg(rec.strFirstName, rec.strLastName)
                                       .arg(n)
                                       .simplified()
                                 : QString());
    lbl_user->setAccessibleName(OperatorName());
    qCInfo(lcBoard) << "employee number now" << n;
}

QString frm_Visc::OperatorName() const {
    const QString who = lbl_user->toolTip().isEmpty() ? lbl_user->text() : lbl_user->toolTip();
    return who.isEmpty() ? QStringLiteral("operator: nobody signed in")
                         : QStringLiteral("operator: ") + who;
}

float frm_Visc::Left() const {
    return platform::ToTwips(x());
}
float frm_Visc::Top() const {
    return platform::ToTwips(y());
}

QPointF frm_Visc::ClientTwips(QPointF px) const {
    return {platform::ToTwips(px.x() - FramePixels), platform::ToTwips(px.y() - FramePixels)};
}

void frm_Visc::ShowCoordinates(float X, float Y) {
    if (!bShowCoords) return;
    lbl_coords->setText(NumberText(X) + QStringLiteral(", ") + NumberText(Y));
    const float sx = Left() + X;
    const float sy = Top() + Y;
    lbl_Screen->setText(NumberText(sx) + QStringLiteral(", ") + NumberText(sy));
}

void frm_Visc::mousePressEvent(QMouseEvent* e) {
    pressPosition_ = e->globalPosition().toPoint();
    rightPress_ = e->button() == Qt::RightButton;
    const QPointF p = ClientTwips(e->position());
    intStartX = platform::CInt(p.x());
    intStartY = platform::CInt(p.y());
    setCursor(Qt::SizeAllCursor);
    ShowCoordinates(static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void frm_Visc::mouseMoveEvent(QMouseEvent* e) {
    const QPointF p = ClientTwips(e->position());
    const auto X = static_cast<float>(p.x());
    const auto Y = static_cast<float>(p.y());
    ShowCoordinates(X, Y);
    if (intStartX != -1 && intStartY != -1) {
        // The window moves by the pointer's offset from the origin, so that the pointer keeps
        // its place on the board.
        const float left = Left() + X - intStartX;
        move(ToPixels(left), y());
        const float top = Top() + Y - intStartY;
        move(x(), ToPixels(top));
    }
}

void frm_Visc::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF p = ClientTwips(e->position());
    unsetCursor();
    ShowCoordinates(static_cast<float>(p.x()), static_cast<float>(p.y()));
    intStartX = -1;
    intStartY = -1;
    // A right click that did not move the board opens its menu; a right drag only drags.
    if (rightPress_ && e->button() == Qt::RightButton &&
        (e->globalPosition().toPoint() - pressPosition_).manhattanLength() <
            QApplication::startDragDistance())
        ShowMenu(e->globalPosition().toPoint());
    rightPress_ = false;
}

void frm_Visc::img_Close_MouseUp(QPointF position) {
    const float X = platform::ToTwips(position.x());
    const float Y = platform::ToTwips(position.y());
    const float W = platform::ToTwips(img_Close->width());
    const float H = platform::ToTwips(img_Close->height());
    if (X > 0 && X <= W && Y > 0 && Y <= H) Unload();
}

void frm_Visc::lbl_status_Click() {
    services_.sound.sndPlaySoundA("chimes.wav", platform::SND_ASYNC);
}

void frm_Visc::Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    qCInfo(lcBoard) << "board closed";
    Timer1->stop();
    // A pass under way stops after its line in hand; the process ends once it has.
    importer_->RequestStop();
    platform::Forms::Unload(this);
    hide();
    Q_EMIT unloaded();
}

void frm_Visc::closeEvent(QCloseEvent* e) {
    Unload();
    e->accept();
}

void frm_Visc::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    platform::ShowWithoutTitle(this);
}

void frm_Visc::paintEvent(QPaintEvent*) {
    // A fixed dialog-style frame, 3 pixels on every side.
    QPainter p(this);
    const QRect r = rect();
    p.setPen(QColor(240, 240, 240));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(64, 64, 64));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(QColor(212, 208, 200));
    p.drawRect(r.adjusted(1, 1, -2, -2));
    p.drawRect(r.adjusted(2, 2, -3, -3));
}

} // namespace board
