/*
 * Turns one board's status into text for other readers and back, and decides when a change of
 * health earns an entry in the system's log. StatusFileText and ParseStatusFile are the two ends
 * of one key=value format, so a key renamed in one must be renamed in the other. The exit code,
 * the line and the JSON take an optional status, where an empty one stands for no running board.
 * SystemLogReport remembers between calls which warning is still open and when it last wrote an
 * entry for a state.
 */
#include "BoardStatus.h"

#include <array>
#include <sstream>

namespace board {
namespace {

// ParseStatusFile recognises just the states listed here: one left out would still be written by
// StatusFileText, but its file would read back as nothing.
constexpr std::array kStates{HealthState::Ok,   HealthState::Waiting,    HealthState::Stopped,
                             HealthState::Held, HealthState::OtherBoard, HealthState::Unreachable};

// On one line: a value's line breaks become spaces.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace

std::string StatusFileText(const BoardStatus& s) {
    return std::string("state=") + HealthName(s.state) + "\nsince=" + OneLine(s.since) +
           "\ntext=" + OneLine(s.text) + "\nlast_result=" + OneLine(s.lastResult) +
           "\nbacklog=" + OneLine(s.backlog) + "\n";
}

std::optional<BoardStatus> ParseStatusFile(const std::string& text) {
    BoardStatus s;
    bool stated = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Split at the first '=', so "text=a=b" keeps "a=b" as its value.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "state") {
            for (HealthState state : kStates)
                if (value == HealthName(state)) {
                    s.state = state;
                    stated = true;
                }
        } else if (key == "since") {
            s.since = value;
        } else if (key == "text") {
            s.text = value;
        } else if (key == "last_result") {
            s.lastResult = value;
        } else if (key == "backlog") {
            s.backlog = value;
        }
    }
    // Other keys may be missing and stay empty, and unknown ones are passed over, but without a
    // recognised state the text is refused.
    return stated ? std::optional<BoardStatus>(s) : std::nullopt;
}

int StatusExitCode(const std::optional<BoardStatus>& status) {
    if (!status) return 3;
    switch (status->state) {
    case HealthState::Ok:
        return 0;
    case HealthState::Waiting:
        return 1;
    case HealthState::Stopped:
    case HealthState::Held:
    case HealthState::OtherBoard:
    case HealthState::Unreachable:
        return 2;
    }
    return 3;
}

std::string StatusLine(const std::optional<BoardStatus>& s) {
    if (!s) return "viscboard: no board is running";
    std::string line =
        std::string("viscboard ") + HealthName(s->state) + " since " + s->since + ": " + s->text;
    if (!s->backlog.empty()) line += " Backlog: line " + s->backlog + ".";
    if (!s->lastResult.empty()) line += " Last result: " + s->lastResult + ".";
    return line;
}

std::string StatusJson(const std::optional<BoardStatus>& s) {
    if (!s) return "{\"running\": false, \"exit_code\": 3}";
    return "{\"running\": true, \"state\": " + JsonString(HealthName(s->state)) +
           ", \"exit_code\": " + std::to_string(StatusExitCode(s)) +
           ", \"since\": " + JsonString(s->since) + ", \"text\": " + JsonString(s->text) +
           ", \"last_result\": " + JsonString(s->lastResult) +
           ", \"backlog\": " + JsonString(s->backlog) + "}";
}

// The limit ends at exactly kPerState: 59 s after an entry the state is still limited, at 60 s it
// is not.
bool SystemLogReport::Limited(HealthState state, TimePoint now) const {
    const auto it = written_.find(state);
    return it != written_.end() && now - it->second < kPerState;
}

std::optional<SystemLogEntry> SystemLogReport::Update(const HealthStatus& h, TimePoint now) {
    const std::string text = std::string("viscboard ") + HealthName(h.state) + ": " + h.reason +
                             (h.advice.empty() ? std::string() : " " + h.advice);
    if (h.state == HealthState::Ok) {
        // A limited recovery leaves reported_ set, so a later call can still tell the end of the
        // warning if the health is still Ok.
        if (!reported_ || Limited(h.state, now)) return std::nullopt;
        reported_.reset();
        written_[h.state] = now;
        return SystemLogEntry{false, text};
    }
    // h.since marks the start of the state, not of its reason, so a new reason neither restarts
    // the wait nor brings a second warning. A different state that lasts long enough replaces the
    // open one, and the return to Ok is then told once for both.
    if (reported_ == h.state || now - h.since < after_ || Limited(h.state, now))
        return std::nullopt;
    reported_ = h.state;
    written_[h.state] = now;
    return SystemLogEntry{true, text};
}

} // namespace board
