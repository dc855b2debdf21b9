#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform {

// Where the system tells the operator something: a message box with one OK button and the
// application's title on the board, standard error in a tool, a recorder in tests. Nothing
// here waits for the operator, and every call may come from any thread.
class Messages {
  public:
    virtual ~Messages() = default;
    // A box that holds the window it is about (the board, or its open dialog) until it is
    // read; the caller goes on at once.
    virtual void Show(const std::string& text) = 0;
    // A box that holds nothing: the program goes on while it is open. A text that is open in
    // such a box already is not shown twice.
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
