/*
 * Converts between doubles and the number text used in SVG. Writing gives whole values without a
 * point and others with at most six decimals, rounded half up on decimal digits rather than on the
 * binary value. Reading comes in three forms: parse_number takes a whole text as one number,
 * parse_length_mm finds a number with a unit and hands its digits to parse_number, and
 * extract_numbers collects the numbers scattered through a text. The functions share no state.
 */
#include "lib_svg/number.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"

namespace lib_svg {
namespace {

// 2^63 is exactly representable as a double and is the first value past the largest signed 64-bit
// integer.
constexpr double kTwoTo63 = 9223372036854775808.0;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits d1 d2 … dn of a magnitude d1.d2…dn × 10^exponent, in a
// fixed buffer: every exponent form of a double fits.
struct Digits {
    // Unused places stay zero bytes; only the first count entries are digits.
    std::array<char, 32> digits{};
    int count = 0;
    int exponent = 0;
};

// Parses the exponent form that std::to_chars writes ("1.2345e-07").
Digits digits_of_scientific(const char* first, const char* last) {
    Digits d;
    const char* p = first;
    for (; p != last && *p != 'e'; ++p) {
        if (is_digit(*p)) {
            d.digits[static_cast<std::size_t>(d.count++)] = *p;
        }
    }
    if (p != last) {
        // std::from_chars accepts no leading '+', so it is stepped over; a '-' is left for it to
        // read.
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), last, d.exponent);
    }
    // Drops trailing zeros but keeps one digit, so "1.50e+00" becomes the digits 1 and 5 with
    // exponent 0.
    while (d.count > 1 && d.digits[static_cast<std::size_t>(d.count - 1)] == '0') {
        --d.count;
    }
    return d;
}

// The exponent of the last significant binary digit of a finite, non-zero
// magnitude: m = odd integer × 2^k.
int lowest_bit_exponent(double m) {
    int e = 0;
    const double f = std::frexp(m, &e);
    // std::frexp gives a fraction in [0.5, 1), and 53 bits hold a double's whole significand, so
    // the scaled value is an exact integer. For 0.75 it is 3 × 2^51 with k = -53; 51 shifts leave
    // 3 and k = -2.
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(f, 53));
    int k = e - 53;
    while (mantissa != 0 && (mantissa & 1U) == 0) {
        mantissa >>= 1U;
        ++k;
    }
    return k;
}

// Starts from the shortest digits that read back to the same double. Subnormals, single digits and
// certain long forms are then printed again at a fixed precision of at least two digits. The
// smallest subnormal has the shortest form 5e-324; at two digits it is 4.9e-324, which reads back
// equal and is used instead.
Digits magnitude_digits(double m) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::scientific);
    Digits d = digits_of_scientific(buf, r.ptr);
    const bool subnormal = m < 2.2250738585072014e-308;
    const bool swap = subnormal || d.count == 1 ||
                      (d.count >= 16 && d.exponent - lowest_bit_exponent(m) == d.count);
    if (!swap) {
        return d;
    }
    // The correctly rounded digits at that precision, when they read back
    // to the same magnitude.
    const int precision = std::max(d.count, 2);
    r = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::scientific, precision - 1);
    double back = 0;
    const auto parsed = std::from_chars(buf, r.ptr, back);
    if (parsed.ec == std::errc() && back == m) {
        return digits_of_scientific(buf, r.ptr);
    }
    return d;
}

void write_fraction(std::string& out, double magnitude) {
    const Digits d = magnitude_digits(magnitude);
    // The positions from the leading digit down to the sixth decimal.
    const int keep = d.exponent + 7;
    std::array<char, 32> kept{};
    int count = 0;
    if (keep > 0) {
        count = std::min(keep, 24);
        for (int i = 0; i < count; ++i) {
            kept[static_cast<std::size_t>(i)] =
                i < d.count ? d.digits[static_cast<std::size_t>(i)] : '0';
        }
    }
    // Half up on the next available digit.
    if (keep >= 0 && keep < d.count && keep < 17 &&
        d.digits[static_cast<std::size_t>(keep)] >= '5') {
        int i = count - 1;
        // The carry runs left through the nines. For 9.9999996 the seven kept digits are all 9 and
        // the next is 6; they turn to zeros, a 1 goes in front and the text is "10".
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
            kept[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++kept[static_cast<std::size_t>(i)];
        } else {
            // Every kept digit was 9 (or none was kept): one digit longer.
            for (int j = count; j > 0; --j) {
                kept[static_cast<std::size_t>(j)] = kept[static_cast<std::size_t>(j - 1)];
            }
            kept[0] = '1';
            ++count;
        }
    }
    // The last six kept digits are the decimals and those before them the integer part; with six
    // or fewer the integer part is 0.
    if (count > 6) {
        out.append(kept.data(), static_cast<std::size_t>(count - 6));
    } else {
        out += '0';
    }
    std::array<char, 6> fraction{};
    const int fraction_digits = std::min(count, 6);
    for (int i = 0; i < 6; ++i) {
        // A negative index stands for a zero between the point and the first kept digit:
        // 0.00001234 keeps "12", which gives the fraction "000012".
        const int from = count - 6 + i;
        fraction[static_cast<std::size_t>(i)] =
            from >= 0 ? kept[static_cast<std::size_t>(from)] : '0';
    }
    (void)fraction_digits;
    int length = 6;
    while (length > 0 && fraction[static_cast<std::size_t>(length - 1)] == '0') {
        --length;
    }
    if (length > 0) {
        out += '.';
        out.append(fraction.data(), static_cast<std::size_t>(length));
    }
}

std::string_view trim_controls(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a hexadecimal digit. Setting bit 0x20 turns an upper-case letter into its lower-case
// form.
int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// Hexadecimal significand with a binary exponent ("1.8p1"), the "0x" taken.
std::optional<double> parse_hex(std::string_view text) {
    std::size_t i = 0;
    int digits = 0;
    bool point = false;
    // The leading significant digit: its index among the digits and the
    // bits above its lowest, to tell a result too large or too small for a
    // double without converting it.
    int lead_index = -1;
    int lead_bits = 0;
    while (i < text.size() && (is_hex_digit(text[i]) || (text[i] == '.' && !point))) {
        if (text[i] == '.') {
            point = true;
        } else {
            if (lead_index < 0 && text[i] != '0') {
                lead_index = digits;
                const int v = hex_value(text[i]);
                // The position of the highest set bit within the digit: 8 to f give 3, 4 to 7 give
                // 2, 2 and 3 give 1, and 1 gives 0.
                lead_bits = v >= 8 ? 3 : v >= 4 ? 2 : v >= 2 ? 1 : 0;
            }
            ++digits;
        }
        ++i;
    }
    if (digits == 0 || i >= text.size() || (text[i] != 'p' && text[i] != 'P')) {
        return std::nullopt;
    }
    const std::string_view significand = text.substr(0, i);
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative_exponent = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    long exponent = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) {
            return std::nullopt;
        }
        // Capping at each step keeps a long run of exponent digits from overflowing.
        exponent = std::min<long>(exponent * 10 + (text[i] - '0'), 1048576);
    }
    if (negative_exponent) {
        exponent = -exponent;
    }
    // With only zero digits the value is 0 whatever the exponent says.
    if (lead_index < 0) {
        return 0.0;
    }
    const std::size_t dot = significand.find('.');
    const long integer_digits =
        static_cast<long>(dot == std::string_view::npos ? significand.size() : dot);
    // The binary exponent of the value's highest set bit. For "0.08p0" the leading digit 8 has
    // index 2 and three bits above its lowest, so 0 + 3 + 4 × (1 - 1 - 2) = -5, and the value is
    // 2^-5.
    const long magnitude_log2 = exponent + lead_bits + 4 * (integer_digits - 1 - lead_index);
    // Doubles span roughly 2^-1074 to 2^1024, so both cut-offs lie outside that range and values
    // near its edges still go to std::from_chars.
    if (magnitude_log2 > 1100) {
        return HUGE_VAL;
    }
    if (magnitude_log2 < -1100) {
        return 0.0;
    }
    std::string form(significand);
    form += 'p';
    form += std::to_string(exponent);
    double value = 0;
    const auto r =
        std::from_chars(form.data(), form.data() + form.size(), value, std::chars_format::hex);
    // std::from_chars reports too large and too small with the same error, so the sign of the
    // binary exponent tells them apart.
    if (r.ec == std::errc::result_out_of_range) {
        return magnitude_log2 > 0 ? HUGE_VAL : 0.0;
    }
    if (r.ec != std::errc() || r.ptr != form.data() + form.size()) {
        return std::nullopt;
    }
    return value;
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

void write_svg_number(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
        return;
    }
    if (std::isinf(x)) {
        out += x > 0 ? "Infinity" : "-Infinity";
        return;
    }
    // Infinities must be gone by now, since they equal their own truncation. Negative zero also
    // takes this branch and is written as "0".
    if (x == std::trunc(x)) {
        // Values from 2^63 up are written as the largest signed 64-bit integer.
        if (x >= kTwoTo63) {
            out += "9223372036854775807";
            return;
        }
        if (x == 0) {
            out += '0';
            return;
        }
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, lib_base::to_i64(x));
        out.append(buf, r.ptr);
        return;
    }
    if (std::signbit(x)) {
        out += '-';
    }
    write_fraction(out, std::abs(x));
}

// Accepts one sign, then NaN, Infinity, a hexadecimal or a decimal number; the decimal and
// hexadecimal forms may end in one f or d of either case. Text with no number in one of these
// forms gives nullopt.
std::optional<double> parse_number(std::string_view text) {
    text = trim_controls(text);
    if (text.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (text == "NaN") {
        return std::nan("");
    }
    if (text == "Infinity") {
        return sign * HUGE_VAL;
    }
    // The suffix can go before the hexadecimal test because a valid hexadecimal number ends in
    // decimal exponent digits: "0x1p3f" becomes "0x1p3", which is 8.
    if (!text.empty() &&
        (text.back() == 'f' || text.back() == 'F' || text.back() == 'd' || text.back() == 'D')) {
        text.remove_suffix(1);
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto v = parse_hex(text.substr(2));
        if (!v) {
            return std::nullopt;
        }
        return sign * *v;
    }
    // parse_decimal takes a sign of its own: only digits or a point may start.
    if (text.empty() || !(is_digit(text[0]) || text[0] == '.')) {
        return std::nullopt;
    }
    const auto v = lib_base::parse_decimal(text);
    if (!v) {
        return std::nullopt;
    }
    return sign * *v;
}

namespace {

// A length's number and its unit (lower case), when the text holds a number.
struct LengthText {
    // A view into the text given to split_length, so it must not outlive that text.
    std::string_view number;
    std::string unit;
};

std::optional<LengthText> split_length(std::string_view text) {
    text = trim_controls(text);
    std::size_t start = std::string_view::npos;
    std::size_t end = 0;
    // Takes the first run of digits and points, with a '-' directly before it if there is one, and
    // skips whatever comes earlier. "w: -12.5 MM" gives the number "-12.5" and the unit "mm". A
    // '-' with no digit or point after it is passed over.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t run = text[i] == '-' ? i + 1 : i;
        std::size_t j = run;
        while (j < text.size() && (is_digit(text[j]) || text[j] == '.')) {
            ++j;
        }
        if (j > run) {
            start = i;
            end = j;
            break;
        }
    }
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t u = end;
    while (u < text.size() && is_ascii_space(text[u])) {
        ++u;
    }
    std::size_t unit_end = u;
    while (unit_end < text.size() &&
           (is_ascii_letter(text[unit_end]) || is_digit(text[unit_end]) || text[unit_end] == '_')) {
        ++unit_end;
    }
    std::string unit(text.substr(u, unit_end - u));
    for (char& c : unit) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return LengthText{text.substr(start, end - start), std::move(unit)};
}

// Millimetres in one of the unit: CSS pixels at 96 per inch for none.
double unit_mm(std::string_view unit) {
    if (unit.empty() || unit == "px") {
        return 25.4 / 96.0;
    }
    if (unit == "cm") {
        return 10.0;
    }
    if (unit == "in") {
        return 25.4;
    }
    if (unit == "pt") {
        return 25.4 / 72.0;
    }
    if (unit == "pc") {
        return 25.4 / 6.0;
    }
    return 1.0;
}

}  // namespace

// Empty text and text without a digit or point give default_mm. A run that was found but does not
// parse, such as a lone ".", is an error rather than the default.
std::expected<double, SvgError> parse_length_mm(std::string_view text, double default_mm) {
    if (text.empty()) {
        return default_mm;
    }
    const std::optional<LengthText> length = split_length(text);
    if (!length) {
        return default_mm;
    }
    const auto value = parse_number(length->number);
    if (!value) {
        return std::unexpected(SvgError::invalid_argument("For input string: \"" +
                                                          std::string(length->number) + "\""));
    }
    const double v = *value;
    // The pixel's factor multiplies in this order: v × 25.4 / 96.
    if (length->unit.empty() || length->unit == "px") {
        return v * 25.4 / 96.0;
    }
    // These two units need a single multiplication, so their factor can come from unit_mm; the
    // others multiply first and divide after, which can differ in the last bit from using a
    // ready-made quotient.
    if (length->unit == "cm" || length->unit == "in") {
        return v * unit_mm(length->unit);
    }
    if (length->unit == "pt") {
        return v * 25.4 / 72.0;
    }
    if (length->unit == "pc") {
        return v * 25.4 / 6.0;
    }
    // Millimetres need no conversion, and units not handled above are returned as they stand too.
    return v;
}

std::vector<double> extract_numbers(std::string_view text) {
    std::vector<double> out;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t p = i;
        if (text[p] == '-') {
            ++p;
        }
        std::size_t j = p;
        while (j < n && is_digit(text[j])) {
            ++j;
        }
        const bool integer_digits = j > p;
        bool fraction_digits = false;
        if (j < n && text[j] == '.') {
            std::size_t k = j + 1;
            while (k < n && is_digit(text[k])) {
                ++k;
            }
            fraction_digits = k > j + 1;
            // A point is taken along when digits stand on at least one side of it, so "5." and
            // ".5" count and a lone "." does not.
            if (integer_digits || fraction_digits) {
                j = k;
            }
        }
        if (!integer_digits && !fraction_digits) {
            ++i;
            continue;
        }
        if (j < n && (text[j] == 'e' || text[j] == 'E')) {
            std::size_t k = j + 1;
            if (k < n && (text[k] == '+' || text[k] == '-')) {
                ++k;
            }
            const std::size_t digits_start = k;
            while (k < n && is_digit(text[k])) {
                ++k;
            }
            // An 'e' without digits after it is not part of the number: "2em" gives 2, and the
            // scan goes on at the 'e'.
            if (k > digits_start) {
                j = k;
            }
        }
        // A run that parse_decimal rejects is dropped and the scan continues behind it. Since j is
        // past i here, the loop moves forward either way.
        if (const auto v = lib_base::parse_decimal(text.substr(i, j - i))) {
            out.push_back(*v);
        }
        i = j;
    }
    return out;
}

}  // namespace lib_svg
