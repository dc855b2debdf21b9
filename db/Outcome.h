#pragma once

#include <Error.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace db {

// One entry of a connection's error list: number 0 for an informational record.
struct ErrorEntry {
    std::int32_t Number = 0;
    std::string Description;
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
                 std::vector<ErrorEntry> errors = {})
        : platform::Error(number, description), failure_(failure), errors_(std::move(errors)) {}
    Failure Kind() const { return failure_; }
    // The database's error list, where it answered with one (Failed).
    const std::vector<ErrorEntry>& Errors() const { return errors_; }

  private:
    Failure failure_;
    std::vector<ErrorEntry> errors_;
};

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
    // The waiting side: nothing further starts, a step under way is stopped. Returns whether
    // the command itself had been sent.
    bool GiveUp() {
        std::lock_guard lock(m_);
        givenUp_ = true;
        if (stop_) stop_();
        return sent_;
    }

  private:
    mutable std::mutex m_;
    std::function<void()> stop_;
    bool givenUp_ = false;
    bool sent_ = false;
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
