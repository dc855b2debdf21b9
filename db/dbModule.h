#pragma once

#include "Backend.h"
#include "Command.h"
#include "RowSet.h"

#include <Messages.h>

#include <cstdint>
#include <string>
#include <vector>

// The system's only road to the laboratory database: every command runs on a connection of
// its own, opened with strConnect, through the registered backend that serves it.
namespace dbModule {

using ErrorEntry = db::ErrorEntry;

// Seconds that an open may wait for the server, unless the settings say otherwise.
inline constexpr int DefaultLoginTimeoutSeconds = 5;
// Seconds that a command may run, unless the settings say otherwise.
inline constexpr int DefaultCommandTimeoutSeconds = 30;

// The connection string for every command; empty at start, set by the board's load step.
extern std::string strConnect;
// Seconds that an open may wait for the server, and that a command may run. Both go to the
// driver; together they are the deadline of every command, also where a driver ignores them.
extern int LoginTimeoutSeconds;
extern int CommandTimeoutSeconds;

std::string FallbackConnect();

// Runs the command on a worker thread and returns its rows, never a null reference; the
// caller waits through the installed waiter. The database's error list is shown through the
// installed reporter when bShowErrors is true. A database that cannot be reached, a command it
// rejects, and one it does not answer within the deadline raise platform::Error.
db::RowSet ExecuteSQL(const db::Command& sSQL, bool bShowErrors);

// Builds the message from the entries (those numbered 0 are skipped), shows it when asked to,
// and returns the number of entries reported.
std::int16_t ReportErrors(const std::vector<ErrorEntry>& errors, bool bShowErrors);

// The text ReportErrors shows for the entries.
std::string ErrorReportText(const std::vector<ErrorEntry>& errors);

// Where the error list is shown: a message box on the board, standard error in a tool, a
// recorder in tests. Without one the list goes to the log only.
void SetReporter(platform::Messages* reporter);

} // namespace dbModule
