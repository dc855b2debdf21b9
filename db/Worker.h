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
// hand-over takes no lock while the caller watches: the answer is published by an atomic flag,
// and the lock and the condition variable are used only by a caller that sleeps or asked for
// a notification.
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

    // For the worker: runs the command, calls beforeDone, then makes the answer known.
    void Run(const std::function<void()>& beforeDone);
    // For the pool: the reference that travels with the job to its worker.
    void Hold(std::shared_ptr<Job> self) { self_ = std::move(self); }
    std::shared_ptr<Job> Release() { return std::move(self_); }

  private:
    std::shared_ptr<Backend> backend_;
    Target target_;
    Command command_;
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
void SetWaiter(Waiter* waiter);

// A command that got no answer within its deadline.
class NoAnswerError : public platform::Error {
  public:
    using platform::Error::Error;
};

// Runs the command on a worker and waits for it. Past the deadline the caller gets
// platform::Error ("The database did not answer within N s ..."); the late answer of a job
// given up is thrown away.
Answer RunOnWorker(std::shared_ptr<Backend> backend, const Target& target, const Command& command,
                   Deadline deadline, int seconds);

// Workers still inside a command that nobody waits for any more: a process that ends while
// one runs must not run its static destructors under it.
int AbandonedJobs();

} // namespace db
