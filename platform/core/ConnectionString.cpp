/*
 * Cuts a connection string into pieces with Pairs, then works through them in their written order.
 * Keys are compared by way of Upper; ConnectionValue and DataSourceName hand out values through
 * Unbraced, while masking copies what it keeps as written. Masking and PasswordNeedsBraces share
 * RestOfPassword, so they agree on which pieces belong to a password. No state is kept between
 * calls.
 */
#include "ConnectionString.h"

#include <cctype>
#include <optional>
#include <vector>

namespace platform {
namespace {

// The views point into the string given to Pairs, so a Pair must not outlive that string.
struct Pair {
    std::string_view key;   // as written, '=' not included
    std::string_view value; // as written, braces included
    bool hasValue = false;
};

// Splits at every ';' outside braces.
std::vector<Pair> Pairs(std::string_view s) {
    std::vector<Pair> out;
    std::size_t i = 0;
    // The <= lets an empty string through once, giving one empty piece.
    while (i <= s.size()) {
        Pair p;
        const std::size_t keyStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';')
            ++i;
        p.key = s.substr(keyStart, i - keyStart);
        if (i < s.size() && s[i] == '=') {
            p.hasValue = true;
            ++i;
            const std::size_t valueStart = i;
            std::size_t j = i;
            while (j < s.size() && s[j] == ' ')
                ++j;
            // A brace counts only as the value's first character after blanks; in "a{b;c" the ';'
            // still splits.
            if (j < s.size() && s[j] == '{') {
                // A braced value ends at a '}' that is not doubled.
                for (++j; j < s.size(); ++j) {
                    if (s[j] != '}') continue;
                    // In "{a}};b}" the doubled brace is stepped over, so the ';' stays inside and
                    // the last brace closes the value. Without a closing brace the value runs to
                    // the end of the string.
                    if (j + 1 < s.size() && s[j + 1] == '}') {
                        ++j;
                        continue;
                    }
                    ++j;
                    break;
                }
                i = j;
            }
            while (i < s.size() && s[i] != ';')
                ++i;
            p.value = s.substr(valueStart, i - valueStart);
        }
        out.push_back(p);
        if (i >= s.size()) break;
        ++i; // the ';'
        // A ';' at the very end adds an empty piece, so that joining the pieces again gives that
        // ';' back.
        if (i == s.size()) {
            out.push_back({});
            break;
        }
    }
    return out;
}

// Drops every space, also inside the key: "Server Name" becomes "SERVERNAME". The cast is needed
// because toupper is undefined for negative char values.
std::string Upper(std::string_view key) {
    std::string k;
    for (char c : key)
        if (c != ' ') k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
}

std::string Unbraced(std::string_view value) {
    std::size_t a = value.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    std::size_t b = value.find_last_not_of(' ');
    value = value.substr(a, b - a + 1);
    // Braces come off only as a pair; a value with just one of them is returned with its outer
    // blanks trimmed.
    if (value.size() < 2 || value.front() != '{' || value.back() != '}') return std::string(value);
    std::string out;
    const std::string_view inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        // Skips the second of two closing braces: "{a}}b}" gives "a}b".
        if (inner[i] == '}' && i + 1 < inner.size() && inner[i + 1] == '}') ++i;
    }
    return out;
}

} // namespace

namespace {

bool IsPassword(const Pair& p) {
    const std::string k = Upper(p.key);
    return p.hasValue && (k == "PWD" || k == "PASSWORD");
}

// A piece without '=' right after an unbraced password ("PWD=ab;cd") is the rest of it: the
// password held a ';' and was not braced.
bool RestOfPassword(const std::vector<Pair>& pairs, std::size_t i) {
    if (pairs[i].hasValue || Upper(pairs[i].key).find_first_not_of(" \t") == std::string::npos)
        return false;
    // Walks back over pieces without '=' to the nearest one with a value. In "PWD=ab;cd;ef" the
    // piece "ef" passes "cd" and reaches PWD; in "PWD=ab;DSN=x;cd" the walk stops at DSN.
    for (std::size_t j = i; j-- > 0;) {
        if (IsPassword(pairs[j])) return true;
        if (pairs[j].hasValue) return false;
    }
    return false;
}

} // namespace

std::string MaskConnectionString(std::string_view connect) {
    std::string out;
    const std::vector<Pair> pairs = Pairs(connect);
    bool first = true;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        // Skipped before the separator is written, so its ';' goes too: "PWD=ab;cd;DSN=x" becomes
        // "PWD=****;DSN=x".
        if (RestOfPassword(pairs, i)) continue;
        if (!first) out += ';';
        first = false;
        out += p.key;
        if (!p.hasValue) continue;
        out += '=';
        // Four asterisks whatever the length, so the password's length does not show either.
        out += IsPassword(p) ? std::string("****") : std::string(p.value);
    }
    return out;
}

bool PasswordNeedsBraces(std::string_view connect) {
    const std::vector<Pair> pairs = Pairs(connect);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (RestOfPassword(pairs, i)) return true;
    return false;
}

std::string ConnectionValue(std::string_view connect, std::string_view key) {
    std::string found;
    const std::string wanted = Upper(key);
    // No early exit, as a later pair must overwrite an earlier one: "UID=a;uid=b" gives "b".
    for (const Pair& p : Pairs(connect))
        if (p.hasValue && Upper(p.key) == wanted) found = Unbraced(p.value);
    return found;
}

std::string DataSourceName(std::string_view connect) {
    std::optional<std::string> dsn, server;
    for (const Pair& p : Pairs(connect)) {
        const std::string k = Upper(p.key);
        if (k == "DSN") dsn = Unbraced(p.value);
        if (k == "SERVER" || k == "SERVERNAME") server = Unbraced(p.value);
    }
    // The DSN wins over the server wherever each stands in the string.
    if (dsn) return "data source " + *dsn;
    if (server) return "server " + *server;
    return MaskConnectionString(connect);
}

} // namespace platform
