#pragma once
// Number reading with the messages the reader reports, and the range check
// of every imported length.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "lib_gerber/gerber_error.hpp"

namespace lib_gerber {

// Magnitudes above this many millimetres are refused; exactly it passes.
inline constexpr double kCoordinateLimit = 100000.0;

// A signed 32-bit decimal integer: "cannot parse integer from empty string",
// "invalid digit found in string", "number too large to fit in target type"
// or "number too small to fit in target type" (as InvalidNumber payloads).
[[nodiscard]] std::expected<int32_t, GerberError> read_i32(std::string_view text);
[[nodiscard]] std::expected<uint32_t, GerberError> read_u32(std::string_view text);

// A decimal floating-point literal (sign, digits with one optional point,
// exponent; also "inf", "infinity" and "nan" in any case): fails with
// "cannot parse float from empty string" or "invalid float literal".
[[nodiscard]] std::expected<double, GerberError> read_f64(std::string_view text);

// Fails with "coordinate out of range: " and the value in its short form
// when the value is NaN, infinite or beyond the limit.
[[nodiscard]] std::expected<double, GerberError> check_coordinate(double value_mm);

}  // namespace lib_gerber
