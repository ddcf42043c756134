// Corner joins of the per-ring offset: which points the offset ring receives
// at one vertex.
#include <algorithm>
#include <cmath>

#include "lib_polygon/offset.hpp"
#include "offset/geometry.hpp"

namespace lib_polygon {

using offset_detail::is_arc;
using offset_detail::kCollapsedRadius;
using offset_detail::offset_radius;

namespace {

// Turns this close to straight take the miter point under every join style;
// the band narrows as |d| grows because the miter error grows with |d|.
double nearly_straight_threshold(double d) {
    // The result stays between 0.99 and 0.9999: |d| = 10 gives 0.9 and is raised to 0.99, |d| =
    // 1000 gives 0.999, and |d| = 100000 is cut to 0.9999. A zero d would divide by zero, so
    // offset_join returns before this call for |d| under 1e-9.
    double t = 1.0 - 1.0 / std::fabs(d);
    t = std::min(t, 0.9999);
    return std::max(t, 0.99);
}

// For unit f and g the shift measures exactly d along both: f = (1, 0), g = (0, 1) and d = 2 shift
// the vertex by (2, 2). The divisor vanishes at a full reversal, so callers first make sure that
// dot_fg is above -1.
Vec2 miter_point(const JoinVertex& v, double d, double dot_fg) {
    return v.m + (v.f + v.g) * (d / (dot_fg + 1.0));
}

// A radius driven past zero counts too: a clockwise arc of radius 5 with d = 6 gives -1. Straight
// edges never collapse.
bool collapsed(const EdgeArc& kind, Vec2 m, double d) {
    return is_arc(kind) && offset_radius(kind, m, d) <= kCollapsedRadius;
}

void square_corner(const JoinVertex& v, double d, OffsetRing& ring) {
    const Vec2 p = v.m + v.f * d;
    const bool next_arc = is_arc(v.next_kind);
    if (is_arc(v.prev_kind)) {
        // The moved arc must end on its own circle.
        ring.push(p);
    }
    // This is g - f turned a quarter clockwise. At a convex corner it points outward for either
    // sign of d, and it stays usable at a full reversal, where f + g would vanish.
    const Vec2 w{v.g.y - v.f.y, v.f.x - v.g.x};
    const double wl = length(w);
    if (wl < 1e-12) {
        bevel_join(v, d, ring);
        if (next_arc) {
            ring.push(v.m + v.g * d);
        }
        return;
    }
    const Vec2 u = w * (1.0 / wl);
    const Vec2 c = v.m + u * std::fabs(d);
    const Vec2 s1 = c + Vec2{u.y, -u.x} * d;
    const Vec2 s2 = c + Vec2{-u.y, u.x} * d;
    const Vec2 side = s2 - s1;
    const Vec2 a0 = v.vp + v.f * d;
    const Vec2 e = p - a0;
    const double den = side.x * e.y - side.y * e.x;
    // The moved previous edge is parallel to the cutting line or has no length, so there is no
    // crossing to compute.
    if (std::fabs(den) < 1e-12) {
        bevel_join(v, d, ring);
        if (next_arc) {
            ring.push(v.m + v.g * d);
        }
        return;
    }
    const Vec2 a0s1 = a0 - s1;
    const double s = (a0s1.x * e.y - a0s1.y * e.x) / den;
    // With m at the origin, f = (0, -1), g = (1, 0) and d = 1, the moved previous edge y = -1 is
    // cut at (0.414, -1); mirroring that in c gives (1, -0.414) on the moved next edge.
    const Vec2 l = s1 + side * s;
    ring.push(l);
    ring.push(c * 2.0 - l);
    if (next_arc) {
        ring.push(v.m + v.g * d);
    }
}

void styled_corner(const JoinVertex& v, const OffsetParams& params, double dot_fg,
                   OffsetRing& ring) {
    const double d = params.distance;
    switch (params.join) {
        case JoinStyle::Round:
            // The slot pushed with the first point describes the edge to the second, so the order
            // of the two pushes matters. At a convex corner the arc of radius |d| turns
            // counter-clockwise for positive d and clockwise for negative d.
            ring.push(v.m + v.f * d, EdgeArc::active(v.m, d < 0.0));
            ring.push(v.m + v.g * d);
            return;
        case JoinStyle::Miter:
            // The factor is 2 / limit², so a miter limit of 2 gives 0.5 and keeps the point while
            // dot_fg is above -0.5, a turn under 120 degrees. Sharper corners are squared off.
            if (dot_fg > params.miter_factor - 1.0) {
                ring.push(miter_point(v, d, dot_fg));
                return;
            }
            square_corner(v, d, ring);
            return;
        case JoinStyle::Square:
            square_corner(v, d, ring);
            return;
    }
    square_corner(v, d, ring);
}

}  // namespace

// Empty means that the caller must place the point another way: both edges are straight, an arc
// has shrunk to nothing, or the moved curves miss each other, which rounding can cause even at a
// tangent.
std::optional<Vec2> offset_curves_meet(const JoinVertex& v, double d) {
    const Vec2 p = v.m + v.f * d;
    const Vec2 q = v.m + v.g * d;
    const Vec2 mid = (p + q) * 0.5;
    const bool prev_arc = is_arc(v.prev_kind);
    const bool next_arc = is_arc(v.next_kind);
    const double rp = prev_arc ? offset_radius(v.prev_kind, v.m, d) : 0.0;
    const double rn = next_arc ? offset_radius(v.next_kind, v.m, d) : 0.0;
    if ((prev_arc && rp <= 1e-9) || (next_arc && rn <= 1e-9)) {
        return std::nullopt;
    }
    Vec2 first;
    Vec2 second;
    if (!prev_arc && !next_arc) {
        return std::nullopt;
    }
    if (!prev_arc) {
        if (!offset_detail::line_circle(p, offset_detail::left_turn(v.f), v.next_kind.center, rn,
                                        first, second)) {
            return std::nullopt;
        }
    } else if (!next_arc) {
        if (!offset_detail::line_circle(q, offset_detail::left_turn(v.g), v.prev_kind.center, rp,
                                        first, second)) {
            return std::nullopt;
        }
    } else if (!offset_detail::circle_circle(v.prev_kind.center, rp, v.next_kind.center, rn, first,
                                             second)) {
        return std::nullopt;
    }
    // A line or circle can cross the other circle on its far side as well; the wanted crossing is
    // the one beside the vertex, between the two moved ends.
    return offset_detail::nearer(first, second, mid);
}

void bevel_join(const JoinVertex& v, double d, OffsetRing& ring) {
    ring.push(v.m + v.f * d);
    ring.push(v.m + v.g * d);
}

void offset_join(const JoinVertex& v, const OffsetParams& params, std::optional<Vec2> prev_bridge,
                 std::optional<Vec2> next_bridge, OffsetRing& ring) {
    const double d = params.distance;
    if (std::fabs(d) < 1e-9) {
        ring.push(v.m);
        return;
    }
    const double cr = std::clamp(cross(v.f, v.g), -1.0, 1.0);
    const double dot_fg = dot(v.f, v.g);
    const double t = nearly_straight_threshold(d);
    // Moving towards the inside of the turn makes the moved edges overlap: f = (0, -1) and g = (1,
    // 0) have cross product 1, so d = -1 is concave and d = 1 is not.
    const bool concave = d * cr < 0.0;
    const Vec2 p = v.m + v.f * d;
    const Vec2 q = v.m + v.g * d;

    // Collapsed arcs are handled before the general cases, because those would place points on an
    // offset circle that no longer exists. When both neighbours have collapsed, this branch
    // decides.
    if (collapsed(v.prev_kind, v.m, d)) {
        if (dot_fg > t || concave) {
            if (prev_bridge) {
                ring.push(*prev_bridge);
                ring.push(*prev_bridge);
            } else {
                ring.push(v.prev_kind.center);
                if (collapsed(v.next_kind, v.m, d)) {
                    ring.push(v.next_kind.center);
                } else {
                    ring.push(q);
                }
            }
            return;
        }
        styled_corner(v, params, dot_fg, ring);
        return;
    }
    if (collapsed(v.next_kind, v.m, d)) {
        if (dot_fg > t || concave) {
            if (next_bridge) {
                ring.push(*next_bridge);
                ring.push(*next_bridge);
            } else {
                ring.push(p);
                ring.push(v.next_kind.center);
            }
            return;
        }
        styled_corner(v, params, dot_fg, ring);
        return;
    }
    if (dot_fg > t) {
        // The miter point assumes straight edges and can lie off a moved arc's circle, so the true
        // crossing is tried first.
        if (is_arc(v.prev_kind) || is_arc(v.next_kind)) {
            if (const auto x = offset_curves_meet(v, d)) {
                ring.push(*x);
                return;
            }
        }
        ring.push(miter_point(v, d, dot_fg));
        return;
    }
    // Turns within about 8 degrees of a full reversal skip this detour, even when concave, and
    // take the join style.
    if (dot_fg > -0.99 && concave) {
        // The moved edges overlap; the detour through the vertex leaves a
        // loop of opposite winding that the final union drops.
        ring.push(p);
        ring.push(v.m);
        ring.push(q);
        return;
    }
    styled_corner(v, params, dot_fg, ring);
}

}  // namespace lib_polygon
