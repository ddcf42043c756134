#pragma once
// Saturating conversion of doubles to integers: out-of-range values clamp to
// the type's limits, NaN gives 0, the fraction is truncated toward zero.
// A plain cast of an out-of-range double is undefined behaviour.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace lib_base {

template <std::integral Int>
constexpr Int saturating_cast(double value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    // hi + 1 = 2^digits is exactly representable; compare against it rather
    // than against hi, which may round up when converted to double.
    constexpr double upper = [] {
        double r = 1.0;
        for (int i = 0; i < std::numeric_limits<Int>::digits; ++i) {
            r *= 2.0;
        }
        return r;
    }();
    if (value >= upper) {
        return hi;
    }
    if (value <= static_cast<double>(lo)) {
        return lo;
    }
    return static_cast<Int>(value);
}

inline int32_t to_i32(double v) noexcept {
    return saturating_cast<int32_t>(v);
}
inline int64_t to_i64(double v) noexcept {
    return saturating_cast<int64_t>(v);
}
inline uint32_t to_u32(double v) noexcept {
    return saturating_cast<uint32_t>(v);
}
inline uint64_t to_u64(double v) noexcept {
    return saturating_cast<uint64_t>(v);
}
inline int16_t to_i16(double v) noexcept {
    return saturating_cast<int16_t>(v);
}
inline uint16_t to_u16(double v) noexcept {
    return saturating_cast<uint16_t>(v);
}
inline uint8_t to_u8(double v) noexcept {
    return saturating_cast<uint8_t>(v);
}
inline size_t to_usize(double v) noexcept {
    return saturating_cast<size_t>(v);
}

}  // namespace lib_base
