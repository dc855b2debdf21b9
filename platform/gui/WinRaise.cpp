#include <QWindow>

#include <windows.h>

namespace platform {

// Windows documents HWND_TOPMOST for placing a top-most window above the other top-most ones;
// wine 8 keeps a top-most board above an owned box that is raised with HWND_TOP (what
// QWindow::raise() sends). Not activated: the operator's focus stays where it is.
void RaiseTopMost(QWindow* window) {
    ::SetWindowPos(reinterpret_cast<HWND>(window->winId()), HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

} // namespace platform
