#include "ModalFocus.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace platform {

ModalFocus::ModalFocus(QWidget* box) : box_(box) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ModalFocus::FocusChanged);
}

void ModalFocus::FocusChanged(QWindow* window) {
    if (pending_ || !Blocks(window)) return;
    pending_ = true;
    QTimer::singleShot(0, this, &ModalFocus::Check);
}

void ModalFocus::Check() {
    pending_ = false;
    if (box_ && box_->isVisible() && Blocks(QGuiApplication::focusWindow())) box_->activateWindow();
}

bool ModalFocus::Blocks(const QWindow* window) const {
    if (!box_ || !window || !box_->windowHandle() || window == box_->windowHandle()) return false;
    // The box blocks its owner and every window the owner owns; a menu or a window of another
    // owner keeps its focus.
    const QWindow* owner = box_->windowHandle()->transientParent();
    for (const QWindow* w = window; w && owner; w = w->transientParent())
        if (w == owner) return true;
    return false;
}

} // namespace platform
