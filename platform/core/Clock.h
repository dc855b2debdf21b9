#pragma once

#include <chrono>

namespace platform {

// The monotonic clock, behind a seam so that tests can move time by hand.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
};

class SteadyClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point Now() override {
        return std::chrono::steady_clock::now();
    }
};

} // namespace platform
