/*
 * Turns the text of numbers and unit statements into millimetres. A unit statement fills a
 * NumberFormat, which later decides where the decimal point falls in numbers written without one
 * and whether inches are converted, so it affects just the numbers read after it. Lengths that
 * pass the range check are finite and within kValueLimit. Diameters also go the other way, from
 * millimetres back to the short text used in names and attributes.
 */
#include <cmath>
#include <limits>
#include <string>

#include "fmt/format.h"
#include "lib_base/number_text.hpp"
#include "lib_base/pattern.hpp"
#include "lib_base/unicode.hpp"
#include "lib_excellon/excellon.hpp"
#include "numbers.hpp"

namespace lib_excellon {

using lib_base::Captures;
using lib_base::Pattern;

namespace {

const Pattern& format_spec_pattern() {
    static const Pattern pattern(R"(^0*\.0*$)");
    return pattern;
}

}  // namespace

std::expected<double, ExcellonError> read_float(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(ExcellonError{"cannot parse float from empty string"});
    }
    if (auto value = lib_base::parse_decimal(text)) {
        return *value;
    }
    return std::unexpected(ExcellonError{"invalid float literal"});
}

std::expected<int32_t, ExcellonError> read_tool_number(std::string_view digits) {
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Testing after each digit keeps the 64-bit value far from overflow, however many digits
        // come. Leading zeros vanish, so 01 and 1 give the same number.
        if (value > std::numeric_limits<int32_t>::max()) {
            return std::unexpected(ExcellonError{"number too large to fit in target type"});
        }
    }
    return static_cast<int32_t>(value);
}

std::expected<double, ExcellonError> checked_length(double value, double written) {
    // In inches 5000 becomes 127000 mm and is refused, but the message quotes 5000, as the file
    // has it.
    if (std::isfinite(value) && std::fabs(value) <= kValueLimit) {
        return value;
    }
    return std::unexpected(
        ExcellonError{"coordinate out of range: " + lib_base::format_short(written)});
}

void read_units_statement(NumberFormat& format, std::string_view statement, bool* format_given) {
    if (statement.starts_with("METRIC")) {
        format.inch = false;
    } else if (statement.starts_with("INCH")) {
        format.inch = true;
        // Set before the pieces are read, so that a format piece later in the same statement
        // replaces the 2.4 digits.
        format.integer_digits = 2;
        format.decimal_digits = 4;
        if (format_given != nullptr) {
            *format_given = true;
        }
    }
    size_t start = 0;
    while (start <= statement.size()) {
        const size_t comma = statement.find(',', start);
        const size_t end = comma == std::string_view::npos ? statement.size() : comma;
        const std::string_view piece =
            lib_base::unicode::trim_white_space(statement.substr(start, end - start));
        if (piece == "LZ") {
            format.leading_zeros = true;
        } else if (piece == "TZ") {
            format.leading_zeros = false;
        } else if (format_spec_pattern().search(piece)) {
            // The pattern guarantees a point, so 000.00 gives 3 integer and 2 decimal digits.
            const size_t point = piece.find('.');
            const uint64_t integer = point;
            const uint64_t decimal = piece.size() - point - 1;
            // A huge width would pad every number to it.
            if (integer + decimal <= kMaxFormatDigits) {
                format.integer_digits = integer;
                format.decimal_digits = decimal;
                if (format_given != nullptr) {
                    *format_given = true;
                }
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
}

std::expected<double, ExcellonError> parse_excellon_number(const NumberFormat& format,
                                                           std::string_view text) {
    double value = 0.0;
    if (text.find('.') != std::string_view::npos) {
        auto read = read_float(text);
        if (!read) {
            return std::unexpected(read.error());
        }
        value = *read;
    } else {
        bool negative = false;
        size_t signs = 0;
        // Signs come off before padding, or the zeros would land in front of them; the first sign
        // decides.
        while (signs < text.size() && (text[signs] == '+' || text[signs] == '-')) {
            if (signs == 0) {
                negative = text[signs] == '-';
            }
            ++signs;
        }
        std::string digits(text.substr(signs));
        const uint64_t width = format.integer_digits + format.decimal_digits;
        if (digits.size() < width) {
            const std::string padding(width - digits.size(), '0');
            // With 3.3 digits, 0125 under LZ is padded to 012500 and 12500 under TZ to the same
            // text; both read as 12.5.
            digits = format.leading_zeros ? digits + padding : padding + digits;
        }
        const size_t split = std::min<uint64_t>(format.integer_digits, digits.size());
        auto read = read_float(digits.substr(0, split) + "." + digits.substr(split));
        if (!read) {
            return std::unexpected(read.error());
        }
        value = negative ? -*read : *read;
    }
    const double mm = format.inch ? value * kInch : value;
    return checked_length(mm, value);
}

std::string diameter_text(double d) {
    const double a = std::fabs(d) * 1000.0;
    double written = d;
    // Formatting alone rounds an exact half to the even digit: 0.0625 is 62.5 thousandths and
    // would print as 0.062. Stepping up to 63 thousandths first gives 0.063.
    if (a < 4.5e15 && std::fabs((a - std::floor(a)) - 0.5) < 2.220446049250313e-16) {
        written = std::copysign((std::floor(a) + 1.0) / 1000.0, d);
    }
    std::string text = fmt::format("{:.3f}", written);
    if (text.find('.') != std::string::npos) {
        // The point stops this loop, so 10.000 shrinks to "10." and then to "10", never to "1".
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

}  // namespace lib_excellon
