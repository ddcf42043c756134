#pragma once
// Number texts of SVG documents: coordinates written with at most six
// decimals, and numbers, lengths and number lists read from attributes.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_svg/svg_error.hpp"

namespace lib_svg {

// Appends `x`: integral values without a fraction (saturated to 64-bit
// integers), others rounded half up to six decimals with trailing zeros
// dropped, "NaN", "Infinity" and "-Infinity". Locale-independent.
void write_svg_number(std::string& out, double x);

// A decimal or hexadecimal floating-point number with an optional sign,
// surrounding control characters and spaces, and an optional f/F/d/D
// suffix; "NaN" and "Infinity". Nothing for any other text.
std::optional<double> parse_number(std::string_view text);

// A length with an optional unit (px, cm, in, pt, pc; others count as mm),
// in millimetres; `default_mm` when the text holds no number.
[[nodiscard]] std::expected<double, SvgError> parse_length_mm(std::string_view text,
                                                              double default_mm);

// Every decimal number in the text, in order; anything else separates them.
std::vector<double> extract_numbers(std::string_view text);

}  // namespace lib_svg
