#pragma once

#include "Command.h"
#include "RowSet.h"

#include <string>

namespace db {

inline constexpr const char* EmbeddedPrefix = "sqlite:";

bool IsEmbedded(const std::string& connect);

// Runs a procedure call on the embedded lab database at the path of the connection string.
RowSet RunEmbedded(const std::string& connect, const Command& command);

} // namespace db
