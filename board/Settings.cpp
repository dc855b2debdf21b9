#include "Settings.h"

#include <Log.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace board {

QString BoardSettings::ShareFolder() const {
    if (!shareFolder.isEmpty()) return shareFolder;
#ifdef _WIN32
    return QStringLiteral("\\\\") + shareHost + QStringLiteral("\\viscs");
#else
    // On Linux the analyser's share is mounted, by convention under /mnt/HOST/viscs.
    return QStringLiteral("/mnt/") + shareHost + QStringLiteral("/viscs");
#endif
}

QString BoardSettings::ResultsFile() const {
    return QDir(ShareFolder()).filePath(QStringLiteral("viscosities.txt"));
}

QString BoardSettings::WorkFile() const {
    return QDir(ShareFolder()).filePath(QStringLiteral("viscosities.tmp"));
}

QString DefaultSettingsFile() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/viscboard/viscboard.ini");
}

BoardSettings LoadSettings(const QString& file) {
    BoardSettings s;
    QSettings ini(file, QSettings::IniFormat);
    s.connectString =
        ini.value(QStringLiteral("Database/ConnectString"), s.connectString).toString();
    s.loginTimeoutSeconds =
        ini.value(QStringLiteral("Database/LoginTimeoutSeconds"), s.loginTimeoutSeconds).toInt();
    s.shareHost = ini.value(QStringLiteral("Share/Host"), s.shareHost).toString();
    s.shareFolder = ini.value(QStringLiteral("Share/Folder"), s.shareFolder).toString();
    s.logFile = ini.value(QStringLiteral("Log/File"), platform::DefaultLogFile()).toString();
    return s;
}

} // namespace board
