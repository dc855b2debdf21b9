#pragma once

#include "Backend.h"

#include <Odbc.h>

#include <chrono>

namespace db {

struct OdbcOptions {
    // Idle connections are kept per connection string and reused; off, every command opens a
    // connection of its own and closes it.
    bool reuseConnections = true;
    // A connection idle longer than this is closed instead of reused.
    std::chrono::seconds idleLimit{60};
    // One idle longer than this answers "SELECT 1" before it is reused, so that a command is
    // not sent on a connection that died meanwhile (a server restart between passes).
    std::chrono::milliseconds checkAfter{500};
};

// The ODBC driver manager's road. It accepts every connection string, so it is registered
// after the backends that recognise their own. Every call still has a connection to itself
// for its whole length, and its own error list and rows.
std::shared_ptr<Backend> MakeOdbcBackend(OdbcOptions options = {});

// Maps ODBC diagnostic records to error-list entries: informational records (SQLSTATE class
// 00 or 01) get the number 0; others their native number, or -1 where the driver gives none.
std::vector<ErrorEntry> ErrorEntries(const std::vector<platform::odbc::DiagRecord>& records);

} // namespace db
