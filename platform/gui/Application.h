#pragma once

#include <QApplication>

namespace platform {

// An error that reaches the top of an event handler is shown with its number and
// description, and ends the process.
class Application : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace platform
