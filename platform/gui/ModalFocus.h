#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QWindow;

namespace platform {

// While a window-modal box is open, gives it the focus back when the focus rests on a window it
// blocks (a click on the board). Decided once the window system's pending events are handled,
// never at the focus change itself: matchbox activates a dialog by focusing its owner first and
// the dialog next, and asking at once would ask for the same activation again, forever.
class ModalFocus final : public QObject {
  public:
    explicit ModalFocus(QWidget* box);

  private:
    void FocusChanged(QWindow* window);
    void Check();
    bool Blocks(const QWindow* window) const;

    QPointer<QWidget> box_;
    bool pending_ = false;
};

} // namespace platform
