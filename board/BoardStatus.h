#pragma once

#include "Health.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace board {

// What a running board says of itself in its state folder, for viscboard --status and scripts:
// written at each change of its health, its last result or its backlog.
struct BoardStatus {
    HealthState state = HealthState::Ok;
    std::string since;      // local time, ISO 8601 with its offset
    std::string text;       // the tooltip's reason and advice
    std::string lastResult; // "2027-01-04T10:42:00+02:00 00012345 at 2 - 3"; empty: none yet
    std::string backlog;    // "1091 of 3000"; empty: none
    friend bool operator==(const BoardStatus&, const BoardStatus&) = default;
};

// The file's text: one "key=value" line each, the value on one line.
std::string StatusFileText(const BoardStatus& status);
// Nothing when the text is not a status file's.
std::optional<BoardStatus> ParseStatusFile(const std::string& text);

// The monitoring plugins' convention: 0 all well, 1 waiting, 2 stopped, held, unreachable or
// another board; 3 (unknown) when no board runs.
int StatusExitCode(const std::optional<BoardStatus>& status);
// "viscboard held since 2027-01-04T10:42:00+02:00: Imports are held. ..." or "viscboard: no
// board is running".
std::string StatusLine(const std::optional<BoardStatus>& status);
std::string StatusJson(const std::optional<BoardStatus>& status);

// What goes to the system's log (the journal, the Windows event log) for an IT person's console:
// a health other than all well that has lasted `after`, once, as a warning; its end, once, as
// information. Never more than one entry a minute for a state.
struct SystemLogEntry {
    bool warning = false;
    std::string text;
    friend bool operator==(const SystemLogEntry&, const SystemLogEntry&) = default;
};
class SystemLogReport {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    explicit SystemLogReport(std::chrono::seconds after) : after_(after) {}
    // At every change of the health and every tick: the entry to write now, if any.
    std::optional<SystemLogEntry> Update(const HealthStatus& health, TimePoint now);

    static constexpr std::chrono::seconds kPerState{60};

  private:
    bool Limited(HealthState state, TimePoint now) const;

    std::chrono::seconds after_;
    std::optional<HealthState> reported_; // the state told as a warning, whose end is to come
    std::map<HealthState, TimePoint> written_;
};

} // namespace board
