#include "App.h"

#include "Settings.h"
#include "frm_Visc.h"

#include <Application.h>
#include <Log.h>
#include <QtPlatform.h>

#include <QCommandLineParser>
#include <QTimer>

static void InitResources() { Q_INIT_RESOURCE(viscboard); }

namespace board {

int RunViscboard(int argc, char** argv) {
    platform::Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("viscboard"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VISCBOARD_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Viscosity board"));
    QApplication::setQuitOnLastWindowClosed(false);
    InitResources();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Status board for the kinematic-viscosity analyser."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(QStringList{QStringLiteral("c"), QStringLiteral("config")},
                                    QStringLiteral("Read the settings from FILE."),
                                    QStringLiteral("FILE"));
    parser.addOption(config);
    parser.process(app);

    const QString settingsFile =
        parser.isSet(config) ? parser.value(config) : DefaultSettingsFile();
    const BoardSettings settings = LoadSettings(settingsFile);
    platform::InstallLog(settings.logFile);
    qCInfo(lcBoard).noquote() << "viscboard" << QCoreApplication::applicationVersion()
                              << "settings" << settingsFile;

    auto sound = platform::MakeSystemSound();
    platform::QtWindowPlacement placement;
    platform::QtEventPump events;
    auto files = platform::MakeStdFileService();
    SteadyClock clock;
    platform::QtMessages messages;

    frm_Visc board({*sound, placement, messages, *files, events, clock}, settings,
                   BoardPictures::FromResources());
    QObject::connect(&board, &frm_Visc::unloaded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    board.show();
    return app.exec();
}

} // namespace board
