#pragma once

#include "Worker.h"

namespace db {

// Waits while the thread's event loop goes on: windows repaint, clicks and drags are handled,
// and a command started from one of those events waits in its turn. A short command is
// waited for without events at all. The wait ends early when the application quits.
class EventLoopWaiter final : public Waiter {
  public:
    bool Wait(Job& job, Deadline deadline) override;
};

} // namespace db
