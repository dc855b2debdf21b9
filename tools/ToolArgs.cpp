/*
 * Turns command-line text into checked numbers and fetches passwords, throwing UsageError for
 * whatever does not fit, so that callers get a usable value or an exception. A password comes from
 * a hidden prompt when standard input is a terminal and from one plain line otherwise; both ways
 * end in the same line reader.
 */
#include "ToolArgs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace tools {

long long ParseInteger(const std::string& text, const std::string& what, long long min,
                       long long max) {
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would condemn a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Empty text needs its own test: strtoll gives 0 for it with end at the terminator, which
    // would pass wherever min allows 0.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < min || v > max)
        throw UsageError(what + " must be a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not \"" + text + "\"");
    return v;
}

double ParseDecimal(const std::string& text, const std::string& what) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan", and turns 1e999 into infinity; isfinite refuses all
    // three.
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        throw UsageError(what + " must be a number, not \"" + text + "\"");
    return v;
}

namespace {

std::string ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line)) throw UsageError("no password on standard input");
    // Input with CRLF line ends would otherwise leave a carriage return in the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

#ifndef _WIN32
// One line from the terminal with echo off; the terminal is restored however it ends.
std::string ReadHidden(const std::string& prompt) {
    // The prompt goes to standard error, which keeps standard output for results.
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // The destructor also runs when ReadLine throws at end of input. It prints the line break that
    // the user's own Enter did not show.
    struct Restore {
        termios t;
        ~Restore() {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
            std::fprintf(stderr, "\n");
        }
    } restore{before};
    return ReadLine();
}
#endif

} // namespace

std::string ReadPassword(const std::string& prompt, bool confirm) {
#ifndef _WIN32
    if (isatty(STDIN_FILENO)) {
        const std::string first = ReadHidden(prompt + ": ");
        if (first.empty()) throw UsageError("the password is empty");
        // The second prompt appears only when confirm is set.
        if (confirm && ReadHidden(prompt + " again: ") != first)
            throw UsageError("the two passwords differ");
        return first;
    }
#else
    (void)prompt;
    (void)confirm;
#endif
    // Piped input is read once; confirm has no effect here.
    const std::string line = ReadLine();
    if (line.empty()) throw UsageError("the password is empty");
    return line;
}

} // namespace tools
