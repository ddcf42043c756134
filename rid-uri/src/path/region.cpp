#include "rid_uri/path/region.hpp"

#include <cmath>
#include <numbers>

#include "lib_base/numeric.hpp"
#include "lib_polygon/fitted_path.hpp"
#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::path {
namespace {

using lib_polygon::Polygon;
using lib_polygon::Vec2;

// Squared XY gap (mm²) up to which two segments still join.
constexpr double kJoinGapSquared = 1e-12;
constexpr double kArcFitTolerance = 0.005;
using lib_base::kTwoPi;
constexpr double kHalfMax = 8.988465674311579e307;

using lib_base::wrap_angle;

}  // namespace

std::vector<SegmentList> split_connected_chains(std::span<const PathSegment> segments) {
    std::vector<SegmentList> chains;
    for (const PathSegment& s : segments) {
        if (!chains.empty()) {
            const PathSegment& prev = chains.back().back();
            const double dx = s.start.x - prev.end.x;
            const double dy = s.start.y - prev.end.y;
            if (dx * dx + dy * dy <= kJoinGapSquared) {
                chains.back().push_back(s);
                continue;
            }
        }
        chains.push_back(SegmentList{s});
    }
    return chains;
}

std::vector<Polygon> path_to_polygons(const path::Path& path, bool outer) {
    const path::SharedSegments segments = path.segments();
    std::vector<Polygon> rings;
    double total = 0.0;
    for (const SegmentList& chain : split_connected_chains(*segments)) {
        if (auto ring = path::polygon_from_segments(chain)) {
            total += ring->signed_area();
            rings.push_back(std::move(*ring));
        }
    }
    // Turned as a whole, never ring by ring: an outline and an island drawn
    // in opposite directions stay opposite.
    if ((outer && total < 0.0) || (!outer && total > 0.0)) {
        for (Polygon& ring : rings) {
            ring = ring.reversed();
        }
    }
    return rings;
}

std::vector<Polygon> path_to_oriented_polygons(const path::Path& path) {
    return path_to_polygons(path, /*outer=*/true);
}

lib_polygon::PolygonSet paths_to_region(const path::Path& outer,
                                        std::span<const path::PathPtr> holes) {
    std::vector<Polygon> rings = path_to_polygons(outer, /*outer=*/true);
    for (const path::PathPtr& hole : holes) {
        if (!hole) {
            continue;
        }
        for (Polygon& ring : path_to_polygons(*hole, /*outer=*/false)) {
            rings.push_back(std::move(ring));
        }
    }
    return lib_polygon::PolygonSet(std::move(rings));
}

std::optional<PathSegment> fit_arc_to_points(std::span<const PathSegment> run) {
    if (run.empty() || !run.front().is_arc()) {
        return std::nullopt;
    }
    std::vector<Vec2> points;
    points.reserve(run.size() + 1);
    points.push_back({run.front().start.x, run.front().start.y});
    for (const PathSegment& s : run) {
        points.push_back({s.end.x, s.end.y});
    }
    const auto circle = lib_polygon::fit_circle(points);
    if (!circle) {
        return std::nullopt;
    }
    const Vec2 c = circle->center;
    double deviation = 0.0;
    for (const Vec2& p : points) {
        deviation =
            std::fmax(deviation, std::fabs(std::hypot(p.x - c.x, p.y - c.y) - circle->radius));
    }
    if (!(deviation <= kArcFitTolerance)) {
        return std::nullopt;
    }
    // The joints alone always fit a circle when they are three: the arcs
    // themselves must lie on it, about its centre with its radius. Two arcs
    // of one radius meeting in a point (a bump in an outline) would
    // otherwise become the half circle through their three ends, bulging
    // the other way.
    for (const PathSegment& s : run) {
        if (!s.is_arc() || !(std::hypot(s.center.x - c.x, s.center.y - c.y) <= kArcFitTolerance) ||
            !(std::fabs(s.radius - circle->radius) <= kArcFitTolerance)) {
            return std::nullopt;
        }
    }
    const Vec2 first = points.front();
    const Vec2 last = points.back();
    const double r1 = std::hypot(first.x - c.x, first.y - c.y);
    const double r2 = std::hypot(last.x - c.x, last.y - c.y);
    const double mean = (r1 > kHalfMax || r2 > kHalfMax) ? r1 * 0.5 + r2 * 0.5 : (r1 + r2) * 0.5;
    const double a0 = std::atan2(first.y - c.y, first.x - c.x);
    const double a1 = std::atan2(last.y - c.y, last.x - c.x);
    double sweep = 0.0;
    if (run.front().sweep < 0.0) {
        const double turn = wrap_angle(a0 - a1);
        sweep = turn == 0.0 ? -kTwoPi : -turn;
    } else {
        const double turn = wrap_angle(a1 - a0);
        sweep = turn == 0.0 ? kTwoPi : turn;
    }
    PathSegment arc;
    arc.kind = path::SegmentKind::Arc;
    arc.start = {first.x, first.y, 0.0};
    arc.end = {last.x, last.y, 0.0};
    arc.center = {c.x, c.y, 0.0};
    arc.radius = mean < 1e-10 ? 1e-10 : mean;
    arc.start_angle = a0;
    arc.sweep = sweep;
    return arc;
}

}  // namespace rid_uri::path
