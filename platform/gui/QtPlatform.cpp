#include "QtPlatform.h"

#include "Error.h"
#include "Forms.h"
#include "Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

namespace platform {

int QtEventPump::DoEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return Forms::Count();
}

int QtWindowPlacement::SetWindowPos(WindowHandle hwnd, std::intptr_t insertAfter, int, int, int,
                                    int, unsigned) {
    QWidget* widget = QWidget::find(static_cast<WId>(hwnd));
    if (!widget || !widget->isWindow()) return 0;
    const bool topmost = insertAfter == HWND_TOPMOST;
    if (!topmost && insertAfter != HWND_NOTOPMOST) return 0;
    // The flag changes on the native window in place: QWidget::setWindowFlag would hide the
    // board and show it again, which flickers and can take the focus.
    if (widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != topmost)
        widget->overrideWindowFlags(widget->windowFlags() ^ Qt::WindowStaysOnTopHint);
    if (QWindow* window = widget->windowHandle()) {
        if (window->flags().testFlag(Qt::WindowStaysOnTopHint) != topmost)
            window->setFlag(Qt::WindowStaysOnTopHint, topmost);
        if (topmost && widget->isVisible()) {
            window->raise();
            // A modal dialog of the board stays above it.
            if (QWidget* modal = QApplication::activeModalWidget();
                modal && modal != widget && modal->isVisible() && modal->windowHandle())
                modal->windowHandle()->raise();
        }
    }
    return 1;
}

void QtMessages::Tell(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                QString::fromStdString(text), QMessageBox::Ok, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void QtMessages::Show(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                    QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.exec();
}

void ReportUnhandledError(const std::exception& e) {
    FlushLog();
    QtMessages().Show(UnhandledErrorText(e));
    std::_Exit(1);
}

QString FindSoundFile(const QString& name) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList folders{QDir::currentPath(), exeDir,
                              exeDir + QStringLiteral("/../share/viscboard"),
                              QStringLiteral(VISCBOARD_DATADIR)};
    for (const QString& folder : folders) {
        const QFileInfo info(QDir(folder), name);
        if (info.isFile()) return info.absoluteFilePath();
    }
    return {};
}

} // namespace platform
