#pragma once
// The arithmetic of the circle formulas in doubles or in 113-bit binary
// floating point (IEEE binary128, GCC's and Clang's __float128): one formula
// text serves both, the wide form deciding the triples that lie too near a
// degeneracy for doubles far faster than decimals would.
//
// The compiler turns every __float128 operation into a call of a generic
// soft-float routine. Wide does the common case itself in integer
// arithmetic: addition, subtraction, multiplication, comparison and the
// conversions, on finite non-zero normal operands whose rounded result is
// normal (and the plain cases of zeros and of division by a power of two),
// rounded to nearest even as those routines round. Every other case
// (subnormals, infinities, NaNs, overflow and underflow, division by any
// other number) goes to the routine itself, so a result is the same bits
// either way.

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace lib_medial_axis {

class Wide {
  public:
    __extension__ typedef __float128 Raw;
    __extension__ typedef unsigned __int128 Bits;
    __extension__ typedef __int128 SignedBits;

    Wide() = default;
    // Exact: every double is a binary128 value.
    Wide(double v) noexcept : v_(from_double(v)) {}  // NOLINT: implicit by design
    static Wide of_raw(Raw v) noexcept {
        Wide w;
        w.v_ = v;
        return w;
    }
    Raw raw() const noexcept { return v_; }

    // Rounded to nearest even.
    explicit operator double() const noexcept { return to_double(v_); }

    friend Wide operator-(Wide a) noexcept { return of_raw(-a.v_); }
    friend Wide operator+(Wide a, Wide b) noexcept { return of_raw(add(a.v_, b.v_, false)); }
    friend Wide operator-(Wide a, Wide b) noexcept { return of_raw(add(a.v_, b.v_, true)); }
    friend Wide operator*(Wide a, Wide b) noexcept { return of_raw(multiply(a.v_, b.v_)); }
    friend Wide operator/(Wide a, Wide b) noexcept { return of_raw(divide(a.v_, b.v_)); }

    // IEEE comparisons: false with a NaN on either side (but !=), -0 == +0.
    friend bool operator<(Wide a, Wide b) noexcept { return ordered(a, b) && key(a) < key(b); }
    friend bool operator>(Wide a, Wide b) noexcept { return ordered(a, b) && key(a) > key(b); }
    friend bool operator<=(Wide a, Wide b) noexcept { return ordered(a, b) && key(a) <= key(b); }
    friend bool operator>=(Wide a, Wide b) noexcept { return ordered(a, b) && key(a) >= key(b); }
    friend bool operator==(Wide a, Wide b) noexcept { return ordered(a, b) && key(a) == key(b); }
    friend bool operator!=(Wide a, Wide b) noexcept { return !(a == b); }

  private:
    static constexpr int kFractionBits = 112;
    static constexpr uint32_t kExponentMax = 0x7fff;
    static constexpr int kBias = 16383;
    static constexpr Bits kSign = Bits(1) << 127;
    static constexpr Bits kHidden = Bits(1) << kFractionBits;
    static constexpr Bits kFraction = kHidden - 1;
    static constexpr Bits kInfinity = Bits(kExponentMax) << kFractionBits;

    static Bits bits_of(Raw v) noexcept { return std::bit_cast<Bits>(v); }
    static Raw raw_of(Bits b) noexcept { return std::bit_cast<Raw>(b); }
    static uint32_t exponent_of(Bits b) noexcept {
        return static_cast<uint32_t>(b >> kFractionBits) & kExponentMax;
    }
    // Finite, non-zero and not subnormal.
    static bool normal(uint32_t exponent) noexcept { return exponent - 1 < kExponentMax - 1; }

    static bool ordered(Wide a, Wide b) noexcept {
        return (bits_of(a.v_) & ~kSign) <= kInfinity && (bits_of(b.v_) & ~kSign) <= kInfinity;
    }
    // The value's order as a signed integer (both zeros 0).
    static SignedBits key(Wide w) noexcept {
        const Bits b = bits_of(w.v_);
        const auto magnitude = static_cast<SignedBits>(b & ~kSign);
        return (b & kSign) != 0 ? -magnitude : magnitude;
    }

    static int leading_zeros(Bits v) noexcept {
        const auto high = static_cast<uint64_t>(v >> 64);
        return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<uint64_t>(v));
    }

    static Raw from_double(double v) noexcept {
        const auto b = std::bit_cast<uint64_t>(v);
        const uint64_t exponent = (b >> 52) & 0x7ff;
        if ((b << 1) == 0) {
            return raw_of(Bits(b >> 63) << 127);
        }
        if (exponent == 0 || exponent == 0x7ff) {
            return static_cast<Raw>(v);
        }
        return raw_of((Bits(b >> 63) << 127) | (Bits(exponent - 1023 + kBias) << kFractionBits) |
                      (Bits(b & ((uint64_t{1} << 52) - 1)) << 60));
    }

    static double to_double(Raw v) noexcept {
        const Bits b = bits_of(v);
        const uint32_t e = exponent_of(b);
        const int64_t exponent = int64_t{e} - kBias + 1023;
        if (!normal(e) || exponent <= 0 || exponent >= 0x7ff) {
            return static_cast<double>(v);
        }
        const Bits fraction = b & kFraction;
        auto m = static_cast<uint64_t>(fraction >> 60);
        const auto rest = static_cast<uint64_t>(fraction) & ((uint64_t{1} << 60) - 1);
        const uint64_t half = uint64_t{1} << 59;
        uint64_t biased = static_cast<uint64_t>(exponent);
        if (rest > half || (rest == half && (m & 1) != 0)) {
            ++m;
            if ((m >> 52) != 0) {
                m = 0;
                ++biased;
                if (biased >= 0x7ff) {
                    return static_cast<double>(v);
                }
            }
        }
        const auto sign = static_cast<uint64_t>(b >> 127);
        return std::bit_cast<double>((sign << 63) | (biased << 52) | m);
    }

    // a + b, or a - b when `subtract`.
    static Raw add(Raw a, Raw b, bool subtract) noexcept {
        Bits x = bits_of(a);
        Bits y = bits_of(b) ^ (subtract ? kSign : Bits(0));
        uint32_t ex = exponent_of(x);
        uint32_t ey = exponent_of(y);
        if (!normal(ex) || !normal(ey)) {
            // A zero added to a non-zero value leaves it as it is.
            if ((x & ~kSign) == 0 && normal(ey)) {
                return raw_of(y);
            }
            if ((y & ~kSign) == 0 && normal(ex)) {
                return a;
            }
            return subtract ? a - b : a + b;
        }
        if ((x & ~kSign) < (y & ~kSign)) {
            std::swap(x, y);
            std::swap(ex, ey);
        }
        // Three bits below the last place (guard, round, sticky) give the
        // correctly rounded sum and difference.
        const Bits sign = x & kSign;
        Bits sx = ((x & kFraction) | kHidden) << 3;
        Bits sy = ((y & kFraction) | kHidden) << 3;
        const uint32_t shift = ex - ey;
        if (shift >= 116) {
            sy = 1;
        } else if (shift != 0) {
            const bool lost = (sy & ((Bits(1) << shift) - 1)) != 0;
            sy = (sy >> shift) | Bits(lost ? 1 : 0);
        }
        auto exponent = static_cast<int32_t>(ex);
        Bits s = 0;
        if (((x ^ y) & kSign) == 0) {
            s = sx + sy;
            if ((s >> 116) != 0) {
                s = (s >> 1) | (s & 1);
                ++exponent;
            }
        } else {
            s = sx - sy;
            if (s == 0) {
                return subtract ? a - b : a + b;
            }
            const int up = leading_zeros(s) - 12;
            s <<= up;
            exponent -= up;
            if (exponent <= 0) {
                return subtract ? a - b : a + b;
            }
        }
        Bits m = s >> 3;
        const auto low = static_cast<uint32_t>(s) & 7;
        if (low > 4 || (low == 4 && (m & 1) != 0)) {
            ++m;
            if ((m >> 113) != 0) {
                m >>= 1;
                ++exponent;
            }
        }
        if (exponent >= static_cast<int32_t>(kExponentMax)) {
            return subtract ? a - b : a + b;
        }
        return raw_of(sign | (Bits(static_cast<uint32_t>(exponent)) << kFractionBits) |
                      (m & kFraction));
    }

    static Raw multiply(Raw a, Raw b) noexcept {
        const Bits x = bits_of(a);
        const Bits y = bits_of(b);
        const uint32_t ex = exponent_of(x);
        const uint32_t ey = exponent_of(y);
        if (!normal(ex) || !normal(ey)) {
            // A zero times a finite value: a zero of the product's sign.
            if (((x & ~kSign) == 0 && ey != kExponentMax) ||
                ((y & ~kSign) == 0 && ex != kExponentMax)) {
                return raw_of((x ^ y) & kSign);
            }
            return a * b;
        }
        const Bits mx = (x & kFraction) | kHidden;
        const Bits my = (y & kFraction) | kHidden;
        // The 226-bit product of the two 113-bit significands, in 64-bit
        // halves: high * 2^128 + low.
        const auto x0 = static_cast<uint64_t>(mx);
        const auto x1 = static_cast<uint64_t>(mx >> 64);
        const auto y0 = static_cast<uint64_t>(my);
        const auto y1 = static_cast<uint64_t>(my >> 64);
        const Bits p00 = Bits(x0) * y0;
        const Bits middle = Bits(x0) * y1 + Bits(x1) * y0;
        const Bits low = p00 + (middle << 64);
        const Bits carry = low < p00 ? 1 : 0;
        const Bits high = Bits(x1) * y1 + (middle >> 64) + carry;
        // The product lies in [2^224, 2^226): keep its top 113 bits.
        auto exponent = static_cast<int32_t>(ex + ey) - kBias;
        int shift = 112;
        if ((high >> 97) != 0) {
            shift = 113;
            ++exponent;
        }
        Bits m = (high << (128 - shift)) | (low >> shift);
        const Bits rest = low & ((Bits(1) << shift) - 1);
        const Bits half = Bits(1) << (shift - 1);
        if (rest > half || (rest == half && (m & 1) != 0)) {
            ++m;
            if ((m >> 113) != 0) {
                m >>= 1;
                ++exponent;
            }
        }
        if (exponent <= 0 || exponent >= static_cast<int32_t>(kExponentMax)) {
            return a * b;
        }
        return raw_of(((x ^ y) & kSign) | (Bits(static_cast<uint32_t>(exponent)) << kFractionBits) |
                      (m & kFraction));
    }

    // Only by a power of two (exact unless the quotient is subnormal) is
    // done here; every other division by the compiler's routine.
    static Raw divide(Raw a, Raw b) noexcept {
        const Bits x = bits_of(a);
        const Bits y = bits_of(b);
        const uint32_t ex = exponent_of(x);
        const uint32_t ey = exponent_of(y);
        if (!normal(ex) || !normal(ey) || (y & kFraction) != 0) {
            return a / b;
        }
        const auto exponent = static_cast<int32_t>(ex) - static_cast<int32_t>(ey) + kBias;
        if (exponent <= 0 || exponent >= static_cast<int32_t>(kExponentMax)) {
            return a / b;
        }
        return raw_of(((x ^ y) & kSign) | (Bits(static_cast<uint32_t>(exponent)) << kFractionBits) |
                      (x & kFraction));
    }

    Raw v_;
};

inline double abs_of(double v) {
    return std::fabs(v);
}
inline Wide abs_of(Wide v) {
    return v < 0 ? -v : v;
}

inline double sqrt_of(double v) {
    return std::sqrt(v);
}
// Two Newton steps from the double root give every bit of the wide one;
// values beyond the range of doubles give NaN (the caller then decides in
// decimals).
inline Wide sqrt_of(Wide v) {
    if (v == 0) {
        return 0;
    }
    const double guess = std::sqrt(static_cast<double>(v));
    if (!(guess > 0) || !std::isfinite(guess)) {
        return std::nan("");
    }
    Wide r = guess;
    r = (r + v / r) / 2;
    r = (r + v / r) / 2;
    return r;
}

inline bool is_nan(double v) {
    return std::isnan(v);
}
inline bool is_nan(Wide v) {
    return v != v;
}

// The largest of the values, taken from 0 upwards (a NaN never wins); the
// scale of the degeneracy tests here and in the distance queries.
template <typename T>
T max_from_zero(std::initializer_list<T> values) {
    T m = 0.0;
    for (T v : values) {
        if (m < v) {
            m = v;
        }
    }
    return m;
}

// The relative size below which a quantity counts as zero against the
// scale of its terms: some fifty units in the last place.
template <typename T>
inline constexpr double kNegligible = 1e-14;
template <>
inline constexpr double kNegligible<Wide> = 1e-32;

}  // namespace lib_medial_axis
