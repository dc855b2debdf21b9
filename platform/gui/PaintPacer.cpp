/*
 * Filters the window's update requests: one that comes too early is swallowed, and a single timer
 * posts a replacement when the interval ends.
 */
#include "PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace platform {

PaintPacer::PaintPacer(QWidget* window, std::chrono::milliseconds interval)
    : QObject(window), window_(window), interval_(interval) {
    window->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest) return false;
    const auto now = std::chrono::steady_clock::now();
    // releasing_ lets the posted request through without consulting the clock again.
    if (releasing_ || now - last_ >= interval_) {
        releasing_ = false;
        last_ = now;
        return false;
    }
    // Further requests during the wait share the timer already running.
    if (!held_) {
        held_ = true;
        // With a 100 ms interval and 30 ms gone, this waits 70 ms; rounding up avoids ending
        // early.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(interval_ - (now - last_));
        QTimer::singleShot(wait, this, [this] {
            held_ = false;
            releasing_ = true;
            QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
        });
    }
    return true; // the widget's own request stays pending until the one posted above arrives
}

} // namespace platform
