/*
 * Ties a one-time job to a window through a child object that watches for the window's paint event
 * while a timer runs as the fallback. Both lead to Run, and whichever comes first wins.
 */
#include "FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

class FirstPaintJob final : public QObject {
  public:
    FirstPaintJob(QWidget* window, std::chrono::milliseconds latest, std::function<void()> job)
        : QObject(window), job_(std::move(job)) {
        window->installEventFilter(this);
        QTimer::singleShot(latest, this, &FirstPaintJob::Run);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Run after the paint, not inside it: the picture reaches the screen first.
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, &FirstPaintJob::Run);
        return QObject::eventFilter(watched, event);
    }

  private:
    void Run() {
        // Several paints and the fallback may each have queued a call; an empty job_ marks the
        // work as taken.
        if (!job_) return;
        parent()->removeEventFilter(this);
        const std::function<void()> job = std::move(job_);
        // A moved-from std::function need not be empty, so it is cleared explicitly.
        job_ = nullptr;
        deleteLater();
        job();
    }

    std::function<void()> job_;
};

} // namespace

void AfterFirstPaint(QWidget* window, std::chrono::milliseconds latest, std::function<void()> job) {
    new FirstPaintJob(window, latest, std::move(job));
}

} // namespace platform
