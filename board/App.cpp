#include "App.h"

#include "Settings.h"
#include "frm_Visc.h"

#include <Application.h>
#include <Clock.h>
#include <EmbeddedBackend.h>
#include <EventLoopWaiter.h>
#include <Log.h>
#include <OdbcBackend.h>
#include <QtPlatform.h>
#include <dbModule.h>

#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string_view>

static void InitResources() {
    Q_INIT_RESOURCE(viscboard);
}

namespace board {

namespace {

// --help and --version answer without a display.
bool OnlyAsksForText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-h" || a == "--help" || a == "-v" || a == "--version" || a == "--help-all")
            return true;
    }
    return false;
}

void Describe(QCommandLineParser& parser, const QCommandLineOption& config) {
    parser.setApplicationDescription(
        QStringLiteral("Status board for the kinematic-viscosity analyser."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(config);
}

} // namespace

int RunViscboard(int argc, char** argv, const std::function<void(QWidget&)>& beforeShow) {
    QCoreApplication::setApplicationName(QStringLiteral("viscboard"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VISCBOARD_VERSION));
    const QCommandLineOption config(QStringList{QStringLiteral("c"), QStringLiteral("config")},
                                    QStringLiteral("Read the settings from FILE."),
                                    QStringLiteral("FILE"));
    if (OnlyAsksForText(argc, argv)) {
        QCoreApplication text(argc, argv);
        QCommandLineParser parser;
        Describe(parser, config);
        parser.process(text); // prints and exits
        return 0;
    }

    platform::Application app(argc, argv);
    // No display name: the board and its dialog carry no window title at all.
    QApplication::setQuitOnLastWindowClosed(false);
    InitResources();

    QCommandLineParser parser;
    Describe(parser, config);
    parser.process(app);

    const QString settingsFile =
        parser.isSet(config) ? parser.value(config) : DefaultSettingsFile();
    const BoardSettings settings = LoadSettings(settingsFile);
    platform::InstallLog(settings.logFile);
    qCInfo(lcBoard).noquote() << "viscboard" << QCoreApplication::applicationVersion() << "settings"
                              << settingsFile;

    auto sound = platform::MakeSystemSound();
    platform::QtWindowPlacement placement;
    platform::QtEventPump events;
    auto files = platform::MakeStdFileService();
    platform::SteadyClock clock;
    platform::QtMessages messages;
    // The embedded lab database serves "sqlite:" strings; every other goes to ODBC. Commands
    // run on workers while the board goes on handling its events.
    db::RegisterBackend(labdb::MakeEmbeddedBackend());
    db::RegisterBackend(db::MakeOdbcBackend({.reuseConnections = settings.reuseConnections}));
    dbModule::SetReporter(&messages);
    db::EventLoopWaiter waiter;
    db::SetWaiter(&waiter);

    frm_Visc board({*sound, placement, messages, *files, events, clock}, settings,
                   BoardPictures::FromResources());
    messages.SetOwner(&board);
    QObject::connect(&board, &frm_Visc::unloaded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (beforeShow) beforeShow(board);
    board.show();
    const int rc = app.exec();
    platform::FlushLog();
    db::SetWaiter(nullptr);
    if (db::AbandonedJobs() > 0) {
        // A worker is still inside a driver that never answered: the process ends here, without
        // running destructors under it. Every log line is already written; the work file stays.
        qCWarning(lcBoard) << "ending with a database command still unanswered";
        platform::FlushLog();
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

} // namespace board
