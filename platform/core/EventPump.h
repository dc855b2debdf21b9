#pragma once

namespace platform {

// Handles every waiting window event, then reports how many of the program's windows are
// still loaded: 0 once the board has been closed.
class EventPump {
  public:
    virtual ~EventPump() = default;
    virtual int DoEvents() = 0;
};

} // namespace platform
