#pragma once

#include "Backend.h"

#include <atomic>
#include <chrono>
#include <memory>

// Commands run on the thread that asks for them, as plain calls. A watchdog thread gives a
// command up at its deadline: nothing more of it starts, and the step under way is stopped
// through the driver (a cancel, an interrupt), so that the caller gets its error in time.
namespace db {

using Deadline = std::chrono::steady_clock::time_point;

// Runs the command on this thread. Past the target's deadline the caller gets CommandError
// ("The database did not answer within N s ..."), in doubt when the command had been sent.
// overdue counts the commands given up whose driver has not returned yet: a driver that
// ignores its cancel keeps only its caller waiting, and whoever watches the count can say so.
Answer RunWithDeadline(Backend& backend, const Target& target, const Command& command, int seconds,
                       std::atomic<int>& overdue);

} // namespace db
