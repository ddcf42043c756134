#pragma once
// Small numeric helpers shared by every module: the one two-pi constant,
// angle wrapping and the IEEE 754 total order of doubles.

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace lib_base {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// An angle modulo 2π into [0, 2π), as a Euclidean remainder.
inline double wrap_angle(double angle) {
    const double folded = std::fmod(angle, kTwoPi);
    return folded < 0.0 ? folded + kTwoPi : folded;
}

// The total order of doubles through their bit patterns: −NaN, −inf, …, −0,
// +0, …, +inf, +NaN. A signed key whose integer order is that order.
inline int64_t total_order_key(double value) {
    const auto bits = std::bit_cast<int64_t>(value);
    return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

inline bool total_less(double a, double b) {
    return total_order_key(a) < total_order_key(b);
}

}  // namespace lib_base
