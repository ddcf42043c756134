#pragma once
// Locale-independent number texts built on std::to_chars.

#include <optional>
#include <string>
#include <string_view>

namespace lib_base {

// The shortest decimal digits that read back to the same double:
// value = (negative ? -1 : 1) * 0.d1d2d3... * 10^point, i.e. `point` is the
// position of the decimal point relative to the first digit. Zero has the
// digits "0" and point 1. Only finite values are meaningful.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int point = 0;
};

ShortestDigits shortest_digits(double value);

// Shortest round-trip text as std::to_chars writes it (may use an exponent).
std::string format_shortest(double value);

// The plain form: shortest digits, never an exponent, integral values
// without a fractional part ("0", "-2", "0.005", "100").
std::string format_plain(double value);

// The short form: shortest digits, always a fractional part, and an exponent
// (lower-case e, no plus sign) when |value| >= 1e16, or below 1e-4 and not
// zero ("0.0", "-2.0", "1e-5", "1e16", "123.5").
std::string format_short(double value);

// The number form of refusal messages: zero, a non-finite value, and
// magnitudes from 0.001 up to (not including) 10000000 in the plain form
// with ".0" added when it has no point ("0.0", "-2.0", "9999999.5", "inf",
// "NaN"); any other value as its shortest mantissa, in that form too, then
// "E" and the decimal exponent ("1.23E-5", "1.0E7", "1.2345678E7").
std::string format_number_text(double value);

// A fixed number of decimals, rounded half up on the shortest digits (not on
// the exact binary value, so 2.675 gives "2.68" and 0.35 to one decimal
// "0.4"): only the first dropped digit decides. Zeros pad short digit runs;
// the minus sign follows the sign bit, so -0.0 and small negative values that
// round to zero keep it ("-0.00"). Never an exponent. Non-finite values give
// "NaN", "Infinity" and "-Infinity". A negative count counts as zero.
std::string format_fixed_half_up(double value, int decimals);

// Reads a decimal literal: an optional sign ("+" or "-"), digits with at most
// one point and at least one digit, then optionally "e" or "E", an optional
// sign and at least one digit, and nothing else. The result is correctly
// rounded; overflow gives infinity and underflow zero, with the sign.
// Nothing for any other text (no "inf", "nan", hexadecimal or spaces).
std::optional<double> parse_decimal(std::string_view text);

// parse_decimal, or an optional sign followed by "inf", "infinity" or "nan"
// in any letter case (NaN without a sign). Nothing for any other text.
std::optional<double> parse_decimal_or_non_finite(std::string_view text);

// Non-finite values in both forms.
inline constexpr const char* kNanText = "NaN";
inline constexpr const char* kInfText = "inf";

}  // namespace lib_base
