#pragma once

#include "Health.h"

#include <QObject>

class QSystemTrayIcon;
class QMenu;

namespace board {

// Where the desktop has a system tray: an icon in the health colour with the same tooltip,
// and notifications for a rerun and for held imports.
class HealthTray : public QObject {
    Q_OBJECT
  public:
    // Nothing is made where there is no tray.
    static std::unique_ptr<HealthTray> IfAvailable(QMenu* menu, QObject* parent);
    explicit HealthTray(QMenu* menu);
    ~HealthTray() override;

    void Show(const HealthStatus& status, const QString& tooltip);
    void Notify(const QString& title, const QString& text, bool warning);

  private:
    QSystemTrayIcon* icon_;
    HealthState shown_ = HealthState::Ok;
    bool first_ = true;
};

} // namespace board
