#pragma once
// Measures where a tool's centre goes: the moves of a toolpath sampled
// densely along lines and along arcs over their whole sweep, and the edges
// of the plate-like parts the end-to-end tests cut (rounded rectangles,
// circles, an arc slot, an L).

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/path/path_polygon.hpp"
#include "rid_uri/toolpath/plan/keep_out_check.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"
#include "shape_paths.hpp"

namespace rid_uri::test_support {

using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;

inline bool is_arc_move(MoveType type) {
    return type == MoveType::ArcCw || type == MoveType::ArcCcw;
}

// Calls visit(point) at both ends of the move from `from` and every `step`
// mm between; an arc is followed round its centre over its whole sweep (a
// move back to its start is a whole turn), Z changing evenly.
template <typename Visit>
void sample_move(const Point3D& from, const ToolMove& move, double step, Visit&& visit) {
    const Point3D& to = move.target;
    if (is_arc_move(move.type) && move.arc_center) {
        const Point3D& c = *move.arc_center;
        const double r0 = std::hypot(from.x - c.x, from.y - c.y);
        const double r1 = std::hypot(to.x - c.x, to.y - c.y);
        const double a0 = std::atan2(from.y - c.y, from.x - c.x);
        const double a1 = std::atan2(to.y - c.y, to.x - c.x);
        const bool cw = move.type == MoveType::ArcCw;
        double sweep = cw ? a0 - a1 : a1 - a0;
        while (sweep <= 1e-12) {
            sweep += 2.0 * std::numbers::pi;
        }
        const int n = std::max(1, static_cast<int>(std::ceil(std::max(r0, r1) * sweep / step)));
        for (int k = 0; k <= n; ++k) {
            const double f = static_cast<double>(k) / n;
            const double a = cw ? a0 - sweep * f : a0 + sweep * f;
            const double r = r0 + (r1 - r0) * f;
            visit(Point3D{c.x + r * std::cos(a), c.y + r * std::sin(a),
                          from.z + (to.z - from.z) * f});
        }
        return;
    }
    const double l = std::hypot(to.x - from.x, to.y - from.y);
    const int n = std::max(1, static_cast<int>(std::ceil(l / step)));
    for (int k = 0; k <= n; ++k) {
        const double f = static_cast<double>(k) / n;
        visit(Point3D{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f,
                      from.z + (to.z - from.z) * f});
    }
}

// How far p lies outside the region (0 inside it or on its edge).
inline double outside_by(const lib_polygon::PolygonSet& region, const Point3D& p) {
    return toolpath::plan::distance_to_region(region, {p.x, p.y});
}

// The region shrunk by `r` (the area a tool of radius r may centre on).
inline lib_polygon::PolygonSet shrunk(const lib_polygon::PolygonSet& region, double r) {
    lib_polygon::OffsetOptions options;
    auto out = lib_polygon::polygon_offset(region, -r, options);
    EXPECT_TRUE(out.has_value());
    return out ? std::move(*out) : lib_polygon::PolygonSet{};
}

// The region an edge with islands encloses, counter-clockwise outside and
// clockwise round its holes.
inline lib_polygon::PolygonSet region_of(const path::PathPtr& edge,
                                         const std::vector<path::PathPtr>& islands = {}) {
    const auto ring = [](const path::PathPtr& p) {
        auto polygon = path::polygon_from_segments(*p->segments());
        EXPECT_TRUE(polygon.has_value());
        return polygon ? std::move(*polygon).into_ccw()
                       : lib_polygon::Polygon::create({{0, 0}, {0, 0}}).value();
    };
    lib_polygon::PolygonSet region({ring(edge)});
    for (const path::PathPtr& island : islands) {
        auto cut = lib_polygon::polygon_difference_checked(
            region.polygons(), lib_polygon::PolygonSet({ring(island)}).polygons());
        EXPECT_TRUE(cut.has_value());
        if (cut) {
            region = std::move(*cut);
        }
    }
    return region;
}

}  // namespace rid_uri::test_support
