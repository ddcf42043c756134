#pragma once
// Where a straight segment meets the boundaries of a polygon set, straight
// and exact-arc edges alike.

#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

// One place where the query segment meets a polygon's boundary.
struct SegmentCrossing {
    Vec2 point{};
    // Position along the segment: 0 at its first end, 1 at its second.
    double t = 0.0;

    friend constexpr bool operator==(const SegmentCrossing&, const SegmentCrossing&) = default;
};

// The crossings of the segment p0 → p1 with every polygon of the set,
// polygon by polygon in set order; within one polygon sorted by t, with
// crossings less than 1e-9 apart in t kept once (a crossing through a vertex
// is found on both edges that meet there). A collinear overlap yields its two
// ends.
std::vector<SegmentCrossing> segment_crossings(const PolygonSet& set, Vec2 p0, Vec2 p1);

}  // namespace lib_polygon
