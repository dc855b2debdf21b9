/*
 * Builds a fixed-column result line by overwriting a blank line one field at a time.
 */
#include "ResultColumns.h"

#include <stdexcept>

namespace importing {
namespace {

void Put(std::string& line, FieldColumns at, std::string_view text) {
    if (text.size() > at.width)
        throw std::invalid_argument("a result field is wider than its columns: " +
                                    std::string(text));
    // Columns count from 1, offsets from 0: "200.5" in Duration goes to offset 16 - 1 + 7 - 5 = 17
    // and ends in column 22.
    line.replace(at.first - 1 + at.width - text.size(), text.size(), text);
}

} // namespace

std::string FormatResultLine(std::string_view labNumber, std::string_view bath,
                             std::string_view tube, std::string_view duration,
                             std::string_view value) {
    std::string line(columns::Value.first - 1 + columns::Value.width, ' ');
    Put(line, columns::LabNumber, labNumber);
    Put(line, columns::Bath, bath);
    Put(line, columns::Tube, tube);
    Put(line, columns::Duration, duration);
    Put(line, columns::Value, value);
    return line;
}

} // namespace importing
