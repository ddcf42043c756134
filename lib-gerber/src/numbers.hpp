#pragma once
// Number reading with the messages the reader reports, and the range check
// of every imported length.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "lib_gerber/gerber_error.hpp"

namespace lib_gerber {

// The text for a message: cut after `limit` bytes, with "…" after it.
std::string shown(std::string_view text, size_t limit = 60);

// Magnitudes above this many millimetres are refused; exactly it passes.
inline constexpr double kCoordinateLimit = 100000.0;

// A signed 32-bit decimal integer: "missing number", "invalid number '…'",
// "number … is too large" or "number … is too small" (as InvalidNumber
// payloads).
[[nodiscard]] std::expected<int32_t, GerberError> read_i32(std::string_view text);
[[nodiscard]] std::expected<uint32_t, GerberError> read_u32(std::string_view text);

// A decimal floating-point literal (sign, digits with one optional point,
// exponent; also "inf", "infinity" and "nan" in any case): fails with
// "missing number" or "invalid number '…'" naming the text.
[[nodiscard]] std::expected<double, GerberError> read_f64(std::string_view text);

// Fails with "coordinate out of range: " and the value in its short form
// when the value is NaN, infinite or beyond the limit.
[[nodiscard]] std::expected<double, GerberError> check_coordinate(double value_mm);

}  // namespace lib_gerber
