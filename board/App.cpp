#include "App.h"

#include "BoardStatus.h"
#include "SelfCheck.h"
#include "Settings.h"
#include "StartupCheck.h"
#include "frm_Visc.h"

#include <Application.h>
#include <Clock.h>
#include <FirstPaint.h>
#include <Jobs.h>
#include <Log.h>
#include <Mailbox.h>
#include <QtPlatform.h>
#include <dbModule.h>

#include <FileService.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>
#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

static void InitResources() {
    Q_INIT_RESOURCE(viscboard);
}

namespace board {

namespace {

void SetWindowIcon() {
    // The format named: Qt would otherwise load every image plugin to ask about the file.
    QApplication::setWindowIcon(QIcon(QPixmap(QStringLiteral(":/viscboard/viscboard.png"), "png")));
}

void Describe(QCommandLineParser& parser, const QCommandLineOption& config) {
    parser.setApplicationDescription(
        QStringLiteral("Status board for the kinematic-viscosity analyser."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(config);
    parser.addOption(QCommandLineOption(
        QStringLiteral("check"),
        QStringLiteral("Check the settings, the share, the database and its procedures, the log "
                       "and history files, without a window; one line each. Exit code 0 when "
                       "all pass, 1 otherwise.")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("status"),
        QStringLiteral("Say how the board running for this user is, in one line. Exit code 0 "
                       "all well, 1 waiting, 2 stopped, held, unreachable or another board, 3 "
                       "no board running.")));
    parser.addOption(QCommandLineOption(QStringLiteral("json"),
                                        QStringLiteral("With --status: as JSON, for scripts.")));
}

// viscboard --status: what the running board keeps in its status file, while it holds its lock.
int RunStatus(bool json) {
    auto files = platform::MakeStdFileService();
    std::optional<BoardStatus> status;
    try {
        const std::string lock = QDir::toNativeSeparators(StatusLockFile()).toStdString();
        const bool running = !files->TryClaim(lock, "viscboard --status").claim;
        QFile file(StatusFile());
        if (running && file.open(QIODevice::ReadOnly))
            status = ParseStatusFile(file.readAll().toStdString());
    } catch (const std::exception&) {
        // No state folder: no board has run here.
    }
    const std::string line = json ? StatusJson(status) : StatusLine(status);
    std::printf("%s\n", line.c_str());
    return StatusExitCode(status);
}

// Whether a window can be shown at all; Qt would abort without one.
bool HaveDisplay() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "viscboard: %s\n", text.c_str());
    std::fflush(stderr);
}

// What the command line asked for, read before any window exists.
struct CommandLine {
    int exitCode = -1; // >= 0: end with it (help, version, a bad option)
    bool check = false;
    bool status = false;
    bool json = false;
    SettingsSource settings;
};

CommandLine ReadCommandLine(int argc, char** argv, const QCommandLineOption& config) {
    QCoreApplication text(argc, argv);
    QCommandLineParser parser;
    Describe(parser, config);
    CommandLine c;
    if (!parser.parse(QCoreApplication::arguments())) {
        Complain(parser.errorText().toStdString() + " (viscboard --help lists the options)");
        c.exitCode = 2;
        return c;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        c.exitCode = 0;
        return c;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("viscboard %s\n", VISCBOARD_VERSION);
        c.exitCode = 0;
        return c;
    }
    if (!parser.positionalArguments().isEmpty()) {
        Complain("unexpected argument " + parser.positionalArguments().front().toStdString() +
                 " (viscboard --help lists the options)");
        c.exitCode = 2;
        return c;
    }
    c.check = parser.isSet(QStringLiteral("check"));
    c.status = parser.isSet(QStringLiteral("status"));
    c.json = parser.isSet(QStringLiteral("json"));
    c.settings.given = parser.isSet(config);
    c.settings.file = c.settings.given ? parser.value(config) : DefaultSettingsFile();
    return c;
}

#ifdef _WIN32
// A desktop program has no console of its own: started from a command prompt, with no output
// handed to it, it writes its help, its version and its complaints to that prompt's console.
void UseParentConsole() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    [[maybe_unused]] FILE* o = std::freopen("CONOUT$", "w", stdout);
    [[maybe_unused]] FILE* e = std::freopen("CONOUT$", "w", stderr);
}
#endif

} // namespace

int RunViscboard(int argc, char** argv, const std::function<void(QWidget&)>& beforeShow) {
#ifdef _WIN32
    UseParentConsole();
#endif
    QCoreApplication::setApplicationName(QStringLiteral("viscboard"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VISCBOARD_VERSION));
    const QCommandLineOption config(QStringList{QStringLiteral("c"), QStringLiteral("config")},
                                    QStringLiteral("Read the settings from FILE."),
                                    QStringLiteral("FILE"));
    const CommandLine command = ReadCommandLine(argc, argv, config);
    if (command.exitCode >= 0) return command.exitCode;
    const SettingsSource& source = command.settings;
    if (command.check) {
        QCoreApplication app(argc, argv);
        return RunSelfCheck(source, stdout);
    }
    if (command.status) {
        QCoreApplication app(argc, argv);
        return RunStatus(command.json);
    }
    const std::vector<StartupFinding> fileFindings = CheckSettingsFile(source);
    if (!HaveDisplay()) {
        for (const StartupFinding& f : fileFindings)
            Complain(f.message);
        Complain("no display to show the board on (DISPLAY is not set)");
        return 2;
    }

    platform::Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InitResources();
    if (const int rc = ExitCodeFor(fileFindings); rc != 0) {
        // The board does not start on a settings file it cannot read: said on standard error
        // and in a box, for a board started from the desktop.
        SetWindowIcon();
        const std::string text = JoinedMessages(fileFindings);
        Complain(text);
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                        QString::fromStdString(text + "\n\nThe board does not start."),
                        QMessageBox::Ok);
        QObject::connect(&box, &QMessageBox::finished, &app, [rc] { QCoreApplication::exit(rc); });
        box.open();
        return app.exec();
    }

    const BoardSettings settings = LoadSettings(source.file);
    std::vector<StartupFinding> findings;
    if (const std::string problem = platform::InstallLog(
            settings.logFile,
            {static_cast<qint64>(std::max(0, settings.logMaxKB)) * 1024, settings.logFiles});
        !problem.empty())
        findings.push_back(LogFinding(source, settings.logFile, problem));
    if (auto history = HistoryFinding(source, settings.historyFile))
        findings.push_back(std::move(*history));
    const SettingsSource machine{MachineSettingsFile(), false};
    qCInfo(lcBoard).noquote() << "viscboard" << QCoreApplication::applicationVersion() << "settings"
                              << source.file
                              << (QFileInfo::exists(machine.file)
                                      ? QStringLiteral("and the computer's ") + machine.file
                                      : QString());
    for (StartupFinding& f : CheckSettings(source, settings))
        findings.push_back(std::move(f));
    // Commands run on the importer's thread and in jobs, never on the window's.
    db::Session database({settings.loginTimeoutSeconds, settings.commandTimeoutSeconds});
    RegisterLabBackends(database, settings);
    for (const StartupFinding& f : findings)
        qCWarning(lcBoard).noquote() << QString::fromStdString(f.message);

    auto sound = platform::MakeSystemSound();
    platform::QtWindowPlacement placement;
    auto files = platform::MakeStdFileService();
    platform::SteadyClock clock;
    platform::QtMessages messages;
    database.SetReporter(&messages);

    const auto systemLog = platform::MakeSystemLog();
    frm_Visc board({*sound, placement, messages, *files, clock, database, systemLog.get()},
                   settings, BoardPictures::FromResources());
    messages.SetOwner(&board);
    board.Controller().StartImporter();
    QObject::connect(&board, &frm_Visc::unloaded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (beforeShow) beforeShow(board);
    board.show();
    // What the first look at the board does not need is done once it is on the screen, well
    // before the first tick: the icon, the share and database checks, the tray.
    bool closed = false;
    QObject::connect(&board, &frm_Visc::unloaded, [&closed] { closed = true; });
    platform::AfterFirstPaint(&board, std::chrono::milliseconds(500), [&] {
        if (closed) return; // closed at once: nothing left to tell
        SetWindowIcon();
        board.Controller().AddTrayIcon();
        // The share and the data source are looked at off the window's thread: a share that
        // does not answer must not freeze the board.
        QPointer<frm_Visc> shown(&board);
        platform::RunJob([shown, source, settings, &database, findings]() mutable {
            for (StartupFinding& f : CheckTargets(source, settings, database)) {
                qCWarning(lcBoard).noquote() << QString::fromStdString(f.message);
                findings.push_back(std::move(f));
            }
            platform::WindowThread().Post([shown = std::move(shown), findings] {
                if (shown) shown->Controller().StartupFindings(findings);
            });
        });
    });
    const int rc = app.exec();
    platform::FlushLog();
    // The importer ends its pass after the line in hand, or gives its command up at the
    // deadline; a driver that never returns even then does not hold the process.
    const int seconds = database.Options().DeadlineSeconds();
    const bool stopped = board.Controller().Importer().WaitStopped(
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 2));
    if (!stopped || platform::RunningJobs() > 0 || database.Overdue() > 0) {
        // A thread is still inside a driver that never answered: the process ends here,
        // without running destructors under it. Every log line is already written; the work
        // file and its progress stay.
        qCWarning(lcBoard) << "ending with a database command still unanswered";
        platform::FlushLog();
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

} // namespace board
