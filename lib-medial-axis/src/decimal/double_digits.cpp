// Conversions between doubles and decimal numbers.

#include "decimal/double_digits.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>

#include "decimal/decimal_number.hpp"
#include "lib_base/number_text.hpp"

namespace lib_medial_axis::decimal {
namespace {

bool reads_back_as(std::string_view text, double v) {
    const auto read = lib_base::parse_decimal(text);
    return read.has_value() && *read == v;
}

// Scientific text of v: the shortest round-trip digits, or `precision`
// digits after the point, correctly rounded with ties to even.
FixedText<32> scientific(double v, int precision = -1) {
    char buf[64];
    const auto res =
        precision < 0
            ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
            : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
    FixedText<32> text;
    if (res.ec == std::errc{}) {
        text.write_str(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
    }
    return text;
}

// Whether the shortest digits of v must be derived again by precision
// formatting (ties, subnormals, single digits).
bool derive_again(double v, const DoubleDigits& shortest) {
    if (std::fpclassify(v) == FP_SUBNORMAL) {
        return true;
    }
    const size_t u = shortest.count;
    if (u == 1) {
        if (shortest.exponent >= 0 && shortest.exponent <= 15) {
            double value = shortest.digits[0] - '0';
            for (int32_t i = 0; i < shortest.exponent; ++i) {
                value *= 10.0;
            }
            if (value == v) {
                return false;
            }
        }
        return true;
    }
    if (u <= 15) {
        return false;
    }
    // v = odd integer x 2^-k.
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const auto biased = static_cast<int64_t>((bits >> 52) & 0x7FF);
    const uint64_t significand = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int64_t k = -(biased - 1075 + std::countr_zero(significand));
    if (k <= 0) {
        return true;
    }
    return shortest.exponent + k == static_cast<int64_t>(u);
}

}  // namespace

DoubleDigits DoubleDigits::from_format(std::string_view text) noexcept {
    FixedText<32> buffer;
    buffer.write_str(text);
    const std::string_view s = buffer.view();
    DoubleDigits d;
    size_t i = 0;
    for (; i < s.size() && s[i] != 'e'; ++i) {
        if (s[i] >= '0' && s[i] <= '9' && d.count < 17) {
            d.digits[d.count++] = s[i];
        }
    }
    if (i < s.size()) {
        bool negative = false;
        int32_t e = 0;
        for (++i; i < s.size(); ++i) {
            if (s[i] == '-') {
                negative = true;
            } else if (s[i] >= '0' && s[i] <= '9') {
                e = e * 10 + (s[i] - '0');
            }
        }
        d.exponent = negative ? -e : e;
    }
    while (d.count > 0 && d.digits[d.count - 1] == '0') {
        d.digits[--d.count] = '0';
    }
    return d;
}

DecimalNumber DecimalNumber::from_f64(double x) {
    if (x == 0.0) {
        return DecimalNumber{};
    }
    const double v = std::fabs(x);
    DoubleDigits digits = DoubleDigits::from_format(scientific(v).view());
    if (derive_again(v, digits)) {
        const int precision = static_cast<int>(std::max<size_t>(digits.count, 2)) - 1;
        const FixedText<32> text = scientific(v, precision);
        if (reads_back_as(text.view(), v)) {
            digits = DoubleDigits::from_format(text.view());
        }
    }
    DecimalNumber r;
    const std::string_view s = digits.significant();
    for (size_t pos = 0; pos < s.size(); pos += 9) {
        const size_t len = std::min<size_t>(9, s.size() - pos);
        uint32_t chunk = 0;
        for (size_t i = 0; i < len; ++i) {
            chunk = chunk * 10 + static_cast<uint32_t>(s[pos + i] - '0');
        }
        r.coefficient = len == 9 ? Nat::mul_small_shifted(r.coefficient, 1, 1)
                                 : Nat::mul_small_shifted(r.coefficient, kPow10[len], 0);
        Nat c;
        if (chunk != 0) {
            c.push_word(chunk);
        }
        r.coefficient = Nat::add(r.coefficient, c);
    }
    r.exponent = static_cast<int64_t>(digits.exponent) - static_cast<int64_t>(digits.count) + 1;
    r.negative = x < 0 && !r.coefficient.is_zero();
    return r;
}

namespace {

// Writes the scientific text of x ("-123000000005e-4") piece by piece.
template <typename Sink>
bool write_decimal_text(const DecimalNumber& x, Sink&& write) {
    char buf[32];
    if (x.negative && !write(std::string_view("-"))) {
        return false;
    }
    const Nat& c = x.coefficient;
    if (c.is_zero()) {
        if (!write(std::string_view("0"))) {
            return false;
        }
    } else {
        auto res = std::to_chars(buf, buf + sizeof buf, c[c.size() - 1]);
        if (!write(std::string_view(buf, static_cast<size_t>(res.ptr - buf)))) {
            return false;
        }
        for (size_t i = c.size() - 1; i-- > 0;) {
            uint32_t w = c[i];
            char word[9];
            for (int d = 8; d >= 0; --d) {
                word[d] = static_cast<char>('0' + w % 10);
                w /= 10;
            }
            if (!write(std::string_view(word, 9))) {
                return false;
            }
        }
    }
    buf[0] = 'e';
    auto res = std::to_chars(buf + 1, buf + sizeof buf, x.exponent);
    return write(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

}  // namespace

double DecimalNumber::to_f64(const DecimalNumber& x) {
    FixedText<192> text;
    std::optional<double> read;
    if (write_decimal_text(x, [&](std::string_view s) { return text.write_str(s); })) {
        read = lib_base::parse_decimal(text.view());
    } else {
        std::string heap_text;
        write_decimal_text(x, [&](std::string_view s) {
            heap_text.append(s);
            return true;
        });
        read = lib_base::parse_decimal(heap_text);
    }
    return read.value_or(0.0);
}

}  // namespace lib_medial_axis::decimal
