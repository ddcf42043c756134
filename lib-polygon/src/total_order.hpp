#pragma once
// The IEEE 754 total order of doubles through their bit patterns: −NaN,
// −inf, …, −0, +0, …, +inf, +NaN.

#include <bit>
#include <cstdint>

namespace lib_polygon::detail {

// A signed key whose integer order is the total order of the doubles.
inline int64_t total_order_key(double value) {
    const auto bits = std::bit_cast<int64_t>(value);
    return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

inline bool total_less(double a, double b) {
    return total_order_key(a) < total_order_key(b);
}

}  // namespace lib_polygon::detail
