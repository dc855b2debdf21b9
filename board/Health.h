#pragma once

#include <ImportPass.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace board {

// How the board is doing, worst first where two apply. Read from across the room as the
// colour round the import check box; the reason and what to do are in its tooltip.
enum class HealthState {
    Ok,          // importing, or imports off (at rest)
    Waiting,     // a results file not yet settled, nobody signed in, or nothing for a while
    Stopped,     // the database does not know a sample: the pass stops at its line
    Held,        // an error holds imports until its retry time
    OtherBoard,  // another board imports from this share
    Unreachable, // the share or the database cannot be reached, or a setting is wrong
};

const char* HealthName(HealthState state);
// The colour round the check box: the board's own teal at rest.
std::int32_t HealthColour(HealthState state);

struct HealthStatus {
    HealthState state = HealthState::Ok;
    std::string reason; // what is wrong, one sentence or two
    std::string advice; // what to do about it; empty when nothing is to be done
    std::chrono::steady_clock::time_point since{};
    friend bool operator==(const HealthStatus& a, const HealthStatus& b) {
        return a.state == b.state && a.reason == b.reason && a.advice == b.advice;
    }
};

// Whether an error says that the database or the share cannot be reached at all, rather than
// that it refused one command.
bool ShowsUnreachable(const platform::Error& error);

// What one tick saw; the health is worked out from it.
struct HealthFacts {
    bool ticked = false;
    bool signedIn = false;
    importing::PassReport pass;
    // While an error holds imports: the error and when the next try comes.
    struct HeldBy {
        std::int32_t number = 0;
        std::string text;
        bool unreachable = false;
        std::chrono::steady_clock::time_point retryAt{};
    };
    std::optional<HeldBy> held;
    std::optional<std::string> otherBoard; // who holds the share
    std::optional<std::string> shareProblem;
    // A command was given up at its deadline and its driver has not returned: the importer
    // waits on it.
    bool databaseSilent = false;
    // Signed off (employee number -1 or 0): results are recorded without an operator. The
    // employee number text; empty otherwise.
    std::string noOperator;
    // The newest result the database answered not done with a status the lab does not count as
    // routine, while it waits to be acknowledged: its sample and the status.
    struct NotDone {
        std::string labNumber;
        std::string status;
        int waiting = 1; // how many such results wait
    };
    std::optional<NotDone> notDone;
    // A pass has run this long without a word (no result, no progress): a share or a database
    // that does not answer, with no deadline of its own.
    std::optional<std::chrono::seconds> passSilentFor;
};

// Follows the ticks and keeps one health state with its reason and since when.
class Health {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // quiet: how long the board may import nothing while ticked before it says so; zero
    // never says so.
    Health(std::chrono::seconds quiet, TimePoint now);

    // A database found unusable at start: shown until the database answers a command.
    void DatabaseProblem(const std::string& reason, const std::string& advice);
    void DatabaseAnswered() { databaseProblem_.reset(); }

    // Returns true when the state or its reason changed.
    bool Update(const HealthFacts& facts, TimePoint now);
    const HealthStatus& Current() const { return current_; }

    // How long a results file may go on changing before the board says it waits for it.
    static constexpr std::chrono::seconds kUnsettledGrace{3};

  private:
    HealthStatus Work(const HealthFacts& facts, TimePoint now);

    std::chrono::seconds quiet_;
    HealthStatus current_;
    std::optional<std::pair<std::string, std::string>> databaseProblem_;
    TimePoint lastActivity_;
    bool wasTicked_ = false;
    std::optional<TimePoint> unsettledSince_;
};

// "10:42" today, "13 Dec 10:42" before: a moment as the tooltips say it.
std::string WallTimeText(std::int64_t unixSeconds);

// "3 min", "2 h 5 min": a span as the tooltips say it.
std::string SpanText(std::chrono::seconds span);

} // namespace board
