#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace importing {

// The fields of one valid line of the work file, all texts.
struct ResultLine {
    std::string labNumber; // 8 characters, filled with leading zeros
    std::string bath;      // one digit
    std::string tube;      // one digit
    std::string duration;  // numeric text
    std::string value;     // normalised viscosity
    friend bool operator==(const ResultLine&, const ResultLine&) = default;
};

// Why a line is not a result, and the first column of the field that decided it.
enum class SkipReason { None, LabNumber, Bath, Tube, Duration, Value };

struct ParsedLine {
    std::optional<ResultLine> result;
    SkipReason reason = SkipReason::None;
    int column = 0;
};

std::string_view SkipReasonText(SkipReason reason);

// Cuts a fixed-column line into its fields, or tells why it is skipped.
ParsedLine ParseLine(std::string_view line);

// A result for a valid line; nothing for a line to skip.
inline std::optional<ResultLine> ParseResultLine(std::string_view line) {
    return ParseLine(line).result;
}

// The value text to send, given the trimmed numeric value field.
std::string NormalizeValue(std::string_view trimmedValue);

} // namespace importing
