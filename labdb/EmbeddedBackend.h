#pragma once

#include "LabDb.h"

#include <Backend.h>

#include <memory>
#include <string>

namespace labdb {

// Connection strings "sqlite:PATH" name an embedded lab database file.
inline constexpr const char* EmbeddedPrefix = "sqlite:";

// Answers the lab's four procedures from the embedded lab database, as the lab's server does;
// line identities older than lineIdDays are dropped when a database is opened (0: never).
std::shared_ptr<db::Backend> MakeEmbeddedBackend(int lineIdDays = DefaultLineIdDays);

} // namespace labdb
