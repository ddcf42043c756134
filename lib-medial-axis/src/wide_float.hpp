#pragma once
// The arithmetic of the circle formulas in doubles or in 113-bit binary
// floating point (GCC's and Clang's __float128): one formula text serves
// both, the wide form deciding the triples that lie too near a degeneracy
// for doubles far faster than decimals would.

#include <cmath>
#include <initializer_list>

namespace lib_medial_axis {

__extension__ typedef __float128 Wide;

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
        return static_cast<Wide>(std::nan(""));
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
