#pragma once

#include <QObject>
#include <chrono>

class QWidget;

namespace platform {

// Lets a window repaint at most once per interval. A pass over a long backlog changes a light
// for nearly every line and handles the window's events before each one: without a pace the
// window would be painted again for every line, which costs more than the line itself. A
// repaint held back is made when the interval is over, so the last state always shows.
class PaintPacer final : public QObject {
  public:
    PaintPacer(QWidget* window, std::chrono::milliseconds interval);
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    bool held_ = false;
    bool releasing_ = false;
};

} // namespace platform
