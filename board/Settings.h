#pragma once

#include <LabDb.h>
#include <Session.h>

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace board {

// The board's connection string, as the lab's ODBC data source expects it. It is a setting
// with this default; it is never shown or logged without masking its password.
inline constexpr const char* DefaultConnect =
    "DSN=HALDOVEX_LABDB_ODBC;UID=haldovex;PWD=qp5178mz;QuotedID=No";
inline constexpr const char* DefaultShareHost = "ANALYSER";

struct BoardSettings {
    QString connectString = QString::fromLatin1(DefaultConnect);
    int loginTimeoutSeconds = db::DefaultLoginTimeoutSeconds;
    int commandTimeoutSeconds = db::DefaultCommandTimeoutSeconds;
    // Idle ODBC connections are kept and reused; off, every command connects anew.
    bool reuseConnections = true;
    // The lab's server has the imports that take a line's identity (docs/import-once.sql).
    bool lineIdentity = false;
    // How long the embedded lab database keeps a line's identity, in days; 0: for ever.
    int lineIdentityDays = labdb::DefaultLineIdDays;
    // The analyser's computer; its share "viscs" holds the results and work files.
    QString shareHost = QString::fromLatin1(DefaultShareHost);
    // Where the share is reached; empty means the host's share itself.
    QString shareFolder;
    // A results file its writer holds (or never lets rest) this long is read where it is,
    // whole lines only, until the writer lets go; 0: it waits for the writer.
    int heldFileSeconds = 3;
    QString logFile;
    // The log is renamed and started afresh at this size; so many old ones are kept.
    int logMaxKB = 10240;
    int logFiles = 5;
    // The recent results; empty keeps them in memory alone.
    QString historyFile;
    // How long a ticked board may see no result before it says so; 0: never.
    int quietMinutes = 60;
    // How long a health other than all well lasts before the system's log is told; 0: at once.
    int reportAfterSeconds = 60;
    // The import statuses other than DONE that are routine for the lab (the first determination
    // of a pair, say): a result answered with any other is shown red until acknowledged.
    QStringList quietStatuses = {QString::fromLatin1(labdb::RoutineStatus)};

    // Values in the file that could not be used, each with its key and the value used instead.
    std::vector<std::string> valueProblems;
    // Each key that is set, and where its value came from ("settings file PATH", or the
    // registry's key); every other key keeps its default.
    std::vector<std::pair<std::string, std::string>> sources;

    QString ShareFolder() const;
    QString ResultsFile() const;
    QString WorkFile() const;
    // Held by the board that imports from the share, so that a second board stays idle.
    QString ClaimFile() const;
    // Whether imports carry each line's identity: the embedded lab database always takes it.
    bool ImportsWithLineIdentity() const;
};

// The board's status file and the lock it holds while it runs, in the state folder.
QString StatusFile();
QString StatusLockFile();

// The default settings file in the user's config folder.
QString DefaultSettingsFile();
// The computer's settings file, for every user: a key the user's file does not set is read
// there (%PROGRAMDATA%\viscboard\viscboard.ini; /etc/xdg/viscboard/viscboard.ini, or under the
// first folder of $XDG_CONFIG_DIRS).
QString MachineSettingsFile();
// "~" or "~/..." as the user's home folder; any other path as it is.
QString HomePath(const QString& path);

// Whether a status the import answered (not DONE) is one the lab counts as routine.
bool QuietStatus(const QStringList& quiet, const std::string& status);

// Every key LoadSettings reads, "Section/Key".
const QStringList& SettingKeys();

// Reads the settings file; a key it does not set is read in the computer's file, and keeps its
// default where that does not set it either.
BoardSettings LoadSettings(const QString& file, const QString& machineFile = MachineSettingsFile());

} // namespace board
