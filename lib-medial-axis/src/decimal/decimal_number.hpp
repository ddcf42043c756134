#pragma once
// Signed decimal floating numbers rounded to fifty significant digits: the
// arithmetic in which the medial axis decides its doubtful predicates.

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "decimal/nat.hpp"

namespace lib_medial_axis::decimal {

// Significant digits kept by every rounded result (half to even).
inline constexpr uint32_t DECIMAL_PRECISION = 50;

// The failures of division and square roots.
enum class DecimalError : uint8_t { DivisionByZero = 0, NotFinite = 1 };

std::string_view to_string(DecimalError error) noexcept;

// coefficient x 10^exponent, negated when `negative`. Not normalised:
// trailing zeros are kept and one value has many forms, so values are
// compared with `compare`, never field by field. The arithmetic never
// makes a negative zero.
struct DecimalNumber {
    Nat coefficient;
    int64_t exponent = 0;
    bool negative = false;

    // Number of digits of the coefficient (0 for zero).
    uint32_t digits() const noexcept { return coefficient.digits(); }
    // One above the decimal position of the leading digit.
    int64_t mag() const noexcept { return exponent + digits(); }
    bool is_zero() const noexcept { return coefficient.is_zero(); }
    // -1, 0 or +1.
    int signum() const noexcept { return is_zero() ? 0 : (negative ? -1 : 1); }

    // n x 10^0 for |n| below 10^9.
    static DecimalNumber from_small_int(int32_t n);
    // x rounded to DECIMAL_PRECISION digits, half to even; `sticky` says that
    // the caller already dropped a nonzero remainder below the coefficient.
    static DecimalNumber round_to_precision(const DecimalNumber& x, bool sticky);
    static DecimalNumber round_to_precision(DecimalNumber&& x, bool sticky);
    static DecimalNumber add_exact(const DecimalNumber& a, const DecimalNumber& b);
    static DecimalNumber add(const DecimalNumber& a, const DecimalNumber& b);
    static DecimalNumber sub(const DecimalNumber& a, const DecimalNumber& b);
    static DecimalNumber mul(const DecimalNumber& a, const DecimalNumber& b);
    static std::strong_ordering compare(const DecimalNumber& a, const DecimalNumber& b);
    static DecimalNumber sum_of_squares(const DecimalNumber& a, const DecimalNumber& b);
    // -x; a zero stays non-negative.
    static DecimalNumber neg(const DecimalNumber& x);
    // |x|.
    static DecimalNumber abs(const DecimalNumber& x);

    // The decimal a double prints as (its shortest round-trip digits); NaN
    // and the infinities give zero.
    static DecimalNumber from_f64(double x);
    // The nearest double (infinity beyond the double range, zero below it).
    static double to_f64(const DecimalNumber& x);

    // a / b correctly rounded to DECIMAL_PRECISION digits.
    [[nodiscard]] static std::expected<DecimalNumber, DecimalError> div(const DecimalNumber& a,
                                                                        const DecimalNumber& b);
    // Square root by Newton steps from the double estimate, good to about
    // thirty digits; zero for a zero or negative argument.
    [[nodiscard]] static std::expected<DecimalNumber, DecimalError> sqrt(const DecimalNumber& a);
};

using DecimalResult = std::expected<DecimalNumber, DecimalError>;

// The rounded operations as operators, for formulas that read as written.
inline DecimalNumber operator+(const DecimalNumber& a, const DecimalNumber& b) {
    return DecimalNumber::add(a, b);
}
inline DecimalNumber operator-(const DecimalNumber& a, const DecimalNumber& b) {
    return DecimalNumber::sub(a, b);
}
inline DecimalNumber operator*(const DecimalNumber& a, const DecimalNumber& b) {
    return DecimalNumber::mul(a, b);
}
inline DecimalNumber operator-(const DecimalNumber& a) {
    return DecimalNumber::neg(a);
}

struct Decimal3 {
    DecimalNumber v[3];
};

// u x v.
Decimal3 cross3(const Decimal3& u, const Decimal3& v);
// The largest magnitude of a non-empty list (non-negative).
DecimalNumber max_abs(std::initializer_list<std::reference_wrapper<const DecimalNumber>> values);
// |value| < 10^-30 x max(|scale|, 1).
bool is_negligible(const DecimalNumber& value, const DecimalNumber& scale);

// a x sqrt(b).
DecimalResult mul_sqrt(const DecimalNumber& a, const DecimalNumber& b);
// a0 sqrt(b0) + a1 sqrt(b1), the first term first.
DecimalResult mul_sqrt_sum2(const DecimalNumber& a0, const DecimalNumber& b0,
                            const DecimalNumber& a1, const DecimalNumber& b1);
// a0 sqrt(b0) + a1 sqrt(b1) + a2 sqrt(b2); the radicands come first.
DecimalResult mul_sqrt_sum3(const Decimal3& b, const Decimal3& a);

}  // namespace lib_medial_axis::decimal
