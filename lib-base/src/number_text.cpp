#include "lib_base/number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace lib_base {
namespace {

std::string non_finite(double value) {
    if (std::isnan(value)) {
        return kNanText;
    }
    return value < 0 ? std::string("-") + kInfText : std::string(kInfText);
}

// Digits laid out without an exponent.
std::string positional(const ShortestDigits& d, bool force_fraction) {
    std::string out;
    if (d.negative) {
        out.push_back('-');
    }
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out += d.digits;
        out.append(static_cast<size_t>(d.point - n), '0');
        if (force_fraction) {
            out += ".0";
        }
    } else {
        out.append(d.digits, 0, static_cast<size_t>(d.point));
        out.push_back('.');
        out.append(d.digits, static_cast<size_t>(d.point), std::string::npos);
    }
    return out;
}

}  // namespace

ShortestDigits shortest_digits(double value) {
    ShortestDigits d;
    d.negative = std::signbit(value);
    if (value == 0.0) {
        d.digits = "0";
        d.point = 1;
        return d;
    }
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                   std::chars_format::scientific);
    (void)ec;
    // "d.ddddde[+-]xx"
    std::string_view text(buf.data(), static_cast<size_t>(end - buf.data()));
    const size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    int exponent = 0;
    std::string_view exp_text = text.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') {
        exp_text.remove_prefix(1);
    }
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    for (char c : mantissa) {
        if (c != '.') {
            d.digits.push_back(c);
        }
    }
    while (d.digits.size() > 1 && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    d.point = exponent + 1;
    return d;
}

std::optional<double> parse_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Validate the grammar ourselves: from_chars would also take "inf" and "nan".
    size_t i = 0;
    size_t mantissa_digits = 0;
    bool point = false;
    // Decimal position of the first non-zero digit relative to the point.
    long first_nonzero = 0;
    bool seen_nonzero = false;
    long integer_digits = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++mantissa_digits;
            if (!point)
                ++integer_digits;
            if (c != '0' && !seen_nonzero) {
                seen_nonzero = true;
                first_nonzero = point ? -static_cast<long>(mantissa_digits - integer_digits) + 1
                                      : integer_digits;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (mantissa_digits == 0) {
        return std::nullopt;
    }
    long exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') {
            return std::nullopt;
        }
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exp_negative = text[i] == '-';
            ++i;
        }
        if (i == text.size()) {
            return std::nullopt;
        }
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            if (exponent < 100000000) {
                exponent = exponent * 10 + (c - '0');
            }
        }
        if (exp_negative)
            exponent = -exponent;
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // The digits are valid but the value does not fit: decide by the
        // decimal magnitude whether it overflowed or underflowed.
        const bool overflow = seen_nonzero && first_nonzero + exponent > 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

namespace {

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char c, char l) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == l;
    });
}

}  // namespace

std::optional<double> parse_decimal_or_non_finite(std::string_view text) {
    if (auto value = parse_decimal(text)) {
        return value;
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_ascii_case(text, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::nullopt;
}

std::string format_shortest(double value) {
    if (!std::isfinite(value)) {
        return non_finite(value);
    }
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    (void)ec;
    return std::string(buf.data(), end);
}

std::string format_fixed_half_up(double value, int decimals) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    const ShortestDigits d = shortest_digits(value);
    const int64_t n = decimals > 0 ? decimals : 0;
    const int64_t digit_count = static_cast<int64_t>(d.digits.size());
    // Digits kept: every integer digit and n fraction digits. A value so small
    // that even its first digit lies beyond the last kept place keeps none and
    // is not rounded at all.
    const int64_t keep = std::clamp<int64_t>(d.point + n, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max());
    std::string digits;
    bool round_up = false;
    if (keep >= 0) {
        const int64_t taken = std::min(keep, digit_count);
        digits.assign(d.digits, 0, static_cast<size_t>(taken));
        if (taken < digit_count) {
            round_up = d.digits[static_cast<size_t>(taken)] >= '5';
        }
        if (digit_count < keep) {
            digits.append(static_cast<size_t>(keep - digit_count), '0');
        }
    }
    const int64_t width = n + std::max<int64_t>(d.point, 0);
    if (static_cast<int64_t>(digits.size()) < width) {
        digits.insert(0, static_cast<size_t>(width - static_cast<int64_t>(digits.size())), '0');
    }
    if (round_up) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') {
            digits[--i] = '0';
        }
        if (i == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[i - 1];
        }
    }
    const size_t fraction = static_cast<size_t>(n);
    const size_t integer = digits.size() - fraction;
    std::string out = d.negative ? "-" : "";
    if (integer == 0) {
        out.push_back('0');
    } else {
        out.append(digits, 0, integer);
    }
    if (fraction > 0) {
        out.push_back('.');
        out.append(digits, integer, fraction);
    }
    return out;
}

std::string format_plain(double value) {
    if (!std::isfinite(value)) {
        return non_finite(value);
    }
    return positional(shortest_digits(value), false);
}

std::string format_short(double value) {
    if (!std::isfinite(value)) {
        return non_finite(value);
    }
    const ShortestDigits d = shortest_digits(value);
    const double magnitude = std::fabs(value);
    if (magnitude != 0.0 && (magnitude >= 1e16 || magnitude < 1e-4)) {
        std::string out;
        if (d.negative) {
            out.push_back('-');
        }
        out.push_back(d.digits[0]);
        if (d.digits.size() > 1) {
            out.push_back('.');
            out.append(d.digits, 1, std::string::npos);
        }
        out.push_back('e');
        out += std::to_string(d.point - 1);
        return out;
    }
    return positional(d, true);
}

std::string format_number_text(double value) {
    if (!std::isfinite(value)) {
        return non_finite(value);
    }
    const ShortestDigits d = shortest_digits(value);
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0 || (magnitude >= 1e-3 && magnitude < 1e7)) {
        return positional(d, true);
    }
    // The mantissa keeps one digit before its point.
    const ShortestDigits mantissa{d.negative, d.digits, 1};
    return positional(mantissa, true) + "E" + std::to_string(d.point - 1);
}

}  // namespace lib_base
