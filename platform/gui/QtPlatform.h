#pragma once

#include "EventPump.h"
#include "Messages.h"
#include "Sound.h"
#include "WindowPlacement.h"

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace platform {

class QtEventPump final : public EventPump {
  public:
    int DoEvents() override;
};

// Top-most band through the window's stays-on-top flag, changed on the native window so that
// the board neither hides nor takes the focus.
class QtWindowPlacement final : public WindowPlacement {
  public:
    int SetWindowPos(WindowHandle hwnd, std::intptr_t insertAfter, int x, int y, int cx, int cy,
                     unsigned flags) override;
};

class QtMessages final : public Messages {
  public:
    explicit QtMessages(QWidget* parent = nullptr) : parent_(parent) {}
    // Boxes belong to this window (the board) unless a dialog of it is open.
    void SetOwner(QWidget* owner) { parent_ = owner; }
    void Show(const std::string& text) override;
    void Tell(const std::string& text) override;
    void Ask(const std::string& text, std::function<void()> onYes) override;

  private:
    QWidget* Owner() const;
    QMessageBox* NewBox(const std::string& text) const;
    QWidget* parent_;
};

// Finds a sound file named without a folder: the working folder, beside the executable, then
// the installed resources.
QString FindSoundFile(const QString& name);

// Leaves a shown window without any title, also where the system would name it after the
// program. Called from the window's show event.
void ShowWithoutTitle(QWidget* window);

// The desktop's event-sound library on Linux, PlaySound on Windows.
std::unique_ptr<Sound> MakeSystemSound();

// Shows an error that reached the top of an event handler and ends the process.
[[noreturn]] void ReportUnhandledError(const std::exception& e);

} // namespace platform
