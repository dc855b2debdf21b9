/*
 * Reads numbers from decimal text without passing the digits through binary floating point.
 * ReadInt16 does the main work: it splits the trimmed text into mantissa digits and a point
 * position, lets an exponent shift that position, rebuilds a plain decimal and hands it to
 * RoundHalfEven. ToInt16 and the text CInt differ only in how they report its status, and the CInt
 * for doubles first prints its value as text.
 */
#include "Numbers.h"

#include "Error.h"

#include <charconv>
#include <cmath>

namespace platform {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Exponents beyond this move every digit far outside the 16-bit range (or below one half).
constexpr int kExponentCap = 1000;

} // namespace

std::string_view TrimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsNumericText(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    int digits = 0, points = 0;
    for (; i < t.size(); ++i) {
        if (IsDigit(t[i]))
            ++digits;
        else if (t[i] == '.' && ++points <= 1)
            continue;
        else
            return false;
    }
    // A lone sign, a lone point and an empty text fail here, while "5." and ".5" pass.
    return digits > 0;
}

std::string RoundHalfEven(std::string_view digits) {
    const std::size_t point = digits.find('.');
    std::string whole(digits.substr(0, point));
    const std::string_view frac = point == std::string_view::npos ? "" : digits.substr(point + 1);
    bool up = false;
    if (!frac.empty()) {
        if (frac[0] > '5') {
            up = true;
        } else if (frac[0] == '5') {
            // Only an exact half looks at parity: 2.5 stays 2 and 3.5 becomes 4, but 2.501 goes up
            // because a nonzero digit follows the five.
            const bool rest = frac.substr(1).find_first_not_of('0') != std::string_view::npos;
            const bool odd = !whole.empty() && (whole.back() - '0') % 2 == 1;
            up = rest || odd;
        }
    }
    if (up) {
        // The carry turns trailing nines into zeros: 129 becomes 130, while 999 runs out of digits
        // and gets a leading 1, giving 1000. An empty whole part, as in ".6", becomes 1 the same
        // way.
        std::size_t i = whole.size();
        for (; i > 0 && whole[i - 1] == '9'; --i)
            whole[i - 1] = '0';
        if (i == 0)
            whole.insert(whole.begin(), '1');
        else
            ++whole[i - 1];
    }
    const std::size_t nz = whole.find_first_not_of('0');
    return nz == std::string::npos ? "0" : whole.substr(nz);
}

Int16Reading ReadInt16(std::string_view text) {
    const std::string_view t = TrimSpaces(text);
    std::size_t i = 0;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::string digits; // the mantissa's digits, without its point
    int pointAt = -1;   // how many of them stand before the point
    for (; i < t.size() && (IsDigit(t[i]) || t[i] == '.'); ++i) {
        if (t[i] == '.') {
            if (pointAt >= 0) return {};
            pointAt = static_cast<int>(digits.size());
        } else {
            digits += t[i];
        }
    }
    if (digits.empty()) return {};
    if (pointAt < 0) pointAt = static_cast<int>(digits.size());
    if (i < t.size()) {
        if (t[i] != 'e' && t[i] != 'E') return {};
        ++i;
        const bool expNegative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i == t.size()) return {};
        int exponent = 0;
        for (; i < t.size(); ++i) {
            if (!IsDigit(t[i])) return {};
            // Capped at every digit, so a long exponent cannot overflow the int.
            exponent = std::min(kExponentCap, exponent * 10 + (t[i] - '0'));
        }
        // 1.25e1 holds the digits 125 with the point after one of them; the exponent moves it
        // after two, so 12.5 is what gets rounded, to 12.
        pointAt += expNegative ? -exponent : exponent;
    }
    // Leading zeros say nothing; without them the point tells the size at once.
    const std::size_t nz = digits.find_first_not_of('0');
    if (nz == std::string::npos) return {Int16Status::Ok, 0};
    digits.erase(0, nz);
    pointAt -= static_cast<int>(nz);
    // Seven or more digits before the point mean at least 1000000, so the text is refused before a
    // large exponent could pad the string with zeros.
    if (pointAt > 6) return {Int16Status::OutOfRange, 0};
    std::string decimal;
    if (pointAt <= 0) {
        // Below one tenth: never as much as a half.
        if (pointAt < 0) return {Int16Status::Ok, 0};
        decimal = "0." + digits;
    } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
        decimal = digits + std::string(static_cast<std::size_t>(pointAt) - digits.size(), '0');
    } else {
        decimal = digits.substr(0, static_cast<std::size_t>(pointAt)) + "." +
                  digits.substr(static_cast<std::size_t>(pointAt));
    }
    const std::string whole = RoundHalfEven(decimal);
    // Rounding can add a digit, as 999999.5 becomes 1000000. At most six digits also keep stol
    // within a 32-bit long.
    if (whole.size() > 6) return {Int16Status::OutOfRange, 0};
    long v = std::stol(whole);
    if (negative) v = -v;
    if (v < -32768 || v > 32767) return {Int16Status::OutOfRange, 0};
    return {Int16Status::Ok, static_cast<std::int16_t>(v)};
}

std::optional<std::int16_t> ToInt16(std::string_view text) {
    const Int16Reading r = ReadInt16(text);
    if (r.status != Int16Status::Ok) return std::nullopt;
    return r.value;
}

std::int16_t CInt(std::string_view text) {
    const Int16Reading r = ReadInt16(text);
    switch (r.status) {
    case Int16Status::Ok:
        return r.value;
    case Int16Status::OutOfRange:
        throw Error(errnum::Overflow, "Overflow");
    case Int16Status::NotANumber:
        break;
    }
    throw Error(errnum::TypeMismatch, "Type mismatch");
}

std::int16_t CInt(double value) {
    // Infinity and NaN would print as words and be reported as a type mismatch; here they count as
    // overflow.
    if (!std::isfinite(value)) throw Error(errnum::Overflow, "Overflow");
    // The shortest text that reads back as the same value lies on the same side of every
    // half as the value itself, so rounding it rounds the value.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) throw Error(errnum::Overflow, "Overflow");
    return CInt(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

} // namespace platform
