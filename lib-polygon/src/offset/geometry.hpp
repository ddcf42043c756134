#pragma once
// Small shared pieces of the offset routines.
#include <cmath>

#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon::offset_detail {

// An arc edge's radius after the offset by d, measured at q: a clockwise arc
// has its centre on the right-hand side, so moving right shrinks it.
inline double offset_radius(const EdgeArc& arc, Vec2 q, double d) {
    const double r = length(q - arc.center);
    return arc.clockwise ? r - d : r + d;
}

// The offset radius at or below which an arc counts as collapsed.
inline constexpr double kCollapsedRadius = 0.01;

inline bool is_arc(const EdgeArc& e) {
    return !e.is_straight();
}

inline Vec2 left_turn(Vec2 n) {
    return {-n.y, n.x};
}

// The points of the line p + s·u that lie on the circle (c, r), in the order
// of increasing s; false when the line misses the circle or u vanishes.
inline bool line_circle(Vec2 p, Vec2 u, Vec2 c, double r, Vec2& first, Vec2& second) {
    const double a = length_squared(u);
    const double b = 2.0 * dot(u, p - c);
    const double cc = length_squared(p - c) - r * r;
    const double disc = b * b - 4.0 * a * cc;
    if (a < 1e-18 || disc < 0.0) {
        return false;
    }
    const double root = std::sqrt(disc);
    first = p + u * ((-b - root) / (2.0 * a));
    second = p + u * ((-b + root) / (2.0 * a));
    return true;
}

// The intersections of two circles; false when they are concentric, apart
// or nested without touching (each within 1e-9).
inline bool circle_circle(Vec2 c1, double r1, Vec2 c2, double r2, Vec2& first, Vec2& second) {
    const Vec2 delta = c2 - c1;
    const double dist = length(delta);
    if (dist < 1e-9 || dist > r1 + r2 + 1e-9 || dist < std::fabs(r1 - r2) - 1e-9) {
        return false;
    }
    const double a = (dist * dist + r1 * r1 - r2 * r2) / (2.0 * dist);
    const double h = std::sqrt(std::fmax(r1 * r1 - a * a, 0.0));
    const Vec2 base = c1 + delta * (a / dist);
    first = base + Vec2{delta.y, -delta.x} * (h / dist);
    second = base + Vec2{-delta.y, delta.x} * (h / dist);
    return true;
}

// The candidate nearer to `target`; the first on a tie.
inline Vec2 nearer(Vec2 first, Vec2 second, Vec2 target) {
    return length_squared(second - target) < length_squared(first - target) ? second : first;
}

}  // namespace lib_polygon::offset_detail
