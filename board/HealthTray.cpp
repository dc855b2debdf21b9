/*
 * Shows the health as a coloured disc in the system tray and passes notes on to the desktop. The
 * disc is redrawn only when the state changes, the tooltip set at every Show.
 */
#include "HealthTray.h"

#include <Controls.h>

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace board {

std::unique_ptr<HealthTray> HealthTray::IfAvailable(QMenu* menu, QObject*) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<HealthTray>(menu);
}

// The icon is this object's child and goes with it; the menu is not taken over.
HealthTray::HealthTray(QMenu* menu) : icon_(new QSystemTrayIcon(this)) {
    icon_->setContextMenu(menu);
}

HealthTray::~HealthTray() = default;

void HealthTray::Show(const HealthStatus& status, const QString& tooltip) {
    // shown_ starts as Ok, so without first_ a board that begins Ok would get no icon.
    if (first_ || status.state != shown_) {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(platform::ToQColor(HealthColour(status.state)));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.end();
        icon_->setIcon(QIcon(pixmap));
        icon_->show();
        shown_ = status.state;
        first_ = false;
    }
    icon_->setToolTip(tooltip);
}

void HealthTray::Notify(const QString& title, const QString& text, bool warning) {
    icon_->showMessage(title, text,
                       warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}

} // namespace board
