#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

// Hands work from any thread to the thread the mailbox lives in, in the order it was posted.
// The work itself goes through a lock of ours, not through Qt's event queue: only a wake-up
// does, so that the hand-over is one the thread checker sees. A mailbox that goes drops the
// work still in it, as a queued call to a deleted object is dropped.
class Mailbox final : public QObject {
    Q_OBJECT
  public:
    explicit Mailbox(QObject* parent = nullptr) : QObject(parent) {}
    // From any thread, while the mailbox exists.
    void Post(std::function<void()> work);

  private Q_SLOTS:
    void Deliver();

  private:
    std::mutex m_;
    std::vector<std::function<void()>> letters_;
    bool wakeUpPosted_ = false;
};

// The window's thread's mailbox (the application's thread), made with the application.
Mailbox& WindowThread();

} // namespace platform
