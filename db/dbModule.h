#pragma once

#include "Command.h"
#include "RowSet.h"

#include <Messages.h>

#include <cstdint>
#include <string>
#include <vector>

// The system's only road to the laboratory database: every command runs on a connection of
// its own, opened with strConnect. A connection string "sqlite:PATH" selects the embedded lab
// database; any other goes to the ODBC driver manager unchanged.
namespace dbModule {

// The connection string for every command; empty at start, set by the board's load step.
extern std::string strConnect;
// Seconds that an ODBC open may wait for the server.
extern int LoginTimeoutSeconds;

// One entry of a connection's error list.
struct ErrorEntry {
    std::int32_t Number = 0;
    std::string Description;
};

std::string FallbackConnect();

// Runs the command and returns its rows, never a null reference. The database's error list
// is shown in one message box when bShowErrors is true. A database that cannot be reached or
// a command it rejects raises platform::Error (an OdbcError over ODBC).
db::RowSet ExecuteSQL(const db::Command& sSQL, bool bShowErrors);

// Builds the message from the entries (those numbered 0 are skipped), shows it when asked to,
// and returns the number of entries reported.
std::int16_t ReportErrors(const std::vector<ErrorEntry>& errors, bool bShowErrors);

// The text ReportErrors shows for the entries.
std::string ErrorReportText(const std::vector<ErrorEntry>& errors);

// Where the error list is shown; the default shows a Qt message box.
void SetMessages(platform::Messages* messages);

// Maps ODBC diagnostic records to error-list entries: informational records (SQLSTATE class
// 00 or 01) get the number 0; others their native number, or -1 where the driver gives none.
std::vector<ErrorEntry> ErrorEntries(const std::vector<platform::odbc::DiagRecord>& records);

} // namespace dbModule
