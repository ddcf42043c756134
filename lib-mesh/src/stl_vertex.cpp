#include "lib_mesh/stl_vertex.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lib_base/int128.hpp"
#include "lib_base/number_text.hpp"

namespace lib_mesh {
namespace {

using lib_base::u128;

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int bit_length(u128 v) {
    const uint64_t hi = static_cast<uint64_t>(v >> 64);
    if (hi != 0)
        return 128 - std::countl_zero(hi);
    return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

// m · 2^e2 (plus something non-zero below m's last bit when `sticky`),
// rounded to the nearest double, ties to even, with gradual underflow.
double round_binary(u128 m, bool sticky, int64_t e2) {
    if (m == 0)
        return 0.0;
    const int bits = bit_length(m);
    const int64_t top = bits - 1 + e2;  // exponent of the leading bit
    if (top > 1100)
        return std::numeric_limits<double>::infinity();
    if (top < -1100)
        return 0.0;
    // Significant bits the result can hold at this exponent.
    const int64_t precision = top >= -1022 ? 53 : 53 - (-1022 - top);
    const int64_t shift = bits - precision;
    uint64_t kept = 0;
    if (shift <= 0) {
        kept = static_cast<uint64_t>(m) << static_cast<int>(-shift);
        return std::ldexp(static_cast<double>(kept), static_cast<int>(e2 + shift));
    }
    bool round_up = false;
    if (shift > bits) {
        round_up = false;  // below half of the smallest step
    } else if (shift == bits) {
        // Nothing kept; m is at least half a step.
        const u128 half = static_cast<u128>(1) << (bits - 1);
        round_up = m > half || sticky;
    } else {
        kept = static_cast<uint64_t>(m >> shift);
        const u128 rest = m & ((static_cast<u128>(1) << shift) - 1);
        const u128 half = static_cast<u128>(1) << (shift - 1);
        round_up = rest > half || (rest == half && (sticky || (kept & 1) != 0));
    }
    if (round_up)
        ++kept;
    return std::ldexp(static_cast<double>(kept), static_cast<int>(e2 + shift));
}

std::optional<double> parse_hex(std::string_view text) {
    const size_t p = text.find_first_of("pP", 2);
    if (p == std::string_view::npos)
        return std::nullopt;
    const std::string_view mantissa = text.substr(2, p - 2);
    std::string_view exponent_text = text.substr(p + 1);

    u128 m = 0;
    int kept_digits = 0;
    int64_t shift4 = 0;  // net count of 4-bit shifts applied to the exponent
    bool sticky = false;
    bool any_digit = false;
    bool point = false;
    for (char c : mantissa) {
        if (c == '.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        const int d = hex_digit(c);
        if (d < 0)
            return std::nullopt;
        any_digit = true;
        if (point)
            --shift4;
        if (kept_digits == 0 && d == 0)
            continue;  // leading zero
        if (kept_digits < 32) {
            m = (m << 4) | static_cast<unsigned>(d);
            ++kept_digits;
        } else {
            sticky = sticky || d != 0;
            ++shift4;
        }
    }
    if (!any_digit)
        return std::nullopt;

    bool exp_negative = false;
    if (!exponent_text.empty() && (exponent_text.front() == '+' || exponent_text.front() == '-')) {
        exp_negative = exponent_text.front() == '-';
        exponent_text.remove_prefix(1);
    }
    if (exponent_text.empty())
        return std::nullopt;
    int64_t exponent = 0;
    for (char c : exponent_text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (exponent > (std::numeric_limits<int64_t>::max() - 9) / 10) {
            exponent = std::numeric_limits<int64_t>::max();
        } else {
            exponent = exponent * 10 + (c - '0');
        }
    }
    if (exp_negative)
        exponent = -exponent;
    if (m == 0)
        return 0.0;
    // Far beyond the double range either way; keep the sum from overflowing.
    const int64_t clamped = std::clamp<int64_t>(exponent, -1'000'000, 1'000'000);
    return round_binary(m, sticky, clamped + 4 * shift4);
}

bool equal_ignoring_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

std::optional<std::string_view> VertexTokens::next() {
    auto piece = [&]() -> std::optional<std::string_view> {
        while (pos_ < line_.size()) {
            const size_t start = line_.find_first_not_of(separators_, pos_);
            if (start == std::string_view::npos) {
                pos_ = line_.size();
                return std::nullopt;
            }
            size_t end = line_.find_first_of(separators_, start);
            if (end == std::string_view::npos)
                end = line_.size();
            pos_ = end;
            return line_.substr(start, end - start);
        }
        return std::nullopt;
    };
    while (skip_ > 0) {
        --skip_;
        if (!piece()) {
            skip_ = 0;
            return std::nullopt;
        }
    }
    return piece();
}

std::optional<double> parse_vertex_number(std::string_view token) {
    while (!token.empty() && static_cast<unsigned char>(token.front()) <= 0x20)
        token.remove_prefix(1);
    while (!token.empty() && static_cast<unsigned char>(token.back()) <= 0x20)
        token.remove_suffix(1);
    bool negative = false;
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
        if (token.empty())
            return std::nullopt;
    }
    // The words for non-finite values in any case ("NaN", "nan", "inf",
    // "Infinity"): they read, so that a reader can refuse them as numbers
    // that are not finite rather than as lines it cannot read.
    if (equal_ignoring_case(token, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (equal_ignoring_case(token, "inf") || equal_ignoring_case(token, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (!token.empty()) {
        const char last = token.back();
        if (last == 'D' || last == 'd' || last == 'F' || last == 'f')
            token.remove_suffix(1);
    }
    std::optional<double> value;
    if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        value = parse_hex(token);
    } else {
        if (token.empty() || !((token[0] >= '0' && token[0] <= '9') || token[0] == '.')) {
            return std::nullopt;
        }
        value = lib_base::parse_decimal(token);
    }
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

std::expected<double, BadVertexLine> next_vertex_coordinate(VertexTokens& tokens,
                                                            std::string_view line) {
    const auto token = tokens.next();
    if (!token)
        return std::unexpected(BadVertexLine{std::string(line)});
    const auto value = parse_vertex_number(*token);
    if (!value)
        return std::unexpected(BadVertexLine{std::string(line)});
    return *value;
}

}  // namespace lib_mesh
