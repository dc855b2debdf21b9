#pragma once

#include "Settings.h"

#include <Session.h>

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace board {

// What the board checks before it shows itself, so that a wrong setting is told plainly at
// start and not found later as a puzzling error.
struct StartupFinding {
    enum class Kind {
        SettingsFile, // the given settings file cannot be used: the board does not start
        UnknownKey,   // a key the board does not know: ignored
        Share,        // the share folder cannot be used
        Database,     // the lab database cannot be reached as set
        Log,          // the log file cannot be written
        Value,        // a value that cannot be used: the default is used instead
    };
    Kind kind;
    std::string message;
};

// The settings file as the board found it.
struct SettingsSource {
    QString file;
    bool given = false; // named with --config
};

// Problems of the settings file itself: missing, a folder, unreadable, not text.
std::vector<StartupFinding> CheckSettingsFile(const SettingsSource& source);
// Keys in the file that the board does not read.
std::vector<StartupFinding> CheckKeys(const SettingsSource& source);
// Values the settings file holds that cannot be used, each with its key, the value and the
// value used instead.
std::vector<StartupFinding> CheckValues(const SettingsSource& source,
                                        const BoardSettings& settings);
// The share folder, and the database as the settings name it, asked of the backend that serves
// its connection string.
std::vector<StartupFinding> CheckTargets(const SettingsSource& source,
                                         const BoardSettings& settings,
                                         const db::Session& database);

// The keys of the user's file and of the computer's (MachineSettingsFile), then the values.
std::vector<StartupFinding> CheckSettings(const SettingsSource& source,
                                          const BoardSettings& settings);
// The lab database's backends, as the settings describe them: the embedded lab database serves
// "sqlite:" strings, every other goes to ODBC.
void RegisterLabBackends(db::Session& session, const BoardSettings& settings);
// Why the board cannot append to the file (its folder made where missing); nothing when it
// can. The file is left as it was found.
std::optional<std::string> AppendProblem(const QString& file);
// The history file cannot be written (its folder made where missing): the recent results are
// then kept in memory alone.
std::optional<StartupFinding> HistoryFinding(const SettingsSource& source,
                                             const QString& historyFile);
// The log file named in the settings cannot be written, for the reason given.
StartupFinding LogFinding(const SettingsSource& source, const QString& logFile,
                          const std::string& problem);

// What is wrong with the share folder, as the end of a sentence that begins with its name
// ("does not exist or is not mounted", on Windows "cannot be reached"); nothing when the board can
// use it.
std::optional<std::string> ShareFolderProblem(const QString& folder);

// The findings' messages, one paragraph each.
std::string JoinedMessages(const std::vector<StartupFinding>& findings);

// The exit code when a finding stops the board; 0 when it may start.
int ExitCodeFor(const std::vector<StartupFinding>& findings);

} // namespace board
