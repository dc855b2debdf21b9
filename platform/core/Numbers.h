#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the system reads numbers from text: one home for trimming, the numeric-text test, the
// half-to-even rounding and the 16-bit integer reading.
namespace platform {

// Removes leading and trailing space characters, and no other character.
std::string_view TrimSpaces(std::string_view text);

// An optional sign, then digits with at most one decimal point among them, at least one digit.
bool IsNumericText(std::string_view trimmed);

// Rounds an unsigned decimal text (digits with at most one point) to a whole number, an exact
// half going to the even neighbour. The digits of the result, without leading zeros.
std::string RoundHalfEven(std::string_view unsignedDecimal);

enum class Int16Status { Ok, NotANumber, OutOfRange };

struct Int16Reading {
    Int16Status status = Int16Status::NotANumber;
    std::int16_t value = 0;
};

// Reads a decimal text (spaces around it allowed; a sign, a point and an exponent allowed) as
// a 16-bit signed integer: rounded on the decimal digits themselves, never through a binary
// floating-point value, an exact half to the even neighbour; outside -32768..32767 out of range.
Int16Reading ReadInt16(std::string_view text);

// The reading, or nothing when the text is not a number or out of range.
std::optional<std::int16_t> ToInt16(std::string_view text);

// The reading, raising platform::Error 13 (type mismatch) or 6 (overflow).
std::int16_t CInt(std::string_view text);
// The same rounding for a binary value, read from its shortest exact decimal text.
std::int16_t CInt(double value);

} // namespace platform
