/*
 * Runs each job on a detached thread and keeps an atomic count of those still running.
 */
#include "Jobs.h"

#include "Log.h"

#include <atomic>
#include <exception>
#include <thread>

namespace platform {
namespace {
std::atomic<int> g_running{0};
} // namespace

void RunJob(std::function<void()> work) {
    // Counted before the thread starts, so RunningJobs cannot miss a job just handed over.
    ++g_running;
    std::thread([work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            // An exception leaving a thread's function would end the whole process.
            qCWarning(lcBoard) << "a background job failed:" << e.what();
        }
        --g_running;
    }).detach();
}

int RunningJobs() {
    return g_running.load();
}

} // namespace platform
