#include "ResultLine.h"

namespace importing {
namespace {

// Columns counted from 1; a field past the line's end is empty, a short one keeps what is there.
std::string_view Mid(std::string_view line, std::size_t column, std::size_t width) {
    if (column - 1 >= line.size()) return {};
    return line.substr(column - 1, width);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Rounds a non-negative decimal text to an integer, an exact half going to the even neighbour.
std::string RoundHalfEven(std::string_view digits) {
    const std::size_t point = digits.find('.');
    std::string whole(digits.substr(0, point));
    std::string_view frac = point == std::string_view::npos ? "" : digits.substr(point + 1);
    bool up = false;
    if (!frac.empty()) {
        if (frac[0] > '5') {
            up = true;
        } else if (frac[0] == '5') {
            const bool rest = frac.substr(1).find_first_not_of('0') != std::string_view::npos;
            const bool odd = !whole.empty() && (whole.back() - '0') % 2 == 1;
            up = rest || odd;
        }
    }
    if (up) {
        int i = static_cast<int>(whole.size()) - 1;
        for (; i >= 0 && whole[static_cast<std::size_t>(i)] == '9'; --i)
            whole[static_cast<std::size_t>(i)] = '0';
        if (i < 0)
            whole.insert(whole.begin(), '1');
        else
            ++whole[static_cast<std::size_t>(i)];
    }
    const std::size_t nz = whole.find_first_not_of('0');
    return nz == std::string::npos ? "0" : whole.substr(nz);
}

// Whether the unsigned decimal text is 100 or more.
bool AtLeastHundred(std::string_view digits) {
    std::string_view whole = digits.substr(0, digits.find('.'));
    const std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string_view::npos ? std::string_view{} : whole.substr(nz);
    return whole.size() >= 3;
}

ParsedLine Skip(SkipReason reason, int column) {
    return {std::nullopt, reason, column};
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
    return digits > 0;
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
    const std::string_view lab = TrimSpaces(Mid(line, 1, 8));
    if (!IsNumericText(lab)) return Skip(SkipReason::LabNumber, 1);
    ResultLine r;
    r.labNumber = std::string(8 - std::min<std::size_t>(8, lab.size()), '0') + std::string(lab);
    r.bath = TrimSpaces(Mid(line, 12, 1));
    r.tube = TrimSpaces(Mid(line, 14, 1));
    r.duration = TrimSpaces(Mid(line, 16, 7));
    const std::string_view value = TrimSpaces(Mid(line, 23, 9));
    if (!IsNumericText(r.bath)) return Skip(SkipReason::Bath, 12);
    if (!IsNumericText(value)) return Skip(SkipReason::Value, 23);
    // A tube or duration that the database would reject must not reach it, nor hold up the
    // work file: such lines are skipped like any other line that is not a result.
    if (r.tube.size() != 1 || !IsDigit(r.tube[0])) return Skip(SkipReason::Tube, 14);
    if (!IsNumericText(r.duration)) return Skip(SkipReason::Duration, 16);
    r.value = NormalizeValue(value);
    return {std::move(r), SkipReason::None, 0};
}

} // namespace importing
