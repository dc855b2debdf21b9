#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// An error raised by a file-system, database or conversion operation: a number and a
// description, as the board shows them to the operator.
class Error : public std::runtime_error {
  public:
    Error(std::int32_t number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    std::int32_t Number() const { return number_; }
    std::string Description() const { return what(); }

  private:
    std::int32_t number_;
};

// Well-known error numbers of the platform layer.
namespace errnum {
inline constexpr std::int32_t Overflow = 6;
inline constexpr std::int32_t Internal = 51;
inline constexpr std::int32_t TypeMismatch = 13;
inline constexpr std::int32_t FileNotFound = 53;
inline constexpr std::int32_t FileExists = 58;
inline constexpr std::int32_t PermissionDenied = 70;
inline constexpr std::int32_t PathAccess = 75;
inline constexpr std::int32_t PathNotFound = 76;
inline constexpr std::int32_t NoSuchProperty = 438;
inline constexpr std::int32_t Database = 3000;
// The row set's own errors, as the database client numbers them.
inline constexpr std::int32_t NoCurrentRecord = 3021;
inline constexpr std::int32_t NoSuchColumn = 3265;
inline constexpr std::int32_t ObjectClosed = 3704;
// What SQL Server answers to a call it cannot run; the embedded lab database answers the same.
inline constexpr std::int32_t MissingParameter = 201;
inline constexpr std::int32_t NoSuchProcedure = 2812;
inline constexpr std::int32_t ConversionFailed = 8114;
} // namespace errnum

} // namespace platform
