#pragma once

#include <QObject>

namespace platform {

// For the start-up benchmark: on the watched window's first paint, prints the wall-clock
// time ("first-paint-ns N"), then half a second later its resident memory ("VmRSS: ..."),
// and ends the event loop.
class FirstPaintProbe : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool done_ = false;
};

} // namespace platform
