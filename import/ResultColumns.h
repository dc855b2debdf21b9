#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where each field of a result line stands: the analyser's fixed columns, counted from 1.
namespace importing {

struct FieldColumns {
    std::size_t first;
    std::size_t width;
};

namespace columns {
inline constexpr FieldColumns LabNumber{1, 8};
inline constexpr FieldColumns Bath{12, 1};
inline constexpr FieldColumns Tube{14, 1};
inline constexpr FieldColumns Duration{16, 7};
inline constexpr FieldColumns Value{23, 9};
} // namespace columns

// A line as the analyser writes it: each field right-aligned in its columns, spaces between.
// For the programs that write result lines (the simulator, tests, benchmarks); a field wider
// than its columns raises std::invalid_argument.
std::string FormatResultLine(std::string_view labNumber, std::string_view bath,
                             std::string_view tube, std::string_view duration,
                             std::string_view value);

} // namespace importing
