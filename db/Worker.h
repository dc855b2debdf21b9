#pragma once

#include "Backend.h"

#include <Error.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Commands run on worker threads, never on the thread that asked for them: a database that
// never answers cannot freeze the board. The caller waits through a Waiter, which may go on
// handling the user's events meanwhile, until the answer comes or its deadline passes.
namespace db {

using Deadline = std::chrono::steady_clock::time_point;

// One command handed to a worker: its answer, or the error it raised, once done.
//
// A command answered in microseconds must cost little more than the driver's own time, so the
// hand-over takes no lock while the caller watches for a few microseconds: the answer is
// published by an atomic flag, and the lock and the condition variable are used only by a
// caller that sleeps or asked for a notification.
//
// A job that has not started by its deadline, or that its caller gave up, never starts; one
// under way when it is given up is stopped through its interrupt.
class Job {
  public:
    Job(std::shared_ptr<Backend> backend, Target target, Command command);
    bool Done() const;
    // Waits on this thread alone (no events) until done or the deadline; true when done.
    bool WaitUntil(Deadline deadline);
    // Runs once the job is done, on the worker's thread; runs at once when it is done already.
    // An empty function removes it; after that it is never called again. Called at most once.
    void OnDone(std::function<void()> notify);
    // The answer, or the error rethrown. Only once done.
    Answer Take();

    // For the worker: runs the command (unless it is too late), calls beforeDone, then makes
    // the answer known.
    void Run(const std::function<void()>& beforeDone);
    // For the caller: nothing more of the command starts, a step under way is stopped.
    // Returns what became of the command.
    // Never takes a lock that StopStep() may hold: the caller's thread is the user's.
    Interrupt::Abandoned GiveUp() { return interrupt_.GiveUp(); }
    void StopStep() { interrupt_.StopStep(); }
    // For the pool: the reference that travels with the job to its worker.
    void Hold(std::shared_ptr<Job> self) { self_ = std::move(self); }
    std::shared_ptr<Job> Release() { return std::move(self_); }

  private:
    std::shared_ptr<Backend> backend_;
    Target target_;
    Command command_;
    Interrupt interrupt_;
    // The worker's own reference while the job is on its way to it.
    std::shared_ptr<Job> self_;
    std::optional<Answer> answer_;
    std::exception_ptr error_;
    // On a line of its own: the caller watches it while the worker writes the answer.
    std::atomic<bool> done_{false};
    // Callers that sleep on cv_ or registered notify_: the worker takes the lock only then.
    std::atomic<int> watchers_{0};
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> notify_;
    bool watching_ = false;
    bool notified_ = false;
};

// How a caller waits for its job. The default blocks the calling thread; the board installs
// one that handles window events meanwhile.
class Waiter {
  public:
    virtual ~Waiter() = default;
    // Returns once the job is done, the deadline has passed, or the waiting was given up
    // (the application is closing); true when the job is done.
    virtual bool Wait(Job& job, Deadline deadline) = 0;
};
// The waiter that blocks the calling thread until the job is done or its deadline.
Waiter& BlockingWaiter();

// Runs the command on a worker and waits for it until the target's deadline. Past it the
// caller gets CommandError ("The database did not answer within N s ..."), in doubt when the
// command had been sent, and nothing more of it reaches the database.
Answer RunOnWorker(Waiter& waiter, std::shared_ptr<Backend> backend, const Target& target,
                   const Command& command, int seconds);

// Workers still inside a command that nobody waits for any more: a process that ends while
// one runs must not run its static destructors under it.
int AbandonedJobs();

} // namespace db
