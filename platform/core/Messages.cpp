/*
 * Turns a caught exception into operator text, with number and description when it is a platform
 * Error.
 */
#include "Messages.h"

#include "Error.h"

namespace platform {

std::string UnhandledErrorText(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e))
        return "Run-time error '" + std::to_string(err->Number()) + "':\n\n" + err->Description();
    return std::string("Run-time error:\n\n") + e.what();
}

} // namespace platform
