#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform {

// Where the system tells the operator something: a modal message box with one OK button and
// the application's title on the board, standard error in a tool, a recorder in tests.
class Messages {
  public:
    virtual ~Messages() = default;
    // Waits until the operator has read it (OK).
    virtual void Show(const std::string& text) = 0;
    // Tells without waiting: the box stays open while the program goes on.
    virtual void Tell(const std::string& text) { Show(text); }
    // Asks a yes-or-no question without waiting; onYes runs when the answer is yes. Where
    // nobody can answer, the answer is no.
    virtual void Ask(const std::string& text, std::function<void()> onYes) {
        (void)text;
        (void)onYes;
    }
};

// The text for an error that reached the top of an event handler: its number and description.
std::string UnhandledErrorText(const std::exception& e);

} // namespace platform
