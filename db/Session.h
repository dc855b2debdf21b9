#pragma once

#include "Backend.h"

#include <Messages.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace db {

// Seconds that an open may wait for the server, unless the settings say otherwise.
inline constexpr int DefaultLoginTimeoutSeconds = 5;
// Seconds that a command may run, unless the settings say otherwise.
inline constexpr int DefaultCommandTimeoutSeconds = 30;

struct SessionOptions {
    // Both go to the driver. A command's deadline is their sum, also where a driver ignores
    // them; a command timeout of 0 means no limit: the command runs as long as it takes.
    int loginTimeoutSeconds = DefaultLoginTimeoutSeconds;
    int commandTimeoutSeconds = DefaultCommandTimeoutSeconds;
    // The seconds a command may take in all; 0: no deadline.
    int DeadlineSeconds() const {
        return commandTimeoutSeconds > 0
                   ? (loginTimeoutSeconds > 0 ? loginTimeoutSeconds : 0) + commandTimeoutSeconds
                   : 0;
    }
};

// Everything a command needs besides its text: the connection string, the timeouts, where the
// database's error list is shown, and the backends that reach a lab database. The application
// builds one at start and hands it to the importer, the sign-in and the tools; nothing else
// holds any of it. Commands run on the thread that asks, so it is set up before the board's
// threads start and only read after.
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

    // Commands given up at their deadline whose driver has not returned yet.
    int Overdue() const { return overdue_.load(); }
    std::atomic<int>& OverdueCount() { return overdue_; }

    // The connection string of every command; empty: the fallback.
    std::string strConnect;

  private:
    SessionOptions options_;
    std::vector<std::shared_ptr<Backend>> backends_;
    platform::Messages* reporter_ = nullptr;
    std::atomic<int> overdue_{0};
};

} // namespace db
