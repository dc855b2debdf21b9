#pragma once

#include <Error.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace db {

// One entry of a connection's error list: number 0 for an informational record.
struct ErrorEntry {
    std::int32_t Number = 0;
    std::string Description;
    std::string State = {}; // the driver's SQLSTATE, where it has one: for the record only
};

// What became of a command that got no answer. Callers decide from this alone, never from a
// driver's codes.
enum class Failure {
    // Refused before it was sent: the database cannot have run it, so it may be sent again.
    NotSent,
    // The database ran it and answered with an error.
    Failed,
    // Sent, and no answer came (a cut connection, a deadline, a killed worker): the database
    // may have run it or not.
    InDoubt,
};

const char* FailureName(Failure failure);

// A command that did not come back with an answer, and why.
class CommandError : public platform::Error {
  public:
    CommandError(Failure failure, std::int32_t number, const std::string& description,
                 std::vector<ErrorEntry> errors = {}, std::optional<bool> reached = {})
        : platform::Error(number, description), failure_(failure), errors_(std::move(errors)),
          reached_(reached.value_or(failure != Failure::NotSent)) {}
    Failure Kind() const { return failure_; }
    // Whether a database took the connection: one that did and then said nothing holds the
    // board's imports; one that cannot be reached at all is told apart.
    bool Reached() const { return reached_; }
    // The database's error list, where it answered with one (Failed).
    const std::vector<ErrorEntry>& Errors() const { return errors_; }

  private:
    Failure failure_;
    std::vector<ErrorEntry> errors_;
    bool reached_;
};

// A command that never started: its caller gave up waiting for it first.
CommandError DroppedError();

// The waiting side's hold on a command being run. The backend asks Begin() before each step
// that speaks to the database, handing over how to stop that step; once the waiting side has
// given up, Begin() refuses, so nothing more of the command reaches the database, and a step
// under way is stopped.
class Interrupt {
  public:
    // False when the command has been given up: the step must not start. A step that sends the
    // command itself (not a check of the connection) makes a later give-up "in doubt".
    bool Begin(std::function<void()> stop, bool sendsCommand) {
        std::lock_guard lock(m_);
        if (givenUp_) return false;
        stop_ = std::move(stop);
        sent_ = sent_ || sendsCommand;
        begun_ = true;
        return true;
    }
    // The step is over; its stop function is dropped (under the lock, so it never runs on a
    // handle that is being freed).
    void End() {
        std::lock_guard lock(m_);
        stop_ = nullptr;
    }
    bool GivenUp() const {
        std::lock_guard lock(m_);
        return givenUp_;
    }
    // What the waiting side learns as it gives up.
    struct Abandoned {
        bool sent = false;     // the command itself had gone to the database
        bool begun = false;    // a step had begun: the database had taken the connection
        bool stepping = false; // a step is under way: StopStep() has something to stop
    };
    // The waiting side: nothing further starts. Called before StopStep(), whose driver call may
    // hold the lock for as long as the network makes it wait.
    Abandoned GiveUp() {
        std::lock_guard lock(m_);
        givenUp_ = true;
        return {sent_, begun_, static_cast<bool>(stop_)};
    }
    // After GiveUp(): stops the step under way, if any. A driver's cancel may itself wait on
    // the network, so the waiting side calls this on a thread of its own.
    void StopStep() {
        std::lock_guard lock(m_);
        if (stop_) stop_();
    }

  private:
    mutable std::mutex m_;
    std::function<void()> stop_;
    bool givenUp_ = false;
    bool sent_ = false;
    bool begun_ = false;
};

// Begin() and End() around one step, End() on every path.
class Step {
  public:
    Step(Interrupt& interrupt, std::function<void()> stop, bool sendsCommand)
        : interrupt_(interrupt), begun_(interrupt.Begin(std::move(stop), sendsCommand)) {}
    ~Step() {
        if (begun_) interrupt_.End();
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    explicit operator bool() const { return begun_; }

  private:
    Interrupt& interrupt_;
    bool begun_;
};

} // namespace db
