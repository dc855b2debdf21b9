#include "BoardController.h"

#include "HealthTray.h"
#include "RecentResultsWindow.h"
#include "frm_Visc.h"

#include <ConnectionString.h>
#include <Forms.h>
#include <Log.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QSysInfo>
#include <QTime>
#include <QUrl>

namespace board {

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
    // ShowHeldOutcomes looks the window's tooltips up by this text, so its form must match the
    // window's keys and the one SetPositionStatus builds: bath 2 and tube 3 give "2 - 3".
    return QString::fromStdString(line.bath) + QStringLiteral(" - ") +
           QString::fromStdString(line.tube);
}

// The time now as the history (UTC, ISO 8601) and a tooltip (local, HH:mm:ss) show it; made once
// a second, not for each of a backlog's results. Only the window's thread asks.
struct NowTexts {
    qint64 second = -1;
    QString utc;
    QString local;
};
// The texts are rebuilt only when the whole second differs from the kept one; -1 matches no
// present time, so the first call fills them. The reference is to a static that a later call
// overwrites, so a caller copies what it keeps.
const NowTexts& Now() {
    static NowTexts now;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != now.second) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(second);
        now = {second, t.toUTC().toString(Qt::ISODate), t.toString(QStringLiteral("HH:mm:ss"))};
    }
    return now;
}

// The history's entry for a result, now, with the operator who is signed in.
RecentResult EntryOf(const importing::ResultLine& line, const QString& operatorName) {
    RecentResult r;
    r.time = Now().utc;
    r.position = PositionKey(line);
    r.labNumber = QString::fromStdString(line.labNumber);
    r.value = QString::fromStdString(line.value);
    r.operatorName = operatorName;
    return r;
}

} // namespace

BoardController::BoardController(frm_Visc& window, BoardServices services,
                                 const BoardSettings& settings, importing::ImportStep* step)
    : QObject(&window), window_(window), services_(services),
      connectString_(settings.connectString.toStdString()),
      health_(std::chrono::minutes(settings.quietMinutes), services.clock.Now()),
      shareFolder_(settings.ShareFolder()), quietStatuses_(settings.quietStatuses),
      history_(settings.historyFile),
      systemReport_(std::chrono::seconds(settings.reportAfterSeconds)),
      logFolder_(
          QFileInfo(settings.logFile.isEmpty() ? platform::DefaultLogFile() : settings.logFile)
              .absolutePath()) {
    setObjectName(QStringLiteral("BoardController"));
    // Set before the importer's thread starts, and only read after.
    services_.database.strConnect = connectString_;
    const QString shareFolder = shareFolder_;
    const QStringList quiet = quietStatuses_;
    importer_ = std::make_unique<importing::Importer>(
        importing::Importer::Services{
            services_.files, services_.clock, services_.database, operator_,
            [shareFolder]() -> std::optional<std::string> {
                if (const auto problem = ShareFolderProblem(shareFolder))
                    return "The share folder " + shareFolder.toStdString() + " " + *problem + ".";
                return std::nullopt;
            },
            [quiet](const std::string& status) { return !QuietStatus(quiet, status); }},
        importing::PassPaths{settings.ResultsFile().toStdString(),
                             settings.WorkFile().toStdString(), settings.ClaimFile().toStdString(),
                             Claimant(), std::chrono::seconds(settings.heldFileSeconds),
                             LocalStateFolder().toStdString()},
        settings.ImportsWithLineIdentity(), *this, this, step);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &BoardController::Timer1_Timer);
    connect(&window_, &frm_Visc::signInAsked, this, &BoardController::OperatorLogin);
    connect(&window_, &frm_Visc::importToggled, this,
            [this](bool ticked) { importer_->SetTicked(ticked); });
    connect(&window_, &frm_Visc::menuAsked, this, &BoardController::ShowMenu);
    connect(&window_, &frm_Visc::unloaded, this, &BoardController::Stop);
    qCInfo(lcBoard).noquote() << "board loaded; database"
                              << QString::fromStdString(
                                     platform::MaskConnectionString(connectString_))
                              << "share" << QString::fromStdString(Pass().Paths().resultsFile);
    // One board per user says how it is: a second one (started twice) leaves the file to it.
    LocalStateFolder();
    try {
        statusLock_ =
            services_.files
                .TryClaim(QDir::toNativeSeparators(StatusLockFile()).toStdString(), Claimant())
                .claim;
    } catch (const std::exception& e) {
        qCWarning(lcBoard) << "no status file:" << e.what();
    }
    if (statusLock_) statusFile_ = std::make_unique<HistoryFile>(StatusFile());
    Timer1->start();
    ShowHealth();
}

BoardController::~BoardController() = default;

// Called on the window's unloaded signal; a second call does nothing. It only asks the importer to
// stop and returns at once, so the window never waits here: RunViscboard does the waiting, with a
// deadline, after the event loop has ended.
void BoardController::Stop() {
    if (stopped_) return;
    stopped_ = true;
    Timer1->stop();
    // A pass under way stops after its line in hand; the process ends once it has.
    importer_->RequestStop();
}

void BoardController::ShowHeldOutcomes() {
    for (const auto& [key, light] : heldLights_)
        window_.SetPositionStatus(light.labNumber, light.bath, light.tube, light.rerun, false);
    heldLights_.clear();
    heldTips_.Apply(
        [this](const QString& key) { return window_.LightTip(key); },
        [this](const QString& key, const QString& tip) { window_.SetLightTip(key, tip); });
    // Once for the batch; a rerun whose light a later result turned green in it still chimes.
    if (chimeDue_) window_.Chime();
    chimeDue_ = false;
    if (!heldReruns_.isEmpty() && tray_)
        tray_->Notify(QStringLiteral("Rerun"),
                      heldReruns_.size() == 1
                          ? QStringLiteral("Sample %1 needs a rerun.").arg(heldReruns_.front())
                          : QStringLiteral("%1 samples need a rerun: %2.")
                                .arg(heldReruns_.size())
                                .arg(heldReruns_.join(QStringLiteral("; "))),
                      false);
    heldReruns_.clear();
    history_.WriteHeld();
    if (resultsArrived_) PublishHealth(); // the last result, once a batch
    if (resultsArrived_)
        if (auto* window = qobject_cast<RecentResultsWindow*>(recent_.data()))
            window->ResultArrived();
    resultsArrived_ = false;
}

void BoardController::OutcomesDelivered() {
    ShowHeldOutcomes();
}

// The label's name comes first, and the number stands in only where the label is empty: 512 gives
// "employee 512". With neither, the text is empty, and the history entry carries no operator.
QString BoardController::Who() const {
    QString who = window_.OperatorLabel();
    if (who.isEmpty() && !strEmpNum.empty())
        who = QStringLiteral("employee ") + QString::fromStdString(strEmpNum);
    return who;
}

// Nothing is drawn yet. The map holds one light for each position, so a later result in the batch
// replaces an earlier one: a rerun and then a good result at "2 - 3" set the light once, from the
// second. chimeDue_ is only raised here, never lowered, so that rerun is still heard.
void BoardController::SetPositionStatus(const std::string& labNumber, std::int16_t bath,
                                        std::int16_t tube, bool rerun) {
    Heard();
    heldLights_[QString::number(bath) + QStringLiteral(" - ") + QString::number(tube)] =
        HeldLight{labNumber, bath, tube, rerun};
    chimeDue_ = chimeDue_ || rerun;
}

// Called after the first paint, so results can arrive before there is an icon. tray_ stays null on
// a desktop without a tray, hence the test before each use. ShowHealth at the end gives the new
// icon the status that until now only the window has shown.
void BoardController::AddTrayIcon() {
    if (tray_) return;
    auto* trayMenu = new QMenu(&window_);
    trayMenu->addAction(QStringLiteral("Recent results..."), this,
                        &BoardController::ShowRecentResults);
    tray_ = HealthTray::IfAvailable(trayMenu, this);
    ShowHealth();
}

void BoardController::Timer1_Timer() {
    if (stopped_) return;
    // What the importer logged since the last tick reaches the file now, even while its pass
    // waits on a database or a share.
    platform::FlushLog();
    Timer1->setInterval(1000);
    window_.KeepOnTop();
    // The history's file, read on its writer's thread since the first result, is taken in.
    if (history_.Settle())
        if (auto* window = qobject_cast<RecentResultsWindow*>(recent_.data())) window->Refresh();
    // A health that lasts is told to the system's log at its time, however the passes go.
    PublishHealth();
    if (importer_->RequestPass()) {
        Heard();
        return;
    }
    // A pass is still running: the health says so where its database has stopped answering,
    // or where it has said nothing for a while (a share whose calls have no deadline).
    const bool silent = services_.database.Overdue() > 0;
    const auto quiet =
        std::chrono::duration_cast<std::chrono::seconds>(services_.clock.Now() - lastHeard_);
    std::optional<std::chrono::seconds> silentFor;
    if (quiet >= kPassSilence) silentFor = quiet;
    if (silent != databaseSilent_ || silentFor.has_value() != passSilentFor_.has_value() ||
        (silentFor && silentFor->count() / 60 != passSilentFor_->count() / 60)) {
        databaseSilent_ = silent;
        passSilentFor_ = silentFor;
        UpdateHealth(lastReport_);
    }
}

// The held outcomes go out before the stopped_ check, so results recorded while the board closes
// still reach the history. The silences, lastReport_ and shareProblem_ must be set before
// UpdateHealth, which reads them from the members. Each report replaces shareProblem_, so a share
// problem found at start lasts until the first pass has finished.
void BoardController::PassFinished(const importing::PassReport& report) {
    ShowHeldOutcomes(); // all of the pass is shown when it is told to have ended
    if (stopped_) return;
    Heard();
    databaseSilent_ = false;
    passSilentFor_.reset();
    lastReport_ = report;
    shareProblem_ = report.shareProblem;
    UpdateHealth(report);
    // A results file was seen: the next look comes after a quarter of a second, so that it is
    // taken over as soon as it has stopped changing.
    if (report.recheckSoon) Timer1->start(250);
    Q_EMIT passEnded(report);
}

// The result of Update is ignored and the status drawn in any case, so that a new reason or advice
// appears even where the state stays the same.
void BoardController::DatabaseProblem(const std::string& reason, const std::string& advice) {
    health_.DatabaseProblem(reason, advice);
    health_.Update({}, services_.clock.Now());
    ShowHealth();
}

// RunViscboard queues this call to the window's thread once the checks of the share and database
// are done, by which time passes may already have run. An empty list opens no box.
void BoardController::StartupFindings(const std::vector<StartupFinding>& findings) {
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
    // Kept in the member as well as in these facts, so that updates from the timer go on showing
    // it until a pass reports on the share itself.
    facts.shareProblem = shareProblem_;
    if (health_.Update(facts, services_.clock.Now())) ShowHealth();
    // Told once, without waiting: the board runs on where it can.
    if (!findings.empty()) services_.messages.Tell(JoinedMessages(findings));
}

void BoardController::UpdateHealth(const importing::PassReport& report) {
    HealthFacts facts;
    facts.ticked = window_.ImportTicked();
    facts.signedIn = SignedIn();
    facts.pass = report;
    if (report.held && held_) {
        facts.held = held_;
        facts.held->retryAt = report.retryAt;
    }
    if (report.end == importing::PassEnd::OtherBoard) facts.otherBoard = otherBoard_;
    facts.shareProblem = shareProblem_;
    facts.databaseSilent = databaseSilent_;
    facts.passSilentFor = passSilentFor_;
    if (strEmpNum == "-1" || strEmpNum == "0") facts.noOperator = strEmpNum;
    std::erase_if(notDoneWaiting_,
                  [this](const auto& n) { return !history_.StillWaiting(n.first); });
    if (!notDoneWaiting_.empty()) {
        facts.notDone = notDoneWaiting_.back().second;
        facts.notDone->waiting = static_cast<int>(notDoneWaiting_.size());
    }
    const HealthState before = health_.Current().state;
    if (!health_.Update(facts, services_.clock.Now())) return;
    ShowHealth();
    const HealthStatus& now = health_.Current();
    if (now.state == before) return;
    qCInfo(lcBoard).noquote() << "health:" << HealthName(now.state) << "-"
                              << QString::fromStdString(now.reason);
    platform::FlushLog(); // a change of health is in the file at once
    if (tray_ && (now.state == HealthState::Held || now.state == HealthState::Unreachable ||
                  now.state == HealthState::Stopped))
        tray_->Notify(
            QStringLiteral("viscboard: %1").arg(QString::fromLatin1(HealthName(now.state))),
            QString::fromStdString(now.reason), true);
}

void BoardController::PublishHealth() {
    const HealthStatus& h = health_.Current();
    if (services_.systemLog)
        if (const auto entry = systemReport_.Update(h, services_.clock.Now()))
            services_.systemLog->Write(entry->warning, entry->text);
    if (!statusFile_) return;
    BoardStatus next;
    next.state = h.state;
    if (h.state != status_.state || statusSince_.empty()) {
        const auto ago = services_.clock.Now() - h.since;
        statusSince_ =
            QDateTime::currentDateTime()
                .addMSecs(-std::chrono::duration_cast<std::chrono::milliseconds>(ago).count())
                .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                .toString(Qt::ISODate)
                .toStdString();
    }
    next.since = statusSince_;
    next.text = h.reason + (h.advice.empty() ? std::string() : " " + h.advice);
    next.lastResult = lastResult_.toStdString();
    next.backlog = backlogLine_;
    if (next == status_) return;
    status_ = std::move(next);
    statusFile_->Replace(QByteArray::fromStdString(StatusFileText(status_)));
}

void BoardController::ShowHealth() {
    const HealthStatus& h = health_.Current();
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
    window_.ShowHealth(h, tip);
    if (tray_) tray_->Show(h, tip);
    PublishHealth();
}

// strEmpNum serves the window's side, and operator_ is what the importer was built with. They are
// set together so that the history and the imports name the same person.
void BoardController::SetEmpNum(std::string empNum) {
    strEmpNum = std::move(empNum);
    operator_.Set(strEmpNum);
}

void BoardController::ResultsDurable(std::function<void()> done) {
    history_.WhenDurable(std::move(done));
}

void BoardController::ResultShown(const importing::ResultLine& line, bool rerun) {
    RecentResult entry = EntryOf(line, Who());
    entry.rerun = rerun;
    const RecentResult& r = history_.Add(std::move(entry), RecentResults::Write::Held);
    lastResult_ = Now().utc + u' ' + r.labNumber + QStringLiteral(" at ") + r.position +
                  (rerun ? QStringLiteral(" (rerun)") : QString());
    heldTips_.Add(r.position,
                  HeldTips::Shown{r.labNumber, r.value, Now().local, r.operatorName, rerun});
    resultsArrived_ = true;
    if (rerun) heldReruns_ << QStringLiteral("%1 at position %2").arg(r.labNumber, r.position);
}

// The menu is built anew each time and deletes itself on closing, so the count to acknowledge and
// the entry for a stopped line are those of the moment it opens.
void BoardController::ShowMenu(QPoint globalPosition) {
    auto* menu = new QMenu(&window_);
    menu->setObjectName(QStringLiteral("mnu_Board"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int waiting = history_.Unacknowledged();
    menu->addAction(waiting > 0
                        ? QStringLiteral("Recent results... (%1 to acknowledge)").arg(waiting)
                        : QStringLiteral("Recent results..."),
                    this, &BoardController::ShowRecentResults);
    if (importer_->StoppedAt())
        menu->addAction(QStringLiteral("Set the stopped line aside..."), this,
                        &BoardController::SetStoppedLineAside);
    menu->addAction(QStringLiteral("Open log folder"), this, &BoardController::OpenLogFolder);
    menu->addAction(QStringLiteral("About"), this, &BoardController::ShowAbout);
    // Not exec(): the board's passes go on while the menu is open.
    menu->popup(globalPosition);
}

// There is at most one such window. Closing it deletes it and clears recent_, so the next call
// makes a new one; an open one is refreshed and brought to the front. The operator is passed as a
// function, not a value, so that a sign-in made while the window is open takes effect there.
void BoardController::ShowRecentResults() {
    if (auto* open = qobject_cast<RecentResultsWindow*>(recent_.data())) open->Refresh();
    if (!recent_) {
        auto* window = new RecentResultsWindow(
            history_, [this] { return QString::fromStdString(strEmpNum); }, &window_);
        window->setAttribute(Qt::WA_DeleteOnClose);
        recent_ = window;
    }
    recent_->show();
    recent_->raise();
    recent_->activateWindow();
}

void BoardController::SetStoppedLineAside() {
    const auto& stopped = importer_->StoppedAt();
    if (!stopped) return;
    const int lineNo = stopped->lineNo;
    const std::size_t later = stopped->sameSample.size();
    const std::string laterText =
        later == 0
            ? std::string()
            : (later == 1 ? "the later line" : "the " + std::to_string(later) + " later lines") +
                  std::string(" of sample ") + stopped->labNumber + " in this work file";
    const std::string text =
        "Set line " + std::to_string(lineNo) + " of the work file aside" +
        (later ? ", with " + laterText : std::string()) + "?\n\n" + stopped->text +
        "\n\nThe database answers nothing to sample " + stopped->labNumber +
        ", and every later result waits behind it. If the sample is only not registered yet, "
        "answer No and register it: the line is then recorded.\n\nIf it was cancelled, answer "
        "Yes: " +
        (later ? "its lines are not recorded, they are kept in rejected-lines.txt in the "
                 "board's folder and listed in Recent results, and the other results are "
                 "imported."
               : "the line is not recorded, it is kept in rejected-lines.txt in the board's "
                 "folder and listed in Recent results, and the results after it are imported.");
    const bool withLater = later > 0;
    services_.messages.Ask(text, [this, lineNo, withLater,
                                  board = QPointer<BoardController>(this)] {
        if (!board || stopped_) return;
        const std::string who = strEmpNum.empty() ? std::string("(nobody signed in)") : strEmpNum;
        importer_->SetStoppedLineAside(lineNo, who, withLater, [this, lineNo, board](bool done) {
            if (!done && board && !stopped_)
                services_.messages.Tell("Line " + std::to_string(lineNo) +
                                        " is no longer where imports stop: nothing was set aside.");
        });
    });
}

void BoardController::OpenLogFolder() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(logFolder_));
}

// All three values go in through one arg call, so a folder whose name contains something like %2
// is shown as it is and not filled in again.
void BoardController::ShowAbout() {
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

// Each failed try replaces held_, but the box opens only for the first, so retries do not pile up
// boxes. The retry time is left empty here and filled in by UpdateHealth from the pass's report.
void BoardController::PassError(const platform::Error& error, bool firstTime) {
    if (stopped_) return; // a command given up as the board closed: nobody to tell
    // Imports are held until a pass completes: the health shows it until then.
    held_ = HealthFacts::HeldBy{error.Number(), error.Description(), ShowsUnreachable(error), {}};
    const QString text = QStringLiteral("Imports are held.\n\nError %1: %2")
                             .arg(error.Number())
                             .arg(QString::fromStdString(error.Description()));
    // Told without waiting: the retries go on while the box is open.
    if (firstTime) services_.messages.Tell(text.toStdString());
}

void BoardController::ToCheck(RecentResult entry, int lineNo, const QString& what) {
    // A waiting auto-QC has no line of a work file any more.
    const QString line = lineNo > 0 ? QStringLiteral(" (line %1)").arg(lineNo) : QString();
    const QString text = QStringLiteral("Sample %1 at position %2%3: %4.")
                             .arg(entry.labNumber, entry.position, line, what);
    heldTips_.AddLine(entry.position, text);
    history_.Add(std::move(entry), RecentResults::Write::Held);
    resultsArrived_ = true;
    if (tray_) tray_->Notify(QStringLiteral("Check the LIMS"), text, true);
}

void BoardController::MaybeRecordedTwice(const importing::ResultLine& line, int lineNo) {
    RecentResult doubt = EntryOf(line, Who());
    doubt.doubt = true;
    ToCheck(std::move(doubt), lineNo, QString::fromLatin1(DoubtText));
}

void BoardController::QcMaybeTwice(const importing::ResultLine& line, int lineNo) {
    RecentResult doubt = EntryOf(line, Who());
    doubt.check = true;
    doubt.note = QStringLiteral("its auto-QC may have run twice (the board stopped before its "
                                "answer came): check the rerun in the LIMS");
    const QString what = doubt.note;
    ToCheck(std::move(doubt), lineNo, what);
}

// The line arrives as raw text, not as a parsed result, so the entry has no position, sample or
// value, and no light or tooltip changes. The note carries the whole line and the reason.
void BoardController::LineNotRecorded(const std::string& text, const std::string& why) {
    Heard();
    RecentResult line;
    line.time = Now().utc;
    line.operatorName = Who();
    line.note = QStringLiteral("line not recorded: %1: %2")
                    .arg(QString::fromStdString(text), QString::fromStdString(why));
    line.notRecorded = true;
    history_.Add(line, RecentResults::Write::Held);
    resultsArrived_ = true;
    if (tray_) tray_->Notify(QStringLiteral("A line was not recorded"), line.note, true);
}

void BoardController::ResultNotDone(const importing::ResultLine& line, const std::string& status) {
    Heard();
    const QString said = QString::fromStdString(status);
    RecentResult entry = EntryOf(line, Who());
    entry.note = QStringLiteral("Not done: the database answered \"%1\"").arg(said);
    // A routine status (the first of a pair) is listed quietly; any other waits for someone to
    // look at it, with a chime like a rerun's.
    const bool routine = QuietStatus(quietStatuses_, status);
    entry.check = !routine;
    const RecentResult& r = history_.Add(std::move(entry), RecentResults::Write::Held);
    // The light keeps its colour: only a done result changes it.
    heldTips_.Add(r.position, HeldTips::NotDone{r.labNumber, r.value, said});
    resultsArrived_ = true;
    if (routine) return;
    notDoneWaiting_.emplace_back(r.id, HealthFacts::NotDone{line.labNumber, status});
    chimeDue_ = true;
    if (tray_)
        tray_->Notify(
            QStringLiteral("Not done"),
            QStringLiteral("Sample %1: the database answered \"%2\".").arg(r.labNumber, said),
            true);
}

void BoardController::ResultUnchecked(const importing::ResultLine& line, const std::string& what) {
    Heard();
    RecentResult entry = EntryOf(line, Who());
    entry.note = QString::fromStdString(what);
    entry.check = true;
    const RecentResult& r = history_.Add(std::move(entry), RecentResults::Write::Held);
    heldTips_.AddLine(r.position, QStringLiteral("Sample %1: %2").arg(r.labNumber, r.note));
    resultsArrived_ = true;
    if (tray_) tray_->Notify(QStringLiteral("Check the LIMS"), r.note, true);
}

void BoardController::BacklogProgress(int lineNo, int total, std::chrono::seconds left) {
    Heard();
    if (total == 0) {
        backlogNote_.clear();
        backlogLine_.clear();
    } else {
        backlogLine_ = std::to_string(lineNo) + " of " + std::to_string(total);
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

void BoardController::ShareHeldElsewhere(const std::string& holder) {
    otherBoard_ = holder;
}

// Only the hold is dropped here; the status on the screen follows at the next UpdateHealth, at the
// latest when the pass is reported finished.
void BoardController::PassRecovered() {
    held_.reset();
}

void BoardController::OperatorLogin() {
    if (signIn_ || stopped_) return;
    if (!login_) login_ = std::make_unique<login::LoginRecord>();
    auto* dialog = new login::Form_Login(*login_, services_.messages, services_.database,
                                         BoardPictures::Login(), &window_);
    signIn_ = dialog;
    // Shown until a command reaches the database again.
    connect(dialog, &login::Form_Login::databaseUnreachable, this, [this](const QString& reason) {
        DatabaseProblem(reason.toStdString(),
                        "Run viscboard --check on this computer; the colour goes once the "
                        "database answers a command.");
    });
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

void BoardController::SignInDone() {
    if (stopped_) return;
    const login::LoginRecord& rec = *login_;
    if (rec.intInput == login::InputCancel) return;
    if (rec.intInput == login::InputLogin) {
        // The database answered the sign-in (the dialog closes on an answer alone): a problem
        // with it found at start or at an earlier sign-in is over (the next tick shows it).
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
    // The label is narrow: the full name is in its tooltip.
    window_.ShowOperator(someone ? rec.strUserName : QString(),
                         someone ? QStringLiteral("%1 %2 (employee number %3)")
                                       .arg(rec.strFirstName, rec.strLastName)
                                       .arg(n)
                                       .simplified()
                                 : QString());
    qCInfo(lcBoard) << "employee number now" << n;
}

} // namespace board
