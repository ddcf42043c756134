#include <algorithm>

#include "decimal/decimal_number.hpp"

namespace lib_medial_axis::decimal {
namespace {

// Beyond this many decimal places below the larger operand's leading digit
// a smaller operand cannot change a fifty-digit sum.
constexpr int64_t kAddCutoff = 53;

constexpr uint64_t kPow10U64[20] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL,
                                    10000000000000000000ULL};

// The words of a coefficient of at most two words times 10^shift (shift at
// most 19), into six words.
void shift_two_words(const Nat& c, uint32_t shift, uint64_t* out) {
    const uint64_t m = kPow10[shift % 9];
    const uint32_t k = shift / 9;
    const uint64_t c0 = c.size() > 0 ? c[0] : 0;
    const uint64_t c1 = c.size() > 1 ? c[1] : 0;
    const uint64_t t0 = c0 * m;
    const uint64_t t1 = c1 * m + t0 / Nat::kBase;
    out[k] = t0 % Nat::kBase;
    out[k + 1] = t1 % Nat::kBase;
    out[k + 2] = t1 / Nat::kBase;
}

bool less_words(const uint64_t* a, const uint64_t* b) {
    for (int i = 5; i >= 0; --i) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

Nat one_word(uint32_t w) {
    Nat n;
    n.push_word(w);
    return n;
}

// 1 x 10^-30, the relative scale of the negligibility test.
DecimalNumber negligible_unit() {
    return DecimalNumber{one_word(1), -30, false};
}

Nat shifted(const Nat& n, uint32_t shift) {
    return Nat::mul_small_shifted(n, kPow10[shift % 9], shift / 9);
}

// Combines two aligned magnitudes with their signs.
DecimalNumber combine(const Nat& a, bool a_negative, const Nat& b, bool b_negative,
                      int64_t exponent) {
    DecimalNumber r;
    r.exponent = exponent;
    if (a_negative == b_negative) {
        r.coefficient = Nat::add(a, b);
        r.negative = a_negative && !r.coefficient.is_zero();
    } else if (Nat::compare(a, b) == std::strong_ordering::less) {
        r.coefficient = Nat::sub_saturating(b, a);
        r.negative = b_negative;
    } else {
        r.coefficient = Nat::sub_saturating(a, b);
        r.negative = a_negative && !r.coefficient.is_zero();
    }
    return r;
}

}  // namespace

std::string_view to_string(DecimalError error) noexcept {
    switch (error) {
        case DecimalError::DivisionByZero:
            return "DivisionByZero";
        case DecimalError::NotFinite:
            return "NotFinite";
    }
    return "NotFinite";
}

DecimalNumber DecimalNumber::from_small_int(int32_t n) {
    DecimalNumber r;
    const uint32_t magnitude =
        n < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(n)) : static_cast<uint32_t>(n);
    if (magnitude != 0) {
        r.coefficient.push_word(magnitude);
    }
    r.negative = n < 0;
    return r;
}

DecimalNumber DecimalNumber::round_to_precision(DecimalNumber&& x, bool sticky) {
    if (x.digits() <= DECIMAL_PRECISION) {
        return std::move(x);
    }
    return round_to_precision(static_cast<const DecimalNumber&>(x), sticky);
}

DecimalNumber DecimalNumber::round_to_precision(const DecimalNumber& x, bool sticky) {
    const uint32_t n = x.digits();
    if (n <= DECIMAL_PRECISION) {
        return x;
    }
    const uint32_t m = n - DECIMAL_PRECISION;
    Nat q = Nat::div_pow10(x.coefficient, m);
    const uint32_t g = x.coefficient.digit_at(m - 1);
    bool up = false;
    if (g > 5) {
        up = true;
    } else if (g == 5) {
        up = x.coefficient.any_digit_below(m - 1) || sticky || q.is_odd();
    }
    int64_t exponent = x.exponent + m;
    if (up) {
        q = Nat::add(q, one_word(1));
        if (q.digits() > DECIMAL_PRECISION) {
            q = Nat::div_pow10(q, 1);
            ++exponent;
        }
    }
    DecimalNumber r;
    r.negative = x.negative && !q.is_zero();
    r.coefficient = std::move(q);
    r.exponent = exponent;
    return r;
}

DecimalNumber DecimalNumber::add_exact(const DecimalNumber& a, const DecimalNumber& b) {
    const int64_t e = std::min(a.exponent, b.exponent);
    const auto sa = static_cast<uint32_t>(a.exponent - e);
    const auto sb = static_cast<uint32_t>(b.exponent - e);
    if (a.coefficient.size() <= 2 && b.coefficient.size() <= 2 && std::max(sa, sb) <= 19) {
        // Both magnitudes, shifted, fit five words: add or subtract them on
        // the stack.
        uint64_t wa[6] = {};
        uint64_t wb[6] = {};
        shift_two_words(a.coefficient, sa, wa);
        shift_two_words(b.coefficient, sb, wb);
        uint64_t out[6] = {};
        bool negative = false;
        if (a.negative == b.negative) {
            uint64_t carry = 0;
            for (int i = 0; i < 6; ++i) {
                const uint64_t t = wa[i] + wb[i] + carry;
                carry = t >= Nat::kBase ? 1 : 0;
                out[i] = t - carry * Nat::kBase;
            }
            negative = a.negative;
        } else {
            const bool a_smaller = less_words(wa, wb);
            const uint64_t* big = a_smaller ? wb : wa;
            const uint64_t* small = a_smaller ? wa : wb;
            int64_t borrow = 0;
            for (int i = 0; i < 6; ++i) {
                int64_t t = static_cast<int64_t>(big[i]) - static_cast<int64_t>(small[i]) - borrow;
                borrow = t < 0 ? 1 : 0;
                out[i] = static_cast<uint64_t>(t + borrow * static_cast<int64_t>(Nat::kBase));
            }
            negative = a_smaller ? b.negative : a.negative;
        }
        DecimalNumber r;
        r.exponent = e;
        r.coefficient = Nat::from_words64(out);
        r.negative = negative && !r.coefficient.is_zero();
        return r;
    }
    if (sa == 0) {
        return combine(a.coefficient, a.negative, shifted(b.coefficient, sb), b.negative, e);
    }
    return combine(shifted(a.coefficient, sa), a.negative, b.coefficient, b.negative, e);
}

DecimalNumber DecimalNumber::add(const DecimalNumber& a, const DecimalNumber& b) {
    if (b.is_zero()) {
        return round_to_precision(a, false);
    }
    if (a.is_zero()) {
        return round_to_precision(b, false);
    }
    if (a.mag() - b.mag() > kAddCutoff) {
        return round_to_precision(a, false);
    }
    if (b.mag() - a.mag() > kAddCutoff) {
        return round_to_precision(b, false);
    }
    return round_to_precision(add_exact(a, b), false);
}

DecimalNumber DecimalNumber::sub(const DecimalNumber& a, const DecimalNumber& b) {
    return add(a, neg(b));
}

DecimalNumber DecimalNumber::neg(const DecimalNumber& x) {
    DecimalNumber r = x;
    r.negative = !x.negative && !x.is_zero();
    return r;
}

DecimalNumber DecimalNumber::abs(const DecimalNumber& x) {
    DecimalNumber r = x;
    r.negative = false;
    return r;
}

DecimalNumber DecimalNumber::mul(const DecimalNumber& a, const DecimalNumber& b) {
    DecimalNumber r;
    r.exponent = a.exponent + b.exponent;
    const bool negative = a.negative != b.negative;
    if (a.coefficient.size() <= 2 && b.coefficient.size() <= 2) {
        // The product of two-word coefficients, word by word (at most 36 digits).
        const uint64_t a0 = a.coefficient.size() > 0 ? a.coefficient[0] : 0;
        const uint64_t a1 = a.coefficient.size() > 1 ? a.coefficient[1] : 0;
        const uint64_t b0 = b.coefficient.size() > 0 ? b.coefficient[0] : 0;
        const uint64_t b1 = b.coefficient.size() > 1 ? b.coefficient[1] : 0;
        const uint64_t p0 = a0 * b0;
        const uint64_t p1 = a0 * b1 + a1 * b0 + p0 / Nat::kBase;
        const uint64_t p2 = a1 * b1 + p1 / Nat::kBase;
        const uint64_t words[4] = {p0 % Nat::kBase, p1 % Nat::kBase, p2 % Nat::kBase,
                                   p2 / Nat::kBase};
        r.coefficient = Nat::from_words64(words);
        r.negative = negative && !r.coefficient.is_zero();
        return r;
    }
    if (a.is_zero() || b.is_zero()) {
        return r;
    }
    const size_t wa = a.coefficient.size();
    const size_t wb = b.coefficient.size();
    SmallVector<uint64_t, 32> scratch(wa + wb, 0);
    for (size_t i = 0; i < wa; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a.coefficient[i];
        for (size_t j = 0; j < wb; ++j) {
            const uint64_t t = scratch[i + j] + ai * b.coefficient[j] + carry;
            scratch[i + j] = t % Nat::kBase;
            carry = t / Nat::kBase;
        }
        scratch[i + wb] += carry;
    }
    r.coefficient = Nat::from_wide_words(scratch.span());
    r.negative = negative;
    return round_to_precision(std::move(r), false);
}

std::strong_ordering DecimalNumber::compare(const DecimalNumber& a, const DecimalNumber& b) {
    const int sa = a.signum();
    const int sb = b.signum();
    if (sa != sb) {
        return sa <=> sb;
    }
    if (sa == 0) {
        return std::strong_ordering::equal;
    }
    std::strong_ordering magnitude = std::strong_ordering::equal;
    if (a.mag() != b.mag()) {
        magnitude = a.mag() <=> b.mag();
    } else {
        const int64_t e = std::min(a.exponent, b.exponent);
        magnitude = Nat::compare(shifted(a.coefficient, static_cast<uint32_t>(a.exponent - e)),
                                 shifted(b.coefficient, static_cast<uint32_t>(b.exponent - e)));
    }
    return sa < 0 ? 0 <=> magnitude : magnitude;
}

DecimalNumber DecimalNumber::sum_of_squares(const DecimalNumber& a, const DecimalNumber& b) {
    return add(mul(a, a), mul(b, b));
}

Decimal3 cross3(const Decimal3& u, const Decimal3& v) {
    return Decimal3{{u.v[1] * v.v[2] - u.v[2] * v.v[1], u.v[2] * v.v[0] - u.v[0] * v.v[2],
                     u.v[0] * v.v[1] - u.v[1] * v.v[0]}};
}

DecimalNumber max_abs(std::initializer_list<std::reference_wrapper<const DecimalNumber>> values) {
    DecimalNumber running;
    for (const DecimalNumber& value : values) {
        DecimalNumber magnitude = DecimalNumber::abs(value);
        if (DecimalNumber::compare(magnitude, running) == std::strong_ordering::greater) {
            running = std::move(magnitude);
        }
    }
    return running;
}

bool is_negligible(const DecimalNumber& value, const DecimalNumber& scale) {
    // Relative only, so that a scaled region decides alike; zero always is.
    if (value.is_zero()) {
        return true;
    }
    const DecimalNumber t = DecimalNumber::abs(DecimalNumber::mul(scale, negligible_unit()));
    return DecimalNumber::compare(DecimalNumber::abs(value), t) == std::strong_ordering::less;
}

}  // namespace lib_medial_axis::decimal
