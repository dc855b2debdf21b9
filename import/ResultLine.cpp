#include "ResultLine.h"

#include "ResultColumns.h"

#include <Numbers.h>

namespace importing {
namespace {

using platform::IsNumericText;
using platform::RoundHalfEven;
using platform::TrimSpaces;

// A field past the line's end is empty; a short one keeps what is there.
std::string_view Field(std::string_view line, FieldColumns at) {
    if (at.first - 1 >= line.size()) return {};
    return line.substr(at.first - 1, at.width);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the unsigned decimal text is 100 or more.
bool AtLeastHundred(std::string_view digits) {
    std::string_view whole = digits.substr(0, digits.find('.'));
    const std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string_view::npos ? std::string_view{} : whole.substr(nz);
    return whole.size() >= 3;
}

ParsedLine Skip(SkipReason reason, FieldColumns at) {
    return {std::nullopt, reason, static_cast<int>(at.first)};
}

} // namespace

std::string_view SkipReasonText(SkipReason reason) {
    switch (reason) {
    case SkipReason::None:
        return "none";
    case SkipReason::LabNumber:
        return "lab number is not numeric";
    case SkipReason::Bath:
        return "bath is not numeric";
    case SkipReason::Tube:
        return "tube is not one digit";
    case SkipReason::Duration:
        return "duration is not numeric";
    case SkipReason::Value:
        return "value is not numeric";
    }
    return "unknown";
}

std::string NormalizeValue(std::string_view value) {
    const bool negative = !value.empty() && value[0] == '-';
    const std::string_view unsigned_ =
        (!value.empty() && (value[0] == '+' || value[0] == '-')) ? value.substr(1) : value;
    if (!negative && AtLeastHundred(unsigned_)) return RoundHalfEven(unsigned_);
    // Below 100: cut one character after the decimal point, without rounding. A value without
    // a point is sent whole.
    const std::size_t point = value.find('.');
    if (point == std::string_view::npos) return std::string(value);
    return std::string(value.substr(0, std::min(value.size(), point + 2)));
}

ParsedLine ParseLine(std::string_view line) {
    const std::string_view lab = TrimSpaces(Field(line, columns::LabNumber));
    if (!IsNumericText(lab)) return Skip(SkipReason::LabNumber, columns::LabNumber);
    ResultLine r;
    const std::size_t width = columns::LabNumber.width;
    r.labNumber = std::string(width - std::min(width, lab.size()), '0') + std::string(lab);
    r.bath = TrimSpaces(Field(line, columns::Bath));
    r.tube = TrimSpaces(Field(line, columns::Tube));
    r.duration = TrimSpaces(Field(line, columns::Duration));
    const std::string_view value = TrimSpaces(Field(line, columns::Value));
    if (!IsNumericText(r.bath)) return Skip(SkipReason::Bath, columns::Bath);
    if (!IsNumericText(value)) return Skip(SkipReason::Value, columns::Value);
    // A tube or duration that the database would reject must not reach it, nor hold up the
    // work file: such lines are skipped like any other line that is not a result.
    if (r.tube.size() != 1 || !IsDigit(r.tube[0])) return Skip(SkipReason::Tube, columns::Tube);
    if (!IsNumericText(r.duration)) return Skip(SkipReason::Duration, columns::Duration);
    r.value = NormalizeValue(value);
    return {std::move(r), SkipReason::None, 0};
}

} // namespace importing
