#pragma once
// Geometry helpers shared by the arc fitter and the circle builders.

#include <cmath>
#include <optional>

#include "lib_polygon/polygon.hpp"
#include "numeric.hpp"

namespace lib_polygon::detail {

// Twice the signed area of the triangle a b c: the circumcentre denominator.
inline double circumcentre_denominator(Vec2 a, Vec2 b, Vec2 c) {
    return 2 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// The circumcentre of a b c for a denominator d that is not (nearly) zero.
inline Vec2 circumcentre(Vec2 a, Vec2 b, Vec2 c, double d) {
    const double b2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    const double c2 = (c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y);
    return Vec2{a.x + ((c.y - a.y) * b2 - (b.y - a.y) * c2) / d,
                a.y + ((b.x - a.x) * c2 - (c.x - a.x) * b2) / d};
}

inline double distance(Vec2 a, Vec2 b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace lib_polygon::detail
