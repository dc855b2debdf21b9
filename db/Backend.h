#pragma once

#include "Command.h"
#include "Outcome.h"
#include "RowSet.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {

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
    // When the caller stops waiting: nothing of the command may start after it.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // Whole seconds left before the deadline, at least 1; 0 when there is no deadline.
    int SecondsLeft() const;
    // What the driver is given for a statement: the command timeout, or the seconds left if
    // fewer; 0 (none) only when there is neither.
    int QueryTimeoutSeconds() const;
};

// A way of reaching a lab database. A backend that cannot reach the database, or whose
// database rejects the command, raises CommandError with what became of the command.
class Backend {
  public:
    virtual ~Backend() = default;
    // Whether this backend serves the connection string.
    virtual bool Accepts(const std::string& connect) const = 0;
    // Speaks to the database only inside steps begun on the interrupt, so that a command given
    // up by its caller stops where it is and nothing more of it is sent.
    virtual Answer Run(const Target& target, const Command& command, Interrupt& interrupt) = 0;
    // What is wrong with this computer's setup for the connection string (a data source, a
    // driver or a database file that is not there), found without connecting; nothing when
    // nothing is known to be wrong.
    virtual std::optional<std::string> SetupProblem(const std::string& connect) const {
        (void)connect;
        return std::nullopt;
    }
    // Connects as a command would, within the login timeout, and names the procedures the
    // database lets this user see and run (BareProcedureName); nothing when this backend cannot
    // tell. Raises CommandError when the database cannot be reached.
    virtual std::optional<std::vector<std::string>> Procedures(const Target& target) {
        (void)target;
        return std::nullopt;
    }
};

} // namespace db
