#pragma once

#include "Command.h"
#include "RowSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace db {

// One entry of a connection's error list: number 0 for an informational record.
struct ErrorEntry {
    std::int32_t Number = 0;
    std::string Description;
};

// What a database answered to one command: its rows and its error list.
struct Answer {
    RowSet rows;
    std::vector<ErrorEntry> errors;
};

// Where and how a command is sent.
struct Target {
    std::string connect;
    int loginTimeoutSeconds = 0;
    int commandTimeoutSeconds = 0;
};

// A way of reaching a lab database. A backend that cannot reach the database, or whose
// database rejects the command, raises platform::Error.
class Backend {
  public:
    virtual ~Backend() = default;
    // Whether this backend serves the connection string.
    virtual bool Accepts(const std::string& connect) const = 0;
    virtual Answer Run(const Target& target, const Command& command) = 0;
};

// The backends the process knows, asked in the order they were registered; the application,
// the tools and the tests register theirs at start.
void RegisterBackend(std::shared_ptr<Backend> backend);
void ClearBackends();
// The first registered backend that accepts the connection string; raises platform::Error
// when none does.
std::shared_ptr<Backend> BackendFor(const std::string& connect);

} // namespace db
