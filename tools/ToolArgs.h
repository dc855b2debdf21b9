#pragma once

#include <stdexcept>
#include <string>

// What the command-line tools share: how they read numbers and how they fail on a bad
// argument (a message and exit code 2, never an abort).
namespace tools {

// A bad or malformed argument: the tool says so and ends with exit code 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kUsageExit = 2;

// A whole number within [min, max], named in the message when it is not one.
long long ParseInteger(const std::string& text, const std::string& what, long long min,
                       long long max);
// A finite decimal number (a point, never a comma).
double ParseDecimal(const std::string& text, const std::string& what);

// Reads a password: from a terminal without echo, asked twice when confirm is set; from a
// pipe, one line.
std::string ReadPassword(const std::string& prompt, bool confirm);

} // namespace tools
