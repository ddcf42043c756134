#pragma once
// Small planar helpers shared by the spiral clearing's sources.

#include <algorithm>
#include <cmath>

#include "lib_base/numeric.hpp"
#include "lib_polygon/vec2.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

using lib_polygon::Vec2;

// Points closer than this are one point.
inline constexpr double kSamePoint = 1e-6;
// Squared lengths at or below this count as zero.
inline constexpr double kZeroSquared = 1e-12;
inline constexpr double kPi = 3.141592653589793;
using lib_base::kTwoPi;

struct SegmentFoot {
    Vec2 point;
    // Parameter along the segment, in [0, 1].
    double t = 0.0;
};

// The point of segment a→b nearest to x (t = 0 for a degenerate segment).
inline SegmentFoot foot_on_segment(Vec2 x, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len2 = lib_polygon::length_squared(d);
    double t = 0.0;
    if (len2 > kZeroSquared) {
        t = std::clamp(lib_polygon::dot(x - a, d) / len2, 0.0, 1.0);
    }
    return {{std::fma(t, d.x, a.x), std::fma(t, d.y, a.y)}, t};
}

// x modulo m with truncated division, moved into [0, m).
inline double positive_remainder(double x, double m) {
    double r = std::fmod(x, m);
    if (r < 0.0) {
        r += m;
    }
    return r;
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
