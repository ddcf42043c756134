#pragma once
// Brute-force checks of a medial axis: every piece inside the region, and
// every piece end (and, within the flattening of curved edges, every piece
// midpoint) with two distinct nearest boundary contacts at one distance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lib_medial_axis/input.hpp"
#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/circular_arc.hpp"

namespace lib_medial_axis::testing {

using lib_polygon::Vec2;
using Rings = std::vector<std::vector<Vec2>>;

struct Contact {
    double distance = std::numeric_limits<double>::max();
    Vec2 at{};
};

inline Contact nearest_on(Vec2 a, Vec2 b, Vec2 p) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const Vec2 c{a.x + t * dx, a.y + t * dy};
    return {std::hypot(p.x - c.x, p.y - c.y), c};
}

// The distance from p to the boundary as the input holds it: its segments
// (arcs flattened into chords) and its exact arcs.
inline double boundary_distance(const MedialAxisInput& input, Vec2 p) {
    double best = std::numeric_limits<double>::max();
    for (const InputSegment& s : input.segments) {
        best = std::min(best, nearest_on({s.x0, s.y0}, {s.x1, s.y1}, p).distance);
    }
    for (const ArcRecord& a : input.arcs) {
        const lib_polygon::CircularArc arc{
            {a.center_x, a.center_y}, a.radius, a.start_angle, a.sweep};
        best = std::min(best, arc.distance_to_point(p.x, p.y));
    }
    return best;
}

// The nearest boundary contact, and the nearest one at least `apart` from it.
inline std::pair<Contact, Contact> two_nearest(const Rings& rings, Vec2 p, double apart) {
    std::vector<Contact> all;
    for (const auto& ring : rings) {
        for (size_t i = 0; i < ring.size(); ++i) {
            all.push_back(nearest_on(ring[i], ring[(i + 1) % ring.size()], p));
        }
    }
    Contact first;
    for (const Contact& c : all) {
        if (c.distance < first.distance) {
            first = c;
        }
    }
    Contact second;
    for (const Contact& c : all) {
        if (std::hypot(c.at.x - first.at.x, c.at.y - first.at.y) > apart &&
            c.distance < second.distance) {
            second = c;
        }
    }
    return {first, second};
}

inline bool inside_ring(const std::vector<Vec2>& ring, Vec2 p) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
            p.x <
                (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) + ring[i].x) {
            in = !in;
        }
    }
    return in;
}

inline bool in_region(const Rings& rings, Vec2 p) {
    if (!inside_ring(rings[0], p)) {
        return false;
    }
    for (size_t i = 1; i < rings.size(); ++i) {
        if (inside_ring(rings[i], p)) {
            return false;
        }
    }
    return true;
}

struct Extent {
    double size = 0.0;       // the diagonal of the region's box
    double magnitude = 0.0;  // its largest coordinate
};

inline Extent extent_of(const Rings& rings) {
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (const auto& ring : rings) {
        for (const Vec2 v : ring) {
            lo_x = std::min(lo_x, v.x);
            hi_x = std::max(hi_x, v.x);
            lo_y = std::min(lo_y, v.y);
            hi_y = std::max(hi_y, v.y);
        }
    }
    return {std::hypot(hi_x - lo_x, hi_y - lo_y),
            std::max({std::fabs(lo_x), std::fabs(hi_x), std::fabs(lo_y), std::fabs(hi_y)})};
}

// 1e-9 of the region's size, and the rounding of its coordinates (some
// sixty units in the last place of the largest): a region 1e-4 across at
// 1e5 from the origin cannot be placed better than its coordinates are.
inline double medial_tolerance(const Rings& rings) {
    const Extent e = extent_of(rings);
    return 1e-9 * e.size + 1.5e-14 * e.magnitude;
}

// Checks the pieces; returns the number of points checked.
inline size_t expect_medial(const Rings& rings, const std::vector<MedialEdge>& pieces,
                            const std::string& context) {
    const double tol = medial_tolerance(rings);
    size_t checked = 0;
    auto check_point = [&](Vec2 p, double radius, double slack, const char* what) {
        const auto [first, second] = two_nearest(rings, p, 1e-6 * std::max(radius, tol) + tol);
        ++checked;
        EXPECT_TRUE(first.distance <= tol || in_region(rings, p))
            << context << ": " << what << " (" << p.x << ", " << p.y << ") outside the region";
        if (radius < 0) {
            return;
        }
        EXPECT_NEAR(radius, first.distance, tol)
            << context << ": " << what << " (" << p.x << ", " << p.y << ") radius";
        if (first.distance > tol) {
            EXPECT_LE(second.distance - first.distance, tol + slack)
                << context << ": " << what << " (" << p.x << ", " << p.y
                << ") has one nearest contact only";
        }
    };
    for (const MedialEdge& e : pieces) {
        check_point(e.start, e.start_radius, 0.0, "end");
        check_point(e.end, e.end_radius, 0.0, "end");
        if (e.kind == MedialEdgeKind::Straight) {
            // A chord of a curved edge leaves the curve by its sagitta.
            const double length = std::hypot(e.end.x - e.start.x, e.end.y - e.start.y);
            check_point({(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2}, -1.0, 0.0,
                        "midpoint");
            const Vec2 mid{(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2};
            const auto [first, second] = two_nearest(rings, mid, 1e-6 * length + tol);
            if (first.distance > tol) {
                EXPECT_LE(second.distance - first.distance, tol + 0.03 * length)
                    << context << ": midpoint (" << mid.x << ", " << mid.y << ") off the axis";
            }
        }
    }
    return checked;
}

}  // namespace lib_medial_axis::testing
