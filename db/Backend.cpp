/*
 * Puts failures into words and turns a caller's deadline into whole-second timeouts, where 0
 * stands for no limit.
 */
#include "Backend.h"

#include <Error.h>

#include <algorithm>

namespace db {
const char* FailureName(Failure failure) {
    switch (failure) {
    case Failure::NotSent:
        return "not sent";
    case Failure::Failed:
        return "failed";
    case Failure::InDoubt:
        return "in doubt";
    }
    return "?";
}

CommandError DroppedError() {
    return CommandError(Failure::NotSent, platform::errnum::Database,
                        "The command was dropped: its caller no longer waits");
}

int Target::SecondsLeft() const {
    if (deadline == std::chrono::steady_clock::time_point::max()) return 0;
    // Rounded up and held at 1 or more, since 0 would read as no deadline: 4.2 seconds left give
    // 5, an expired deadline gives 1. The upper bound keeps the cast within int.
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline -
                                                               std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::seconds::rep>(left.count(), 1, 1 << 20));
}

int Target::QueryTimeoutSeconds() const {
    const int left = SecondsLeft();
    if (commandTimeoutSeconds <= 0) return left;
    return left > 0 ? std::min(commandTimeoutSeconds, left) : commandTimeoutSeconds;
}

} // namespace db
