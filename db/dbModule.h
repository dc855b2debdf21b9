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
// its own, opened with the session's strConnect, through the registered backend that serves it.
namespace dbModule {

using ErrorEntry = db::ErrorEntry;

std::string FallbackConnect();

// Runs the command on the calling thread, through the session's backend for its strConnect,
// and returns its rows, never a null reference; a watchdog gives it up at the deadline its
// timeouts make. The database's error list is shown through the session's reporter when
// bShowErrors is true. A database that cannot be reached, a command it rejects, and one it
// does not answer within the deadline raise db::CommandError, which says what became of the
// command. Never call it on the window's thread.
db::RowSet ExecuteSQL(db::Session& session, const db::Command& sSQL, bool bShowErrors);

// Builds the message from the entries (those numbered 0 are skipped), shows it through the
// reporter when asked to (without waiting), and returns the number of entries reported.
std::int16_t ReportErrors(const std::vector<ErrorEntry>& errors, bool bShowErrors,
                          platform::Messages* reporter);

// The text ReportErrors shows for the entries.
std::string ErrorReportText(const std::vector<ErrorEntry>& errors);

} // namespace dbModule
