#pragma once

#include "Backend.h"

#include <Messages.h>

#include <memory>
#include <string>
#include <vector>

namespace db {

class Waiter;

// Seconds that an open may wait for the server, unless the settings say otherwise.
inline constexpr int DefaultLoginTimeoutSeconds = 5;
// Seconds that a command may run, unless the settings say otherwise.
inline constexpr int DefaultCommandTimeoutSeconds = 30;

struct SessionOptions {
    // Both go to the driver; together they are the deadline of every command, also where a
    // driver ignores them. Both 0: the drivers' own, and no deadline of ours.
    int loginTimeoutSeconds = DefaultLoginTimeoutSeconds;
    int commandTimeoutSeconds = DefaultCommandTimeoutSeconds;
};

// Everything a command needs besides its text and the connection string: the timeouts, where
// the database's error list is shown, how the caller waits, and the backends that reach a lab
// database. The application builds one at start and hands it to the pass, the sign-in and the
// tools; nothing else holds any of it.
class Session {
  public:
    explicit Session(SessionOptions options = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const SessionOptions& Options() const { return options_; }
    void SetOptions(const SessionOptions& options) { options_ = options; }

    // Backends are asked in the order they were registered.
    void Register(std::shared_ptr<Backend> backend);
    void ClearBackends();
    // The first registered backend that accepts the connection string; raises CommandError
    // (not sent) when none does.
    std::shared_ptr<Backend> BackendFor(const std::string& connect) const;

    // Where the error list is shown: a message box on the board, standard error in a tool, a
    // recorder in tests. Without one the list goes to the log only.
    void SetReporter(platform::Messages* reporter) { reporter_ = reporter; }
    platform::Messages* Reporter() const { return reporter_; }

    // How a caller waits for its command; without one, the calling thread blocks.
    void SetWaiter(Waiter* waiter) { waiter_ = waiter; }
    Waiter& GetWaiter() const;

  private:
    SessionOptions options_;
    std::vector<std::shared_ptr<Backend>> backends_;
    platform::Messages* reporter_ = nullptr;
    Waiter* waiter_ = nullptr;
};

} // namespace db
