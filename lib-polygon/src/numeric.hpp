#pragma once
// The small numeric helpers of the module, in one place: the overflow-safe
// midpoint, angle folding, and the IEEE 754 total order of doubles.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "lib_base/numeric.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon::detail {

inline constexpr double kPi = std::numbers::pi;

// (u + v) / 2 without overflowing when both are near the largest double.
inline double midpoint(double u, double v) {
    constexpr double half_max = std::numeric_limits<double>::max() / 2;
    if (std::abs(u) > half_max || std::abs(v) > half_max) {
        return u / 2 + v / 2;
    }
    return (u + v) / 2;
}

inline Vec2 midpoint(Vec2 a, Vec2 b) {
    return Vec2{midpoint(a.x, b.x), midpoint(a.y, b.y)};
}

using lib_base::wrap_angle;

// a − b folded into [−π, π].
inline double angle_difference(double a, double b) {
    const double d = std::fmod(a - b, kTwoPi);
    if (d > kPi) {
        return d - kTwoPi;
    }
    if (d < -kPi) {
        return d + kTwoPi;
    }
    return d;
}

using lib_base::total_less;
using lib_base::total_order_key;

// The double whose total-order key is `key` (the key's map is its own
// inverse).
inline double from_total_order_key(int64_t key) {
    return std::bit_cast<double>(key ^ static_cast<int64_t>(static_cast<uint64_t>(key >> 63) >> 1));
}

}  // namespace lib_polygon::detail
