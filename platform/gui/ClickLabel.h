#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace platform {

// A label that takes its own mouse presses (so that they never reach the window behind it)
// and reports a click, and the release with its position.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  Q_SIGNALS:
    void clicked();
    void released(QPointF position);

  protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        Q_EMIT released(e->position());
        if (rect().contains(e->position().toPoint())) Q_EMIT clicked();
    }
};

} // namespace platform
