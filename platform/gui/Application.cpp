#include "Application.h"

#include "Log.h"
#include "QtPlatform.h"

namespace platform {

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCCritical(lcBoard) << "unhandled error:" << e.what();
        ReportUnhandledError(e);
    }
}

} // namespace platform
