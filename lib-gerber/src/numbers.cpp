/*
 * Turns number text into values, or into an InvalidNumber error whose message quotes the text.
 * Both integer readers share one template that tests for overflow before each digit is added,
 * while decimals go to lib_base::parse_decimal first and then to a few words. read_f64 may
 * therefore return infinity or NaN, and check_coordinate is the step that refuses them.
 */
#include "numbers.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "lib_base/number_text.hpp"

namespace lib_gerber {

namespace {

// Only `a` is folded, so `b` must be given in lower case: "INF" matches "inf", but not the other
// way round.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters because std::tolower is undefined for negative values, which bytes
        // above 127 can be as plain char.
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return true;
}

GerberError invalid_number_text(std::string_view text) {
    return GerberError::invalid_number("invalid number '" + shown(text) + "'");
}

template <class Int>
[[nodiscard]] std::expected<Int, GerberError> read_integer(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(GerberError::invalid_number("missing number"));
    }
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
        if (digits.empty()) {
            return std::unexpected(invalid_number_text(text));
        }
    }
    // All characters are checked before any arithmetic, so a long number with a stray letter is
    // reported as invalid, not as too large.
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::unexpected(invalid_number_text(text));
        }
    }
    // An unsigned type refuses every minus sign, even in "-0".
    if (negative && !std::numeric_limits<Int>::is_signed) {
        return std::unexpected(invalid_number_text(text));
    }
    // Accumulate towards the sign so that the most negative value reads.
    Int value = 0;
    for (char c : digits) {
        const Int digit = static_cast<Int>(c - '0');
        if (negative) {
            // For int32_t at -214748364, digit 8 gives the bound -214748364 and passes, ending at
            // -2147483648; digit 9 gives -214748363 and is refused before the multiplication can
            // overflow.
            if (value < (std::numeric_limits<Int>::min() + digit) / 10) {
                return std::unexpected(
                    GerberError::invalid_number("number " + shown(text) + " is too small"));
            }
            value = static_cast<Int>(value * 10 - digit);
        } else {
            if (value > (std::numeric_limits<Int>::max() - digit) / 10) {
                return std::unexpected(
                    GerberError::invalid_number("number " + shown(text) + " is too large"));
            }
            value = static_cast<Int>(value * 10 + digit);
        }
    }
    return value;
}

}  // namespace

std::string shown(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return std::string(text);
    }
    // Cut before a UTF-8 continuation byte, never inside a character.
    size_t cut = limit;
    // If byte 60 is the second byte of a character, the cut moves back to 59. The "…" comes on top
    // of the limit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "…";
}

std::expected<int32_t, GerberError> read_i32(std::string_view text) {
    return read_integer<int32_t>(text);
}

std::expected<uint32_t, GerberError> read_u32(std::string_view text) {
    return read_integer<uint32_t>(text);
}

std::expected<double, GerberError> read_f64(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(GerberError::invalid_number("missing number"));
    }
    if (auto value = lib_base::parse_decimal(text)) {
        return *value;
    }
    std::string_view word = text;
    bool negative = false;
    if (word.front() == '+' || word.front() == '-') {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    // A lone sign leaves an empty word here, which matches nothing and ends as an invalid number.
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(word, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::unexpected(invalid_number_text(text));
}

std::expected<double, GerberError> check_coordinate(double value_mm) {
    if (std::isfinite(value_mm) && std::fabs(value_mm) <= kCoordinateLimit) {
        return value_mm;
    }
    return std::unexpected(GerberError::invalid_number("coordinate out of range: " +
                                                       lib_base::format_short(value_mm)));
}

std::string GerberError::to_string() const {
    if (line != 0) {
        return "line " + std::to_string(line) + ": " + statement + ": " + text;
    }
    switch (kind) {
        case Kind::InvalidNumber:
            return "Invalid numeric value: " + text;
        case Kind::Message:
            return text;
    }
    return text;
}

}  // namespace lib_gerber
