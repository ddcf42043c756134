/*
 * Turns format, unit and coordinate text into numbers in millimetres. read_format_spec and
 * read_unit_mode write into a shared CoordinateFormat, which parse_coordinate then only reads. A
 * word is therefore scaled by whatever the format holds at that moment, and the struct's defaults
 * apply until a statement changes them.
 */
#include "coords.hpp"

#include <cassert>
#include <string>

#include "lib_base/pattern.hpp"
#include "numbers.hpp"

namespace lib_gerber {

using lib_base::Captures;
using lib_base::Pattern;

namespace {

const Pattern& format_pattern() {
    // Groups 1 and 2 are the zero and mode letters, groups 3 and 4 the two digits after X.
    // FSLAX24Y24 gives 2 integer and 4 decimal digits.
    static const Pattern pattern(R"(FS([LT]?)([AI]?)(?:[NG]\d+)*X(\d)(\d)Y(\d)(\d))");
    return pattern;
}

const Pattern& coordinate_pattern(char letter) {
    static const Pattern x(R"(X([+-]?\d+))");
    static const Pattern y(R"(Y([+-]?\d+))");
    static const Pattern i(R"(I([+-]?\d+))");
    static const Pattern j(R"(J([+-]?\d+))");
    switch (letter) {
        case 'X':
            return x;
        case 'Y':
            return y;
        case 'I':
            return i;
        default:
            assert(letter == 'J');
            return j;
    }
}

// 10^n, exact for every power a format can name (at most 9).
double power_of_ten(unsigned n) {
    double result = 1.0;
    for (unsigned k = 0; k < n; ++k) {
        result *= 10.0;
    }
    return result;
}

}  // namespace

std::expected<void, GerberError> read_format_spec(std::string_view content,
                                                  CoordinateFormat& format) {
    const auto match = format_pattern().search(content);
    if (!match) {
        return {};
    }
    auto integer_digits = read_u32(*match->group(3));
    if (!integer_digits) {
        return std::unexpected(integer_digits.error());
    }
    auto decimal_digits = read_u32(*match->group(4));
    if (!decimal_digits) {
        return std::unexpected(decimal_digits.error());
    }
    // The format is written only after both digits were read, so a failure leaves it unchanged.
    format.leading_zeros_omitted = match->group(1).value_or("") != "T";
    format.incremental = match->group(2).value_or("") == "I";
    format.integer_digits = *integer_digits;
    format.decimal_digits = *decimal_digits;
    return {};
}

void read_unit_mode(std::string_view content, CoordinateFormat& format) {
    format.unit_scale = content.find("IN") != std::string_view::npos ? kInch : 1.0;
}

std::expected<std::optional<double>, GerberError> parse_coordinate(std::string_view statement,
                                                                   char letter,
                                                                   const CoordinateFormat& format) {
    const auto match = coordinate_pattern(letter).search(statement);
    if (!match) {
        return std::optional<double>{};
    }
    // The pattern demands a digit, so the text is never empty and front() is valid.
    std::string_view text = *match->group(1);
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') {
        text.remove_prefix(1);
    }
    std::string digits(text);
    // With trailing zeros omitted, the missing digits belong on the right: in a 2.4 format, 015
    // becomes 015000, which is 1.5 units. Omitted leading zeros need no padding because they do
    // not change the number.
    if (!format.leading_zeros_omitted) {
        const size_t width = size_t{format.integer_digits} + format.decimal_digits;
        if (digits.size() < width) {
            digits.append(width - digits.size(), '0');
        }
    }
    auto number = read_f64(digits);
    if (!number) {
        return std::unexpected(number.error());
    }
    double value = *number / power_of_ten(format.decimal_digits);
    if (negative) {
        value = -value;
    }
    // The check comes after scaling, so it sees millimetres: 1.5 inches is tested as 38.1.
    auto checked = check_coordinate(value * format.unit_scale);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    return std::optional<double>{*checked};
}

}  // namespace lib_gerber
