#include "Settings.h"

#include "RecentResults.h"

#include <EmbeddedBackend.h>
#include <dbModule.h>

#include <Log.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <memory>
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

QString StatusFile() {
    return QDir(StateFolder()).filePath(QStringLiteral("status.txt"));
}

QString StatusLockFile() {
    return QDir(StateFolder()).filePath(QStringLiteral("board.lock"));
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

QString MachineSettingsFile() {
#ifdef _WIN32
    // %PROGRAMDATA%\viscboard: one file for every user of the computer.
    return QDir::fromNativeSeparators(
               qEnvironmentVariable("PROGRAMDATA", QStringLiteral("C:/ProgramData"))) +
           QStringLiteral("/viscboard/viscboard.ini");
#else
    // The first of $XDG_CONFIG_DIRS, else /etc/xdg
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    const QString first = dirs.split(u':', Qt::SkipEmptyParts).value(0, QStringLiteral("/etc/xdg"));
    return first + QStringLiteral("/viscboard/viscboard.ini");
#endif
}

QString HomePath(const QString& path) {
    if (path == u'~') return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        return QDir::homePath() + path.mid(1);
    return path;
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

bool QuietStatus(const QStringList& quiet, const std::string& status) {
    // Compared as the board compares DONE: exactly, the answer trimmed.
    return quiet.contains(QString::fromStdString(status), Qt::CaseSensitive);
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
        QStringLiteral("Health/ReportAfterSeconds"),
        QStringLiteral("Import/QuietStatuses"),
        QStringLiteral("History/File"),
    };
    return keys;
}

namespace {

// Where each key is looked up, first to last: the user's file, the computer's file and, on
// Windows, the computer's values in the registry (HKLM\Software\viscboard, where an MSI puts
// what it was given); a key in none keeps its default.
class Layers {
  public:
    explicit Layers(const QStringList& files) : files_(files) {
        for (const QString& f : files)
            ini_.push_back(std::make_unique<QSettings>(f, QSettings::IniFormat));
#ifdef _WIN32
        ini_.push_back(std::make_unique<QSettings>(
            QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\viscboard"), QSettings::NativeFormat));
#endif
    }
    // A value and where it came from: the file's path, or the registry's key.
    struct Found {
        QString value;
        std::string from;
    };
    // The value as Qt reads it; raw: as written (connection strings, Windows paths).
    std::optional<QString> Text(const char* key, bool raw = false) const {
        const auto found = Find(key, raw);
        return found ? std::optional<QString>(found->value) : std::nullopt;
    }
    std::optional<Found> Find(const char* key, bool raw = false) const {
        const QString name = QString::fromLatin1(key);
        const QString section = name.section(u'/', 0, 0);
        const QString item = name.section(u'/', 1);
        for (std::size_t i = 0; i < ini_.size(); ++i) {
            const bool isFile = i < static_cast<std::size_t>(files_.size());
            const std::string from =
                isFile
                    ? "settings file " +
                          QDir::toNativeSeparators(files_[static_cast<qsizetype>(i)]).toStdString()
                    : std::string("registry HKEY_LOCAL_MACHINE\\Software\\viscboard");
            if (raw && isFile)
                if (auto written = RawValue(files_[static_cast<qsizetype>(i)], section, item))
                    return Keep(key, Found{*written, from});
            if (!ini_[i]->contains(name)) continue;
            const QString value = ini_[i]->value(name).toString();
            // An installer writes every value it may be given: one left empty sets nothing.
            if (value.isEmpty() && !isFile) continue;
            return Keep(key, Found{value, from});
        }
        return std::nullopt;
    }
    // Where each key that is set came from, in the order read.
    const std::vector<std::pair<std::string, std::string>>& Sources() const {
        return sources_;
    }

  private:
    Found Keep(const char* key, Found found) const {
        sources_.emplace_back(key, found.from);
        return found;
    }

    QStringList files_;
    std::vector<std::unique_ptr<QSettings>> ini_;
    mutable std::vector<std::pair<std::string, std::string>> sources_;
};

// Reads a whole number within its range; anything else is noted, and the default is used.
int Number(const Layers& ini, const char* key, int fallback, int min, int max, const char* unit,
           std::vector<std::string>& problems) {
    const auto found = ini.Find(key);
    if (!found) return fallback;
    const QString text = found->value.trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= min && value <= max) return value;
    problems.push_back(std::string(key) + ": \"" + text.toStdString() +
                       "\" is not a whole number of " + unit + " from " + std::to_string(min) +
                       " to " + std::to_string(max) + "; " + std::to_string(fallback) +
                       " is used (" + found->from + ")");
    return fallback;
}

bool Flag(const Layers& ini, const char* key, bool fallback, std::vector<std::string>& problems) {
    const auto found = ini.Find(key);
    if (!found) return fallback;
    const QString text = found->value.trimmed().toLower();
    for (const char* yes : {"true", "1", "yes", "on"})
        if (text == QLatin1String(yes)) return true;
    for (const char* no : {"false", "0", "no", "off"})
        if (text == QLatin1String(no)) return false;
    problems.push_back(std::string(key) + ": \"" + found->value.toStdString() +
                       "\" is neither true nor false; " + (fallback ? "true" : "false") +
                       " is used (" + found->from + ")");
    return fallback;
}

} // namespace

BoardSettings LoadSettings(const QString& file, const QString& machineFile) {
    BoardSettings s;
    const Layers ini(machineFile.isEmpty() || machineFile == file ? QStringList{file}
                                                                  : QStringList{file, machineFile});
    std::vector<std::string>& bad = s.valueProblems;
    // Paths as written: Qt's INI reader would take the backslashes of a Windows path
    // (Z:\tmp\share) for escapes. "~" at the start is the user's home folder.
    const auto path = [&](const char* key, const QString& fallback) {
        return HomePath(ini.Text(key, true).value_or(fallback));
    };
    if (const auto connect = ini.Find("Database/ConnectString", true)) {
        s.connectString = connect->value;
        // Settled here, once: every command of the board's threads reads it as it is now.
        if (s.connectString.trimmed().isEmpty()) {
            s.connectString = QString::fromStdString(dbModule::FallbackConnect());
            bad.push_back("Database/ConnectString: empty; the board uses the built-in fallback \"" +
                          dbModule::FallbackConnect() + "\" (" + connect->from + ")");
        }
    }
    s.loginTimeoutSeconds =
        Number(ini, "Database/LoginTimeoutSeconds", s.loginTimeoutSeconds, 0, 3600, "seconds", bad);
    s.commandTimeoutSeconds = Number(ini, "Database/CommandTimeoutSeconds", s.commandTimeoutSeconds,
                                     0, 86400, "seconds", bad);
    s.reuseConnections = Flag(ini, "Database/ReuseConnections", s.reuseConnections, bad);
    s.lineIdentity = Flag(ini, "Database/LineIdentity", s.lineIdentity, bad);
    s.lineIdentityDays =
        Number(ini, "Database/LineIdentityDays", s.lineIdentityDays, 0, 36500, "days", bad);
    s.shareHost = ini.Text("Share/Host").value_or(s.shareHost);
    s.shareFolder = path("Share/Folder", s.shareFolder);
    s.heldFileSeconds =
        Number(ini, "Share/HeldFileSeconds", s.heldFileSeconds, 0, 3600, "seconds", bad);
    s.quietMinutes = Number(ini, "Health/QuietMinutes", s.quietMinutes, 0, 100000, "minutes", bad);
    s.reportAfterSeconds =
        Number(ini, "Health/ReportAfterSeconds", s.reportAfterSeconds, 0, 86400, "seconds", bad);
    // As written: Qt's reader would make a list of a value with commas.
    if (const auto quiet = ini.Text("Import/QuietStatuses", true)) {
        s.quietStatuses.clear();
        for (const QString& status : quiet->split(u',', Qt::SkipEmptyParts))
            if (!status.trimmed().isEmpty()) s.quietStatuses << status.trimmed();
    }
    s.logMaxKB = Number(ini, "Log/MaxSizeKB", s.logMaxKB, 16, 1024 * 1024, "kilobytes", bad);
    s.logFiles = Number(ini, "Log/Files", s.logFiles, 0, 100, "files", bad);
    s.historyFile = path("History/File", DefaultHistoryFile());
    s.logFile = path("Log/File", platform::DefaultLogFile());
    s.sources = ini.Sources();
    return s;
}

} // namespace board
