#pragma once
// Number reading shared by the statement handling and the coordinate words.

#include <cstdint>
#include <expected>
#include <string_view>

#include "lib_excellon/excellon.hpp"

namespace lib_excellon {

inline constexpr double kInch = 25.4;
// Magnitudes above this many millimetres are refused; exactly it passes.
inline constexpr double kValueLimit = 100000.0;

// A decimal literal: "cannot parse float from empty string" or "invalid
// float literal".
[[nodiscard]] std::expected<double, ExcellonError> read_float(std::string_view text);

// The digits of a tool number as a signed 32-bit value: "number too large to
// fit in target type" beyond it.
[[nodiscard]] std::expected<int32_t, ExcellonError> read_tool_number(std::string_view digits);

// `value` mm when finite and within the limit, else "coordinate out of
// range: " and `written` (the value as the file gave it) in its short form.
[[nodiscard]] std::expected<double, ExcellonError> checked_length(double value, double written);

}  // namespace lib_excellon
