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

// How long a hand-over is watched before its thread sleeps: commands that answer in
// microseconds then cost no thread wake-up on either side. The caller watches longer: waking
// a sleeping thread costs a few hundred microseconds on a busy or virtual machine, as much as a
// command to a server nearby, while a few commands a second spinning for 2 ms cost well under
// 1 % of a core.
constexpr auto kSpin = std::chrono::microseconds(200);
constexpr auto kCallerSpin = std::chrono::milliseconds(2);
// At most this many workers wait idle; more end.
constexpr int kMaxIdle = 2;

std::atomic<int> g_abandoned{0};

// Long-lived worker threads, started when none is free. A worker stuck in a driver that never
// answers keeps its thread; the next command gets another. The pool is never destroyed: its
// threads may still be inside a driver when the process ends.
class Workers {
  public:
    static Workers& Get() {
        static Workers* workers = new Workers;
        return *workers;
    }

    void Submit(std::shared_ptr<Job> job) {
        std::unique_lock lock(m_);
        queue_.push_back(std::move(job));
        queued_.store(static_cast<int>(queue_.size()), std::memory_order_release);
        if (idle_ > 0) {
            lock.unlock();
            cv_.notify_one();
            return;
        }
        ++idle_; // the new thread counts as idle until it takes its first job
        lock.unlock();
        std::thread([this] { Loop(); }).detach();
    }

  private:
    void Loop() {
        for (;;) {
            std::shared_ptr<Job> job = Next();
            if (!job) return;
            // Idle again before the caller hears of the answer, so that its next command finds
            // this thread instead of starting another.
            job->Run([this] {
                std::lock_guard lock(m_);
                ++idle_;
            });
        }
    }

    // The next job; nothing when this thread is one idle worker too many.
    std::shared_ptr<Job> Next() {
        const auto spinUntil = Clock::now() + kSpin;
        while (queued_.load(std::memory_order_acquire) == 0 && Clock::now() < spinUntil) {
        }
        std::unique_lock lock(m_);
        if (queue_.empty() && idle_ > kMaxIdle) {
            --idle_;
            return nullptr;
        }
        cv_.wait(lock, [this] { return !queue_.empty(); });
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(static_cast<int>(queue_.size()), std::memory_order_release);
        --idle_;
        return job;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::atomic<int> queued_{0};
    int idle_ = 0;
};

class BlockingWaiter final : public Waiter {
  public:
    bool Wait(Job& job, Deadline deadline) override { return job.WaitUntil(deadline); }
};

BlockingWaiter g_blocking;
Waiter* g_waiter = &g_blocking;

} // namespace

Job::Job(std::shared_ptr<Backend> backend, Target target, Command command)
    : backend_(std::move(backend)), target_(std::move(target)), command_(std::move(command)) {}

bool Job::Done() const {
    std::lock_guard lock(m_);
    return done_;
}

bool Job::WaitUntil(Deadline deadline) {
    const auto spinUntil = std::min(deadline, Clock::now() + kCallerSpin);
    while (!doneFlag_.load(std::memory_order_acquire))
        if (Clock::now() >= spinUntil) break;
    std::unique_lock lock(m_);
    if (deadline == Deadline::max()) {
        cv_.wait(lock, [this] { return done_; });
        return true;
    }
    return cv_.wait_until(lock, deadline, [this] { return done_; });
}

void Job::OnDone(std::function<void()> notify) {
    std::unique_lock lock(m_);
    if (done_ && notify) {
        lock.unlock();
        notify();
        return;
    }
    notify_ = std::move(notify);
}

Answer Job::Take() {
    std::lock_guard lock(m_);
    if (error_) std::rethrow_exception(error_);
    return std::move(*answer_);
}

void Job::Run(const std::function<void()>& beforeDone) {
    std::optional<Answer> answer;
    std::exception_ptr error;
    try {
        answer = backend_->Run(target_, command_);
    } catch (...) {
        error = std::current_exception();
    }
    beforeDone();
    std::lock_guard lock(m_);
    answer_ = std::move(answer);
    error_ = error;
    done_ = true;
    doneFlag_.store(true, std::memory_order_release);
    cv_.notify_all();
    // Under the lock: a waiter that removes its notification never gets a late one.
    if (notify_) notify_();
}

void SetWaiter(Waiter* waiter) {
    g_waiter = waiter ? waiter : &g_blocking;
}

Answer RunOnWorker(std::shared_ptr<Backend> backend, const Target& target, const Command& command,
                   Deadline deadline, int seconds) {
    auto job = std::make_shared<Job>(std::move(backend), target, command);
    Workers::Get().Submit(job);
    if (g_waiter->Wait(*job, deadline)) return job->Take();
    // Given up: the worker goes on until the driver returns, and its answer is dropped.
    ++g_abandoned;
    job->OnDone([] { --g_abandoned; });
    const std::string source = platform::DataSourceName(target.connect);
    if (Clock::now() < deadline) {
        qCWarning(lcDb).noquote() << "command given up: the board is closing";
        throw platform::Error(platform::errnum::Database, "The board closed while the database (" +
                                                              source + ") was still busy");
    }
    qCWarning(lcDb).noquote() << "no answer within" << seconds << "s from"
                              << QString::fromStdString(source);
    throw platform::Error(platform::errnum::Database, "The database did not answer within " +
                                                          std::to_string(seconds) + " s (" +
                                                          source + ")");
}

int AbandonedJobs() {
    return g_abandoned.load();
}

} // namespace db
