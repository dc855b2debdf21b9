#pragma once

#include "Backend.h"

#include <Odbc.h>

namespace db {

// The ODBC driver manager's road. It accepts every connection string, so it is registered
// after the backends that recognise their own.
std::shared_ptr<Backend> MakeOdbcBackend();

// Maps ODBC diagnostic records to error-list entries: informational records (SQLSTATE class
// 00 or 01) get the number 0; others their native number, or -1 where the driver gives none.
std::vector<ErrorEntry> ErrorEntries(const std::vector<platform::odbc::DiagRecord>& records);

} // namespace db
