#pragma once

#include "Backend.h"
#include "Command.h"
#include "RowSet.h"
#include "Session.h"

#include <Messages.h>

#include <cstdint>
#include <string>
#include <vector>

// The system's only road to the laboratory database: every command runs on a connection of
// its own, opened with strConnect, through the registered backend that serves it.
namespace dbModule {

using ErrorEntry = db::ErrorEntry;

// The connection string for every command; empty at start, set by the board's load step.
extern std::string strConnect;

std::string FallbackConnect();

// Runs the command on a worker thread, through the session's backend for strConnect, and
// returns its rows, never a null reference; the caller waits through the session's waiter
// until the deadline its timeouts make. The database's error list is shown through the
// session's reporter when bShowErrors is true. A database that cannot be reached, a command it
// rejects, and one it does not answer within the deadline raise db::CommandError, which says
// what became of the command.
db::RowSet ExecuteSQL(db::Session& session, const db::Command& sSQL, bool bShowErrors);

// Builds the message from the entries (those numbered 0 are skipped), shows it through the
// reporter when asked to, and returns the number of entries reported.
std::int16_t ReportErrors(const std::vector<ErrorEntry>& errors, bool bShowErrors,
                          platform::Messages* reporter);

// The text ReportErrors shows for the entries.
std::string ErrorReportText(const std::vector<ErrorEntry>& errors);

} // namespace dbModule
