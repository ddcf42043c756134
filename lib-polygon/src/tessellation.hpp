#pragma once
// Shared pieces of the flatteners and fitters: their error values and the
// overflow-safe midpoint.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "lib_polygon/polygon.hpp"

namespace lib_polygon::detail {

inline PolygonError invalid_argument(std::string message) {
    return PolygonError::invalid_argument(std::move(message));
}

// "an arc tessellation of N segments exceeds the limit of 16777216"
PolygonError arc_tessellation_limit_error(std::int64_t segments);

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

}  // namespace lib_polygon::detail
