/*
 * Takes start-up figures from inside the event loop, in two steps: the first paint event starts a
 * one-shot timer, whose callback finishes the run with exit code 0.
 */
#include "FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace platform {

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !done_) {
        done_ = true;
        // Taken before the window handles the paint, so drawing time is not included.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("first-paint-ns %lld\n",
                    static_cast<long long>(std::chrono::nanoseconds(now).count()));
        QTimer::singleShot(500, [] {
            std::FILE* f = std::fopen("/proc/self/status", "r");
            char line[256];
            // If the file cannot be opened, the memory line is simply left out.
            while (f && std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "VmRSS:", 6) == 0) std::printf("%s", line);
            if (f) std::fclose(f);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    // The base returns false, so the window still gets its paint.
    return QObject::eventFilter(watched, event);
}

} // namespace platform
