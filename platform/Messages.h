#pragma once

#include <string>

namespace platform {

// Modal message boxes with one OK button and the application's title. A seam, so that
// tests can record what the operator would have been told.
class Messages {
  public:
    virtual ~Messages() = default;
    virtual void Show(const std::string& text) = 0;
};

// Shows the error's number and description, as for an error that reached the top of an
// event handler.
std::string UnhandledErrorText(const std::exception& e);

} // namespace platform
