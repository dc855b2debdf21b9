#include "Worker.h"

#include <ConnectionString.h>
#include <Error.h>
#include <Log.h>

#include <atomic>
#include <deque>
#include <thread>

namespace db {
namespace {

using Clock = std::chrono::steady_clock;

// How long a hand-over is watched before its thread sleeps in the system: a command answered
// in microseconds then costs no wake-up on either side, and a slower one costs at most this
// much of a core on each side. Never more: the lab's computer has other work.
constexpr auto kSpin = std::chrono::microseconds(10);
constexpr auto kCallerSpin = kSpin;

// Whether the last command's backend answered within the spin: only then is spinning worth its
// CPU.
// A database a network away answers in hundreds of microseconds, and both sides then go to
// sleep at once.
std::atomic<bool> g_quick{true};

Clock::duration Spin(Clock::duration spin) {
    return g_quick.load(std::memory_order_relaxed) ? spin : Clock::duration::zero();
}
// At most this many workers wait idle; more end.
constexpr int kMaxIdle = 2;

std::atomic<int> g_abandoned{0};

// Long-lived worker threads, started when none is free. A worker stuck in a driver that never
// answers keeps its thread; the next command gets another. The pool is never destroyed: its
// threads may still be inside a driver when the process ends.
//
// A worker that has just answered watches a one-job mailbox for a while, so that the next
// command reaches it without a lock or a wake-up; after that it sleeps on the queue.
class Workers {
  public:
    static Workers& Get() {
        static Workers* workers = new Workers;
        return *workers;
    }

    void Submit(const std::shared_ptr<Job>& job) {
        job->Hold(job);
        if (Post(job.get())) return;
        std::unique_lock lock(m_);
        queue_.push_back(job.get());
        // A sleeper that was woken for an earlier job and has not taken it yet is not free.
        if (sleeping_ >= static_cast<int>(queue_.size())) {
            lock.unlock();
            cv_.notify_one();
            return;
        }
        lock.unlock();
        std::thread([this] { Loop(); }).detach();
    }

  private:
    // Into the mailbox, when a watching worker will take it from there.
    bool Post(Job* job) {
        if (watching_.load() == 0) return false;
        Job* empty = nullptr;
        if (!mailbox_.compare_exchange_strong(empty, job)) return false;
        // A worker that stops watching takes the mailbox's job once more on its way out; if
        // none watches any longer and the job is still there, it goes the slow way.
        if (watching_.load() > 0) return true;
        Job* mine = job;
        return !mailbox_.compare_exchange_strong(mine, nullptr);
    }

    void Loop() {
        for (;;) {
            std::shared_ptr<Job> job = Next();
            if (!job) return;
            // Watching again before the caller hears of the answer, so that its next command
            // finds this thread instead of starting another.
            job->Run([this] { watching_.fetch_add(1); });
            job.reset();
            job = Watch();
            while (job) {
                job->Run([this] { watching_.fetch_add(1); });
                job.reset();
                job = Watch();
            }
        }
    }

    // Watches the mailbox for a while (counted as watching on entry); nothing when it stays
    // empty.
    std::shared_ptr<Job> Watch() {
        const auto until = Clock::now() + Spin(kSpin);
        for (unsigned i = 0;; ++i) {
            if (mailbox_.load(std::memory_order_relaxed) != nullptr) {
                if (Job* job = mailbox_.exchange(nullptr)) {
                    watching_.fetch_sub(1);
                    return job->Release();
                }
            }
            if (i % 16 == 0 && Clock::now() >= until) break;
        }
        watching_.fetch_sub(1);
        Job* job = mailbox_.exchange(nullptr);
        return job ? job->Release() : nullptr;
    }

    // The next job from the queue; nothing when this thread is one sleeping worker too many.
    std::shared_ptr<Job> Next() {
        std::unique_lock lock(m_);
        if (queue_.empty() && sleeping_ >= kMaxIdle) return nullptr;
        ++sleeping_;
        cv_.wait(lock, [this] { return !queue_.empty(); });
        --sleeping_;
        Job* job = queue_.front();
        queue_.pop_front();
        return job->Release();
    }

    std::atomic<Job*> mailbox_{nullptr};
    std::atomic<int> watching_{0};
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job*> queue_;
    int sleeping_ = 0;
};

class Blocking final : public Waiter {
  public:
    bool Wait(Job& job, Deadline deadline) override { return job.WaitUntil(deadline); }
};

} // namespace

Job::Job(std::shared_ptr<Backend> backend, Target target, Command command)
    : backend_(std::move(backend)), target_(std::move(target)), command_(std::move(command)) {}

bool Job::Done() const {
    return done_.load(std::memory_order_acquire);
}

bool Job::WaitUntil(Deadline deadline) {
    const auto spinUntil = std::min(deadline, Clock::now() + Spin(kCallerSpin));
    for (unsigned i = 0; !done_.load(std::memory_order_acquire); ++i)
        if (i % 16 == 0 && Clock::now() >= spinUntil) break;
    if (Done()) return true;
    std::unique_lock lock(m_);
    // Counted before the flag is read again under the lock: a worker that finishes after this
    // sees the watcher and takes the lock to wake it.
    watchers_.fetch_add(1);
    const auto done = [this] { return done_.load(); };
    bool ok = true;
    if (deadline == Deadline::max())
        cv_.wait(lock, done);
    else
        ok = cv_.wait_until(lock, deadline, done);
    watchers_.fetch_sub(1);
    return ok;
}

void Job::OnDone(std::function<void()> notify) {
    std::lock_guard lock(m_);
    notify_ = std::move(notify);
    if (!watching_) {
        watching_ = true;
        watchers_.fetch_add(1);
    }
    // Under the lock: the worker calls it under the same lock, and only once between them.
    if (notify_ && !notified_ && done_.load()) {
        notified_ = true;
        notify_();
    }
}

Answer Job::Take() {
    if (error_) std::rethrow_exception(error_);
    return std::move(*answer_);
}

void Job::Run(const std::function<void()>& beforeDone) {
    try {
        // Too late, or given up while it waited for a worker: it is dropped unsent.
        if (Clock::now() >= target_.deadline || interrupt_.GivenUp())
            throw DroppedError();
        const auto start = Clock::now();
        answer_ = backend_->Run(target_, command_, interrupt_);
        g_quick.store(Clock::now() - start < kSpin, std::memory_order_relaxed);
    } catch (...) {
        error_ = std::current_exception();
    }
    beforeDone();
    done_.store(true);
    // Read after the flag was set: a watcher counted before it is woken, one counted after it
    // reads the flag itself.
    if (watchers_.load() == 0) return;
    std::lock_guard lock(m_);
    cv_.notify_all();
    if (notify_ && !notified_) {
        notified_ = true;
        notify_();
    }
}

Waiter& BlockingWaiter() {
    static Blocking blocking;
    return blocking;
}

Answer RunOnWorker(Waiter& waiter, std::shared_ptr<Backend> backend, const Target& target,
                   const Command& command, int seconds) {
    const auto job = std::make_shared<Job>(std::move(backend), target, command);
    Workers::Get().Submit(job);
    if (waiter.Wait(*job, target.deadline)) return job->Take();
    // Given up: nothing more of the command starts; a step under way is stopped, and the
    // worker's late answer is dropped.
    const Interrupt::Abandoned abandoned = job->GiveUp();
    const Failure failure = abandoned.sent ? Failure::InDoubt : Failure::NotSent;
    ++g_abandoned;
    job->OnDone([] { --g_abandoned; });
    // Stopped on a thread of its own: a driver's cancel may wait on a silent network too.
    if (abandoned.stepping) {
        ++g_abandoned;
        std::thread([job] {
            job->StopStep();
            --g_abandoned;
        }).detach();
    }
    const std::string source = platform::DataSourceName(target.connect);
    if (Clock::now() < target.deadline) {
        qCWarning(lcDb).noquote() << "command given up: the board is closing";
        throw CommandError(failure, platform::errnum::Database,
                           "The board closed while the database (" + source + ") was still busy",
                           {}, abandoned.begun);
    }
    qCWarning(lcDb).noquote() << "no answer within" << seconds << "s from"
                              << QString::fromStdString(source) << "- the command was"
                              << FailureName(failure);
    throw CommandError(failure, platform::errnum::Database,
                       "The database did not answer within " + std::to_string(seconds) + " s (" +
                           source + ")",
                       {}, abandoned.begun);
}

int AbandonedJobs() {
    return g_abandoned.load();
}

} // namespace db
