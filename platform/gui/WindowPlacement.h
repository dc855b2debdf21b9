#pragma once

#include <cstdint>

namespace platform {

using WindowHandle = std::uintptr_t;

inline constexpr std::intptr_t HWND_TOPMOST = -1;
inline constexpr std::intptr_t HWND_NOTOPMOST = -2;
inline constexpr unsigned SWP_NOSIZE = 0x0001;
inline constexpr unsigned SWP_NOMOVE = 0x0002;

// Puts a window into or out of the top-most band of windows. Returns non-zero on success.
class WindowPlacement {
  public:
    virtual ~WindowPlacement() = default;
    virtual int SetWindowPos(WindowHandle hwnd, std::intptr_t insertAfter, int x, int y, int cx,
                             int cy, unsigned flags) = 0;
};

} // namespace platform
