// Long division of natural numbers, decimal quotients and square roots.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "decimal/decimal_number.hpp"

namespace lib_medial_axis::decimal {
namespace {

using Scratch = SmallVector<uint64_t, 32>;
constexpr uint64_t kBase = Nat::kBase;

// The word goes in unchecked, so w must be nonzero and below the base; a zero would put a zero
// word on top, where zero has to be the empty sequence.
Nat one_word(uint32_t w) {
    Nat n;
    n.push_word(w);
    return n;
}

// The exact decimal value of a finite non-negative double.
DecimalNumber exact_value(double e) {
    const uint64_t bits = std::bit_cast<uint64_t>(e);
    const auto biased = static_cast<int64_t>((bits >> 52) & 0x7FF);
    uint64_t significand = bits & ((uint64_t{1} << 52) - 1);
    // The value is significand * 2^k. Subnormals keep k = -1074 and have no implicit top bit;
    // normal numbers gain the bit and take k from the exponent field. For 1.0 the field is 1023,
    // so k = -52 and the significand is 2^52.
    int64_t k = -1074;
    if (biased != 0) {
        significand |= uint64_t{1} << 52;
        k = biased - 1075;
    }
    DecimalNumber x;
    x.coefficient = Nat::from_u128(significand);
    if (k >= 0) {
        for (int64_t remaining = k; remaining > 0;) {
            // 2^29 = 536,870,912 is the largest power of two below 10^9, the limit for a
            // multiplier of mul_small_shifted.
            const int64_t step = std::min<int64_t>(remaining, 29);
            x.coefficient = Nat::mul_small_shifted(x.coefficient,
                                                   uint32_t{1} << static_cast<uint32_t>(step), 0);
            remaining -= step;
        }
        return x;
    }
    // For negative k, 2^k equals 5^-k * 10^k, so multiplying by fives and storing k as the decimal
    // exponent stays exact. For 0.5, 2^52 * 5^53 = 5 * 10^52 with exponent -53. Twelve fives at a
    // time make 244,140,625; thirteen would pass 10^9.
    for (int64_t remaining = -k; remaining > 0;) {
        const int64_t step = std::min<int64_t>(remaining, 12);
        uint32_t factor = 1;
        for (int64_t i = 0; i < step; ++i) {
            factor *= 5;
        }
        x.coefficient = Nat::mul_small_shifted(x.coefficient, factor, 0);
        remaining -= step;
    }
    x.exponent = k;
    return x;
}

}  // namespace

std::optional<std::pair<Nat, Nat>> Nat::div_rem(const Nat& u, const Nat& v) {
    const size_t n = v.size();
    if (n == 0) {
        return std::nullopt;
    }
    // The long division below reads the divisor's two top words, so a one-word divisor has to
    // leave here.
    if (n == 1) {
        auto [q, r] = div_rem_small(u, v[0]);
        Nat rest;
        if (r != 0) {
            rest.push_word(r);
        }
        return std::pair{std::move(q), std::move(rest)};
    }
    // Past this point u has at least as many words as v, so m - n + 1 cannot wrap around.
    if (compare(u, v) == std::strong_ordering::less) {
        return std::pair{Nat{}, u};
    }

    // Normalise so that the divisor's top word is at least half the base,
    // which keeps each quotient-word estimate at most two above the truth.
    const size_t m = u.size();
    const uint64_t f = kBase / (static_cast<uint64_t>(v[n - 1]) + 1);
    // One word more than u takes the carry of u * f. V needs none, because f * (top word + 1) is
    // at most the base.
    Scratch U(m + 1, 0);
    Scratch V(n, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < m; ++i) {
        const uint64_t t = u[i] * f + carry;
        U[i] = t % kBase;
        carry = t / kBase;
    }
    U[m] = carry;
    carry = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t t = v[i] * f + carry;
        V[i] = t % kBase;
        carry = t / kBase;
    }
    const uint64_t vt = V[n - 1];
    const uint64_t vs = V[n - 2];
    // With a nonzero top word in v, vt is never zero; the check keeps the divisions by vt from
    // ever seeing zero.
    if (vt == 0) {
        std::abort();
    }

    Scratch Q(m - n + 1, 0);
    // Quotient words come from the most significant down. Before each step the n + 1 words of U
    // from j upwards are less than V times the base, so the true quotient word fits below the
    // base.
    for (size_t j = m - n + 1; j-- > 0;) {
        const uint64_t num = U[j + n] * kBase + U[j + n - 1];
        uint64_t qh = num / vt;
        uint64_t rh = num % vt;
        // The divisor's second word sharpens the estimate. Once rh reaches the base, qh * vs can
        // no longer exceed the right side, so the loop stops there.
        while (qh > kBase - 1 || qh * vs > rh * kBase + U[j + n - 2]) {
            --qh;
            rh += vt;
            if (rh > kBase - 1) {
                break;
            }
        }
        int64_t borrow = 0;
        carry = 0;
        for (size_t i = 0; i < n; ++i) {
            // The carry of the multiplication and the borrow of the subtraction run separately, so
            // d is never below minus the base and one addition of the base repairs it.
            const uint64_t p = qh * V[i] + carry;
            carry = p / kBase;
            int64_t d = static_cast<int64_t>(U[j + i]) - static_cast<int64_t>(p % kBase) - borrow;
            borrow = 0;
            if (d < 0) {
                d += static_cast<int64_t>(kBase);
                borrow = 1;
            }
            U[j + i] = static_cast<uint64_t>(d);
        }
        int64_t top = static_cast<int64_t>(U[j + n]) - static_cast<int64_t>(carry) - borrow;
        if (top < 0) {
            // The estimate was one too large: add the divisor back.
            U[j + n] = static_cast<uint64_t>(top + static_cast<int64_t>(kBase));
            uint64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t s = U[j + i] + V[i] + c;
                U[j + i] = s % kBase;
                c = s / kBase;
            }
            // The carry out of the add-back cancels the borrow taken above, so the modulo drops
            // it.
            U[j + n] = (U[j + n] + c) % kBase;
            --qh;
        } else {
            U[j + n] = static_cast<uint64_t>(top);
        }
        Q[j] = qh;
    }
    // Scaling both operands by f leaves the quotient unchanged but multiplies the remainder by f;
    // this division undoes that exactly.
    Nat remainder = from_wide_words(std::span<const uint64_t>(U.data(), n));
    remainder = div_rem_small(remainder, static_cast<uint32_t>(f)).first;
    return std::pair{from_wide_words(Q.span()), std::move(remainder)};
}

DecimalResult DecimalNumber::div(const DecimalNumber& a, const DecimalNumber& b) {
    if (b.is_zero()) {
        return std::unexpected(DecimalError::DivisionByZero);
    }
    if (a.is_zero()) {
        return DecimalNumber{};
    }
    // Scales a so that the integer quotient has at least DECIMAL_PRECISION + 1 digits, one more
    // than is kept. For 1 / 3 the scale is DECIMAL_PRECISION + 1, and the quotient is that many
    // threes. A dividend already long enough gives a negative scale, taken as 0.
    const int64_t scale = static_cast<int64_t>(DECIMAL_PRECISION) + 1 + b.digits() - a.digits();
    const auto s = static_cast<uint32_t>(std::max<int64_t>(0, scale));
    const Nat scaled = Nat::mul_small_shifted(a.coefficient, kPow10[s % 9], s / 9);
    // b is nonzero here, so div_rem returns a value and qr can be dereferenced.
    auto qr = Nat::div_rem(scaled, b.coefficient);
    DecimalNumber q;
    q.coefficient = std::move(qr->first);
    q.exponent = a.exponent - s - b.exponent;
    q.negative = (a.negative != b.negative) && !q.coefficient.is_zero();
    // The flag tells the rounding that a nonzero tail was cut off, which the truncated quotient
    // alone cannot show.
    return round_to_precision(q, !qr->second.is_zero());
}

// Newton's iteration, started from the double square root. Zero and negative input both return
// zero, not an error.
DecimalResult DecimalNumber::sqrt(const DecimalNumber& a) {
    if (a.signum() <= 0) {
        return DecimalNumber{};
    }
    const double e = std::sqrt(to_f64(a));
    if (!std::isfinite(e)) {
        return std::unexpected(DecimalError::NotFinite);
    }
    const DecimalNumber one{one_word(1), 0, false};
    // e alone is not enough: a value very close to 1 also gives 1.0 as a double.
    if (e == 1.0 && compare(a, one) == std::strong_ordering::equal) {
        // The iteration below returns exactly 1 here: its first correction is 0.
        return one;
    }
    DecimalNumber x = round_to_precision(exact_value(e), false);
    const DecimalNumber tolerance{one_word(1), -30, false};
    // Halving: y x 0.5 is exact before rounding, so it rounds as y / 2 does.
    const DecimalNumber half{one_word(5), -1, false};
    // Each step averages x and a / x, which roughly squares the relative error: about 1e-16 from
    // the double becomes about 1e-32, so ten steps are only a ceiling.
    for (int step = 0; step < 10; ++step) {
        auto q = div(a, x);
        if (!q) {
            return q;
        }
        DecimalNumber next = mul(add(x, *q), half);
        const DecimalNumber d = abs(add_exact(next, neg(x)));
        // The result is x, not next, once the correction is under 1e-30 of x. A zero correction
        // passes too, since x * tolerance is positive.
        if (compare(d, mul(x, tolerance)) == std::strong_ordering::less) {
            return x;
        }
        x = std::move(next);
    }
    return x;
}

DecimalResult mul_sqrt(const DecimalNumber& a, const DecimalNumber& b) {
    auto root = DecimalNumber::sqrt(b);
    if (!root) {
        return root;
    }
    return DecimalNumber::mul(a, *root);
}

DecimalResult mul_sqrt_sum2(const DecimalNumber& a0, const DecimalNumber& b0,
                            const DecimalNumber& a1, const DecimalNumber& b1) {
    auto first = mul_sqrt(a0, b0);
    if (!first) {
        return first;
    }
    auto second = mul_sqrt(a1, b1);
    if (!second) {
        return second;
    }
    return DecimalNumber::add(*first, *second);
}

// The argument order is the reverse of mul_sqrt_sum2: b, the first, holds the values under the
// roots, and a holds the factors.
DecimalResult mul_sqrt_sum3(const Decimal3& b, const Decimal3& a) {
    auto two = mul_sqrt_sum2(a.v[0], b.v[0], a.v[1], b.v[1]);
    if (!two) {
        return two;
    }
    auto third = mul_sqrt(a.v[2], b.v[2]);
    if (!third) {
        return third;
    }
    return DecimalNumber::add(*two, *third);
}

}  // namespace lib_medial_axis::decimal
