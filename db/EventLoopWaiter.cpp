#include "EventLoopWaiter.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace db {
namespace {

// Below this the user sees no pause; most commands are answered well within it.
constexpr auto kQuietWait = std::chrono::milliseconds(5);

} // namespace

bool EventLoopWaiter::Wait(Job& job, Deadline deadline) {
    if (job.WaitUntil(std::min(deadline, std::chrono::steady_clock::now() + kQuietWait)))
        return true;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= Deadline::duration::zero()) return job.Done();
        QEventLoop loop;
        bool woken = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            woken = true;
            loop.quit();
        });
        if (deadline != Deadline::max())
            timer.start(static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1 << 30)));
        // The worker's notice arrives as a queued call; once the notification is removed no
        // new one is posted, and one still queued dies with the loop.
        job.OnDone([&loop, &woken] {
            QMetaObject::invokeMethod(
                &loop,
                [&loop, &woken] {
                    woken = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        loop.exec();
        job.OnDone(nullptr);
        if (job.Done()) return true;
        // Left without our own notice: the application is quitting.
        if (!woken) return false;
    }
}

} // namespace db
