#include "Mailbox.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {

void Mailbox::Post(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard lock(m_);
        letters_.push_back(std::move(work));
        wake = !std::exchange(wakeUpPosted_, true);
    }
    // By name: Qt makes the wake-up's event itself, and nothing of ours rides in it.
    if (wake) QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
}

void Mailbox::Deliver() {
    std::vector<std::function<void()>> letters;
    {
        std::lock_guard lock(m_);
        letters.swap(letters_);
        wakeUpPosted_ = false;
    }
    for (auto& work : letters)
        work();
}

namespace {

Mailbox*& WindowBox() {
    static Mailbox* box = nullptr;
    return box;
}

// Made with the application, on its thread, before any other thread can post to it; it goes
// with the application.
void MakeWindowBox() {
    auto* box = new Mailbox(QCoreApplication::instance());
    WindowBox() = box;
    // A later application (the board's, after the one that read the command line) makes its own.
    QObject::connect(box, &QObject::destroyed, [box] {
        if (WindowBox() == box) WindowBox() = nullptr;
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(MakeWindowBox)

Mailbox& WindowThread() {
    return *WindowBox();
}

} // namespace platform
