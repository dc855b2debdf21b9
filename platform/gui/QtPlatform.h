#pragma once

#include "Messages.h"
#include "Sound.h"
#include "WindowPlacement.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace platform {

// Top-most band through the window's stays-on-top flag, changed on the native window so that
// the board neither hides nor takes the focus.
class QtWindowPlacement final : public WindowPlacement {
  public:
    int SetWindowPos(WindowHandle hwnd, std::intptr_t insertAfter, int x, int y, int cx, int cy,
                     unsigned flags) override;
};

// Message boxes, opened and never executed. Called from another thread, the box is opened on
// the window's thread.
class QtMessages final : public Messages {
  public:
    explicit QtMessages(QWidget* parent = nullptr) : parent_(parent) {}
    // Boxes belong to this window (the board) unless a dialog of it is open. Set before any
    // other thread may tell something.
    void SetOwner(QWidget* owner) { parent_ = owner; }
    void Show(const std::string& text) override;
    void Tell(const std::string& text) override;
    void Ask(const std::string& text, std::function<void()> onYes) override;

  private:
    QWidget* Owner() const;
    QMessageBox* NewBox(const std::string& text) const;
    // Runs f on the window's thread: at once when this is it.
    void OnWindowThread(std::function<void()> f);
    QWidget* parent_;
    // The texts open in boxes that hold nothing; shared with the boxes, which may outlive this.
    std::shared_ptr<QStringList> open_ = std::make_shared<QStringList>();
};

// Finds a sound file named without a folder: the working folder, beside the executable, then
// the installed resources.
QString FindSoundFile(const QString& name);

// Leaves a shown window without any title, also where the system would name it after the
// program. Called from the window's show event.
void ShowWithoutTitle(QWidget* window);

// The desktop's event-sound library on Linux, PlaySound on Windows.
std::unique_ptr<Sound> MakeSystemSound();

// Shows an error that reached the top of an event handler; the process ends once the box is
// closed. Nothing else runs meanwhile: every window but the box is closed.
void ReportUnhandledError(const std::exception& e);

} // namespace platform
