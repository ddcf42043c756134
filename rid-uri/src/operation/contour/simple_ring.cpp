#include "rid_uri/operation/contour/simple_ring.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "lib_polygon/circular_arc.hpp"

namespace rid_uri::operation {
namespace {

using lib_polygon::CircularArc;
using lib_polygon::Vec2;

// Closer than this, two edges count as meeting (mm).
constexpr double kTouch = 1e-7;
// No edge of a ring told simple is shorter (mm).
constexpr double kShortestEdge = 1e-6;
// Pairs of overlapping boxes looked at per edge before giving up.
constexpr size_t kPairsPerEdge = 32;

struct RingEdge {
    Vec2 a;
    Vec2 b;
    bool is_arc = false;
    CircularArc arc{};
    // The edge's box grown by kTouch.
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

bool finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Distance from p to the segment a → b.
double segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double l2 = lib_polygon::length_squared(d);
    const double t = l2 > 0.0 ? std::clamp(lib_polygon::dot(p - a, d) / l2, 0.0, 1.0) : 0.0;
    return lib_polygon::length(p - (a + d * t));
}

// Whether q lies on the arc, within kTouch.
bool on_arc(const CircularArc& arc, Vec2 q) {
    if (std::fabs(lib_polygon::length(q - arc.center) - arc.radius) > kTouch) {
        return false;
    }
    if (lib_polygon::length(q - arc.start_point()) <= kTouch ||
        lib_polygon::length(q - arc.end_point()) <= kTouch) {
        return true;
    }
    const double angle = std::atan2(q.y - arc.center.y, q.x - arc.center.x);
    const double travel = lib_polygon::angular_distance(arc.start_angle, angle, arc.sweep);
    return travel <= std::fabs(arc.sweep) + kTouch / arc.radius;
}

bool on_edge(const RingEdge& e, Vec2 q) {
    return e.is_arc ? on_arc(e.arc, q) : segment_distance(q, e.a, e.b) <= kTouch;
}

// Whether the two arcs lie on one circle.
bool same_circle(const CircularArc& p, const CircularArc& q) {
    return lib_polygon::length(p.center - q.center) <= kTouch &&
           std::fabs(p.radius - q.radius) <= kTouch;
}

// Whether two lines come within kTouch of each other: false only when the
// ends of one lie on one side of the other's line, clear of it.
bool lines_meet(const RingEdge& e, const RingEdge& f) {
    const auto one_side = [](const RingEdge& line, Vec2 p, Vec2 q) {
        const Vec2 d = line.b - line.a;
        const double l = lib_polygon::length(d);
        const double sp = lib_polygon::cross(d, p - line.a) / l;
        const double sq = lib_polygon::cross(d, q - line.a) / l;
        return (sp > kTouch && sq > kTouch) || (sp < -kTouch && sq < -kTouch);
    };
    return !one_side(e, f.a, f.b) && !one_side(f, e.a, e.b);
}

// Whether the line comes within kTouch of the arc.
bool line_meets_arc(const RingEdge& line, const CircularArc& arc) {
    const Vec2 d = line.b - line.a;
    const double l = lib_polygon::length(d);
    const Vec2 u = d * (1.0 / l);
    const Vec2 to_centre = arc.center - line.a;
    const double h = std::fabs(lib_polygon::cross(u, to_centre));
    if (h > arc.radius + kTouch) {
        return false;
    }
    // Where the line's circle of crossing points lies along it; a line
    // passing just clear of the circle counts at its nearest point.
    const double foot = lib_polygon::dot(to_centre, u);
    const double half = std::sqrt(std::max(0.0, arc.radius * arc.radius - h * h));
    for (const double t : {foot - half, foot + half}) {
        if (t < -kTouch || t > l + kTouch) {
            continue;
        }
        const Vec2 q = line.a + u * t;
        // The nearest point of the circle to q, which lies within kTouch.
        const Vec2 r = q - arc.center;
        const double rl = lib_polygon::length(r);
        const Vec2 on_circle = rl > 0.0 ? arc.center + r * (arc.radius / rl) : q;
        if (on_arc(arc, on_circle)) {
            return true;
        }
    }
    return false;
}

// Whether two arcs come within kTouch of each other.
bool arcs_meet(const CircularArc& p, const CircularArc& q) {
    if (same_circle(p, q)) {
        // Arcs of one circle overlap exactly when one holds an end of the
        // other.
        return on_arc(p, q.start_point()) || on_arc(p, q.end_point()) ||
               on_arc(q, p.start_point()) || on_arc(q, p.end_point());
    }
    const Vec2 between = q.center - p.center;
    const double d = lib_polygon::length(between);
    if (d > p.radius + q.radius + kTouch ||
        d + std::min(p.radius, q.radius) < std::max(p.radius, q.radius) - kTouch) {
        return false;
    }
    if (d <= kTouch) {
        // Concentric circles of radii apart by at most 2·kTouch.
        return true;
    }
    const Vec2 u = between * (1.0 / d);
    const double along = std::clamp((p.radius * p.radius - q.radius * q.radius + d * d) / (2.0 * d),
                                    -p.radius, p.radius);
    const double half = std::sqrt(std::max(0.0, p.radius * p.radius - along * along));
    const Vec2 base = p.center + u * along;
    const Vec2 across{-u.y, u.x};
    for (const Vec2 m : {base + across * half, base - across * half}) {
        if (on_arc(p, m) && on_arc(q, m)) {
            return true;
        }
    }
    return false;
}

bool edges_meet(const RingEdge& e, const RingEdge& f) {
    if (!e.is_arc && !f.is_arc) {
        return lines_meet(e, f);
    }
    if (!e.is_arc) {
        return line_meets_arc(e, f.arc);
    }
    if (!f.is_arc) {
        return line_meets_arc(f, e.arc);
    }
    return arcs_meet(e.arc, f.arc);
}

// Whether edge e and the edge f after it meet anywhere but at their shared
// vertex v. A line and a circle, or two circles, through v meet at one more
// point at most; it is found from v itself, so that a tangent join gives v
// again to rounding.
bool neighbours_meet(const RingEdge& e, const RingEdge& f) {
    const Vec2 v = e.b;
    if (!e.is_arc && !f.is_arc) {
        // Two lines meet only at v unless one folds back over the other.
        return segment_distance(f.b, e.a, e.b) <= kTouch ||
               segment_distance(e.a, f.a, f.b) <= kTouch;
    }
    if (e.is_arc && f.is_arc && same_circle(e.arc, f.arc)) {
        return on_arc(f.arc, e.a) || on_arc(e.arc, f.b) ||
               std::fabs(e.arc.sweep) + std::fabs(f.arc.sweep) >= lib_polygon::kTwoPi ||
               (e.arc.sweep > 0.0) != (f.arc.sweep > 0.0);
    }
    Vec2 other{};
    double radius = 0.0;
    if (e.is_arc != f.is_arc) {
        const RingEdge& line = e.is_arc ? f : e;
        const CircularArc& arc = e.is_arc ? e.arc : f.arc;
        const Vec2 u = (line.b - line.a) * (1.0 / lib_polygon::length(line.b - line.a));
        other = v - u * (2.0 * lib_polygon::dot(v - arc.center, u));
        radius = arc.radius;
    } else {
        // The reflection of v in the line through the centres.
        const Vec2 between = f.arc.center - e.arc.center;
        const double d2 = lib_polygon::length_squared(between);
        if (d2 <= kTouch * kTouch) {
            return true;
        }
        const Vec2 w = v - e.arc.center;
        const Vec2 foot = e.arc.center + between * (lib_polygon::dot(w, between) / d2);
        other = foot * 2.0 - v;
        radius = std::max(e.arc.radius, f.arc.radius);
    }
    if (lib_polygon::length(other - v) <= kTouch * std::max(1.0, radius)) {
        return false;
    }
    return on_edge(e, other) && on_edge(f, other);
}

}  // namespace

bool ring_is_simple(const lib_polygon::Polygon& ring) {
    const std::vector<Vec2>& vertices = ring.vertices();
    const size_t n = vertices.size();
    if (n < 3) {
        return false;
    }
    std::vector<RingEdge> edges(n);
    for (size_t i = 0; i < n; ++i) {
        RingEdge& e = edges[i];
        e.a = vertices[i];
        e.b = vertices[(i + 1) % n];
        if (!finite(e.a) || lib_polygon::length(e.b - e.a) < kShortestEdge) {
            return false;
        }
        lib_polygon::BoundingBox box{std::fmin(e.a.x, e.b.x), std::fmin(e.a.y, e.b.y),
                                     std::fmax(e.a.x, e.b.x), std::fmax(e.a.y, e.b.y)};
        if (ring.has_active_arcs()) {
            const lib_polygon::EdgeGeometry g = ring.edge(i);
            if (g.is_arc()) {
                if (!(g.arc.radius > 0.0) || !std::isfinite(g.arc.radius) ||
                    !finite(g.arc.center)) {
                    return false;
                }
                e.is_arc = true;
                e.arc = g.arc;
                box = g.arc.bounds();
            }
        }
        e.min_x = box.min_x - kTouch;
        e.min_y = box.min_y - kTouch;
        e.max_x = box.max_x + kTouch;
        e.max_y = box.max_y + kTouch;
    }
    for (size_t i = 0; i < n; ++i) {
        if (neighbours_meet(edges[i], edges[(i + 1) % n])) {
            return false;
        }
    }
    // Sweep the boxes along x; pairs of edges that are not neighbours and
    // whose boxes overlap are measured.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t p, size_t q) { return edges[p].min_x < edges[q].min_x; });
    size_t budget = kPairsPerEdge * n;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        const RingEdge& e = edges[i];
        for (size_t m = k + 1; m < n && edges[order[m]].min_x <= e.max_x; ++m) {
            if (budget-- == 0) {
                return false;
            }
            const size_t j = order[m];
            const RingEdge& f = edges[j];
            if (f.min_y > e.max_y || e.min_y > f.max_y) {
                continue;
            }
            const bool neighbours = (i + 1) % n == j || (j + 1) % n == i;
            if (!neighbours && edges_meet(e, f)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace rid_uri::operation
