#include "Watchdog.h"

#include <ConnectionString.h>
#include <Error.h>
#include <Log.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace db {
namespace {

// One command under watch. Shared with the watchdog: the caller's frame may be gone by the
// time a driver's cancel returns.
struct Watched {
    explicit Watched(std::atomic<int>& o) : overdue(o) {}
    Interrupt interrupt;
    std::atomic<int>& overdue;
    std::mutex m;
    bool returned = false; // the driver has returned: too late to give it up
    std::optional<Interrupt::Abandoned> givenUp;
};

// One thread for every deadline of the process, asleep until the nearest one. Never
// destroyed: a cancel it started may still be inside a driver when the process ends.
//
// A command answered in microseconds must cost little more than the driver's own time: the
// thread is woken only for a deadline nearer than the one it sleeps until. A command that ends
// takes its deadline off the list without waking it; it finds nothing due when it wakes.
class Watchdog {
  public:
    static Watchdog& Get() {
        static Watchdog* dog = new Watchdog;
        return *dog;
    }

    void Add(Deadline deadline, std::shared_ptr<Watched> watched) {
        std::lock_guard lock(m_);
        if (!started_) {
            started_ = true;
            std::thread([this] { Loop(); }).detach();
        }
        watches_.emplace(deadline, std::move(watched));
        if (deadline < wakeAt_) {
            wakeAt_ = deadline;
            cv_.notify_one();
        }
    }

    // Gone already when the watchdog has taken it.
    void Remove(Deadline deadline, const Watched* watched) {
        std::lock_guard lock(m_);
        auto [it, end] = watches_.equal_range(deadline);
        for (; it != end; ++it)
            if (it->second.get() == watched) {
                watches_.erase(it);
                return;
            }
    }

  private:
    void Loop() {
        std::unique_lock lock(m_);
        for (;;) {
            if (watches_.empty()) {
                wakeAt_ = Deadline::max();
                cv_.wait(lock);
                continue;
            }
            const auto first = watches_.begin();
            if (std::chrono::steady_clock::now() < first->first) {
                // A copy: the command may end while this thread sleeps, and its entry go with
                // it (the wait reads its deadline again when it wakes).
                const Deadline until = first->first;
                wakeAt_ = until;
                cv_.wait_until(lock, until);
                continue;
            }
            std::shared_ptr<Watched> due = first->second;
            watches_.erase(first);
            lock.unlock();
            GiveUp(due);
            lock.lock();
        }
    }

    static void GiveUp(const std::shared_ptr<Watched>& w) {
        Interrupt::Abandoned a;
        {
            std::lock_guard lock(w->m);
            if (w->returned) return;
            a = w->interrupt.GiveUp();
            w->givenUp = a;
            ++w->overdue; // until its driver returns
        }
        // A driver's cancel may itself wait on a silent network: never on this thread.
        if (a.stepping) std::thread([w] { w->interrupt.StopStep(); }).detach();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::multimap<Deadline, std::shared_ptr<Watched>> watches_;
    bool started_ = false;
    // What the thread sleeps until: only a nearer deadline wakes it.
    Deadline wakeAt_ = Deadline::max();
};

} // namespace

Answer RunWithDeadline(Backend& backend, const Target& target, const Command& command, int seconds,
                       std::atomic<int>& overdue) {
    if (target.deadline == Deadline::max()) {
        Interrupt none;
        return backend.Run(target, command, none);
    }
    const auto watched = std::make_shared<Watched>(overdue);
    Watchdog::Get().Add(target.deadline, watched);
    std::optional<Answer> answer;
    std::exception_ptr error;
    try {
        answer = backend.Run(target, command, watched->interrupt);
    } catch (...) {
        error = std::current_exception();
    }
    Watchdog::Get().Remove(target.deadline, watched.get());
    std::optional<Interrupt::Abandoned> givenUp;
    {
        std::lock_guard lock(watched->m);
        watched->returned = true;
        givenUp = watched->givenUp;
    }
    if (!givenUp) {
        if (error) std::rethrow_exception(error);
        return std::move(*answer);
    }
    --overdue;
    const Failure failure = givenUp->sent ? Failure::InDoubt : Failure::NotSent;
    const std::string source = platform::DataSourceName(target.connect);
    qCWarning(lcDb).noquote() << "no answer within" << seconds << "s from"
                              << QString::fromStdString(source) << "- the command was"
                              << FailureName(failure);
    throw CommandError(failure, platform::errnum::Database,
                       "The database did not answer within " + std::to_string(seconds) + " s (" +
                           source + ")",
                       {}, givenUp->begun);
}

} // namespace db
