#include "Settings.h"

#include "RecentResults.h"

#include <EmbeddedBackend.h>

#include <Log.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <optional>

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

namespace {

// A file of the share as the user writes paths (\\ANALYSER\viscs\... on Windows): they appear
// in messages and the log.
QString ShareFile(const QString& folder, const char* name) {
    return QDir::toNativeSeparators(QDir(folder).filePath(QString::fromLatin1(name)));
}

} // namespace

QString BoardSettings::ResultsFile() const {
    return ShareFile(ShareFolder(), "viscosities.txt");
}

QString BoardSettings::WorkFile() const {
    return ShareFile(ShareFolder(), "viscosities.tmp");
}

QString BoardSettings::ClaimFile() const {
    return ShareFile(ShareFolder(), "viscboard.lock");
}

QString DefaultSettingsFile() {
#ifdef _WIN32
    // %APPDATA%\viscboard: the settings roam with the operator's profile.
    return QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA")) +
           QStringLiteral("/viscboard/viscboard.ini");
#else
    // $XDG_CONFIG_HOME, else ~/.config
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/viscboard/viscboard.ini");
#endif
}

namespace {

// Qt's INI reader ends an unquoted value at ';' (a comment to it) and reads '\' as an escape,
// but ODBC connection strings are written with ';' between their pairs, and Windows paths with
// '\': such values are taken as written, up to the line's end. A quoted value is left to Qt,
// which reads it whole.
std::optional<QString> RawValue(const QString& file, const QString& section, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QString current;
    std::optional<QString> found;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || current.compare(section, Qt::CaseInsensitive) != 0) continue;
        if (line.left(eq).trimmed() != key) continue;
        const QString value = line.mid(eq + 1).trimmed();
        found = value.startsWith(u'"') ? std::nullopt : std::optional<QString>(value);
    }
    return found;
}

} // namespace

bool BoardSettings::ImportsWithLineIdentity() const {
    return lineIdentity || connectString.startsWith(QLatin1String(labdb::EmbeddedPrefix));
}

const QStringList& SettingKeys() {
    static const QStringList keys = {
        QStringLiteral("Database/ConnectString"),
        QStringLiteral("Database/LoginTimeoutSeconds"),
        QStringLiteral("Database/CommandTimeoutSeconds"),
        QStringLiteral("Database/ReuseConnections"),
        QStringLiteral("Database/LineIdentity"),
        QStringLiteral("Database/LineIdentityDays"),
        QStringLiteral("Share/Host"),
        QStringLiteral("Share/Folder"),
        QStringLiteral("Share/HeldFileSeconds"),
        QStringLiteral("Log/File"),
        QStringLiteral("Log/MaxSizeKB"),
        QStringLiteral("Log/Files"),
        QStringLiteral("Health/QuietMinutes"),
        QStringLiteral("History/File"),
    };
    return keys;
}

namespace {

// Reads a whole number within its range; anything else is noted, and the default is used.
int Number(const QSettings& ini, const char* key, int fallback, int min, int max, const char* unit,
           std::vector<std::string>& problems) {
    const QString name = QString::fromLatin1(key);
    if (!ini.contains(name)) return fallback;
    const QString text = ini.value(name).toString().trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= min && value <= max) return value;
    problems.push_back(std::string(key) + ": \"" + text.toStdString() +
                       "\" is not a whole number of " + unit + " from " + std::to_string(min) +
                       " to " + std::to_string(max) + "; " + std::to_string(fallback) + " is used");
    return fallback;
}

bool Flag(const QSettings& ini, const char* key, bool fallback,
          std::vector<std::string>& problems) {
    const QString name = QString::fromLatin1(key);
    if (!ini.contains(name)) return fallback;
    const QString text = ini.value(name).toString().trimmed().toLower();
    for (const char* yes : {"true", "1", "yes", "on"})
        if (text == QLatin1String(yes)) return true;
    for (const char* no : {"false", "0", "no", "off"})
        if (text == QLatin1String(no)) return false;
    problems.push_back(std::string(key) + ": \"" + ini.value(name).toString().toStdString() +
                       "\" is neither true nor false; " + (fallback ? "true" : "false") +
                       " is used");
    return fallback;
}

} // namespace

BoardSettings LoadSettings(const QString& file) {
    BoardSettings s;
    QSettings ini(file, QSettings::IniFormat);
    std::vector<std::string>& bad = s.valueProblems;
    // Paths as written: Qt's INI reader would take the backslashes of a Windows path
    // (Z:\tmp\share) for escapes.
    const auto path = [&](const char* section, const char* key, const QString& fallback) {
        return RawValue(file, QString::fromLatin1(section), QString::fromLatin1(key))
            .value_or(
                ini.value(QString::fromLatin1(section) + u'/' + QString::fromLatin1(key), fallback)
                    .toString());
    };
    s.connectString =
        RawValue(file, QStringLiteral("Database"), QStringLiteral("ConnectString"))
            .value_or(
                ini.value(QStringLiteral("Database/ConnectString"), s.connectString).toString());
    s.loginTimeoutSeconds =
        Number(ini, "Database/LoginTimeoutSeconds", s.loginTimeoutSeconds, 0, 3600, "seconds", bad);
    s.commandTimeoutSeconds = Number(ini, "Database/CommandTimeoutSeconds", s.commandTimeoutSeconds,
                                     0, 86400, "seconds", bad);
    s.reuseConnections = Flag(ini, "Database/ReuseConnections", s.reuseConnections, bad);
    s.lineIdentity = Flag(ini, "Database/LineIdentity", s.lineIdentity, bad);
    s.lineIdentityDays =
        Number(ini, "Database/LineIdentityDays", s.lineIdentityDays, 0, 36500, "days", bad);
    s.shareHost = ini.value(QStringLiteral("Share/Host"), s.shareHost).toString();
    s.shareFolder = path("Share", "Folder", s.shareFolder);
    s.heldFileSeconds =
        Number(ini, "Share/HeldFileSeconds", s.heldFileSeconds, 0, 3600, "seconds", bad);
    s.quietMinutes = Number(ini, "Health/QuietMinutes", s.quietMinutes, 0, 100000, "minutes", bad);
    s.logMaxKB = Number(ini, "Log/MaxSizeKB", s.logMaxKB, 16, 1024 * 1024, "kilobytes", bad);
    s.logFiles = Number(ini, "Log/Files", s.logFiles, 0, 100, "files", bad);
    s.historyFile = path("History", "File", DefaultHistoryFile());
    s.logFile = path("Log", "File", platform::DefaultLogFile());
    return s;
}

} // namespace board
