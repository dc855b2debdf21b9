#pragma once

#include <Backend.h>

#include <memory>
#include <string>

namespace labdb {

// Connection strings "sqlite:PATH" name an embedded lab database file.
inline constexpr const char* EmbeddedPrefix = "sqlite:";

// Answers the lab's four procedures from the embedded lab database, as the lab's server does.
std::shared_ptr<db::Backend> MakeEmbeddedBackend();

} // namespace labdb
