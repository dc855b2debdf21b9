#pragma once

#include <functional>

namespace platform {

// Runs work that waits (a database's answer, a share's) on a thread of its own, so that the
// thread that asked goes on. The work reports back by a queued call of its own. Counted until
// it returns: a process that ends while one is still inside a driver ends without running its
// static destructors under it.
void RunJob(std::function<void()> work);
int RunningJobs();

} // namespace platform
