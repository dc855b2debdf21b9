#include "Application.h"

#include "Log.h"
#include "QtPlatform.h"

namespace platform {

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCCritical(lcBoard) << "unhandled error:" << e.what();
        // Told once; the process ends when the box is closed.
        static bool told = false;
        if (!told) {
            told = true;
            ReportUnhandledError(e);
        }
        return false;
    }
}

} // namespace platform
