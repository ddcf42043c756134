/*
 * Converts between polygons, whose edges may carry arc data, and lists of path segments. From
 * polygon to path, each edge is checked and turned into one segment, and one bad arc fails the
 * whole conversion. The other way, segment starts become vertices with a parallel list of edge
 * arcs. Both directions work in XY: new segments get Z 0, and a path's own Z is dropped.
 */
#include "rid_uri/path/path_polygon.hpp"

#include <cmath>
#include <vector>

#include "rid_uri/path/path.hpp"
#include "rid_uri/units.hpp"

namespace rid_uri::path {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

// Beyond this radius an arc entry is taken as corrupt, not as geometry.
constexpr double kMaxArcRadius = 10000.0;
// Radii, chords and sagittas at or below a tenth of a micrometre do not matter.
constexpr double kNegligible = 1e-4;
// The two radii of a valid arc agree within a tenth of their mean.
constexpr double kRadiusAgreement = 0.1;

std::string mm(double value) {
    return rid_uri::format_decimal(value, 4);
}

}  // namespace

CamResult<PathSegment> path_segment_from_edge(Vec2 start, Vec2 end, const EdgeArc& arc) {
    const Point3D from{start.x, start.y, 0.0};
    const Point3D to{end.x, end.y, 0.0};
    if (!arc.is_active()) {
        return PathSegment::line(from, to);
    }
    const Vec2 c = arc.center;
    const double r1 = std::hypot(start.x - c.x, start.y - c.y);
    const double r2 = std::hypot(end.x - c.x, end.y - c.y);
    const double r = (r1 + r2) * 0.5;
    // The radii may differ a little because the centre is stored apart from the vertices. Radii of
    // 10 and 10.5 have a mean of 10.25 and differ by 0.5, within 1.025, so they pass; 10 and 12
    // differ by 2, over 1.1, and fail. A NaN coordinate makes the comparisons false and is
    // rejected too.
    const bool valid =
        r <= kMaxArcRadius && (r <= kNegligible || std::fabs(r1 - r2) <= kRadiusAgreement * r);
    if (!valid) {
        return std::unexpected(CamError::invalid_state(
            "Invalid arc metadata (arcs are never linearized): center=(" + mm(c.x) + "," + mm(c.y) +
            ") start=(" + mm(start.x) + "," + mm(start.y) + ") end=(" + mm(end.x) + "," +
            mm(end.y) + ") r1=" + mm(r1) + " r2=" + mm(r2)));
    }
    const double chord = std::hypot(end.x - start.x, end.y - start.y);
    // The last test estimates the bulge as chord² / 8r. With radius 50, a chord of 0.1 bulges
    // 0.000025 and becomes a line, while a chord of 1 bulges 0.0025 and stays an arc. The radius
    // test comes first, so a zero radius never reaches the division.
    if (r <= kNegligible || chord <= kNegligible || chord * chord / (8.0 * r) < kNegligible) {
        return PathSegment::line(from, to);
    }
    return PathSegment::arc_from_end_points(from, to, Point3D{c.x, c.y, 0.0}, arc.clockwise);
}

std::optional<Polygon> polygon_from_segments(std::span<const PathSegment> segments) {
    if (segments.empty()) {
        return std::nullopt;
    }
    std::vector<Vec2> vertices;
    std::vector<EdgeArc> arcs;
    vertices.reserve(segments.size());
    arcs.reserve(segments.size());
    bool any_arc = false;
    for (const PathSegment& s : segments) {
        // Only starts are stored, because the polygon's last edge runs back to its first vertex.
        vertices.push_back({s.start.x, s.start.y});
        if (s.is_arc()) {
            const EdgeArc arc = EdgeArc::active({s.center.x, s.center.y}, s.sweep < 0.0);
            arcs.push_back(arc);
            // A whole circle starts and ends on one point, which no polygon
            // edge can carry: it becomes two half circles.
            if (s.start.x == s.end.x && s.start.y == s.end.y) {
                // Both halves keep the same centre and direction. A circle about the origin
                // starting at (10, 0) gets its second vertex at (-10, 0), and vertices and arcs
                // stay equal in number.
                const Point3D mid = s.point_at(0.5);
                vertices.push_back({mid.x, mid.y});
                arcs.push_back(arc);
            }
            any_arc = true;
        } else {
            arcs.push_back(EdgeArc::straight());
        }
    }
    auto polygon = any_arc ? Polygon::with_arcs(std::move(vertices), std::move(arcs))
                           : Polygon::create(std::move(vertices));
    if (!polygon) {
        return std::nullopt;
    }
    return std::move(*polygon);
}

CamResult<std::optional<BasePath>> BasePath::from_polygon(const Polygon& polygon,
                                                          std::optional<std::string> name,
                                                          const AttributeMap* attributes) {
    const std::vector<Vec2>& vertices = polygon.vertices();
    const std::size_t n = vertices.size();
    // Too few vertices is an empty result, not an error; errors are kept for invalid arcs.
    if (n < 2) {
        return std::optional<BasePath>();
    }
    SegmentList segments;
    segments.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto segment =
            path_segment_from_edge(vertices[i], vertices[(i + 1) % n], polygon.edge_arc(i));
        if (!segment) {
            return std::unexpected(segment.error());
        }
        segments.push_back(*segment);
    }
    // The id is new on each call, so converting one polygon twice gives two distinct paths.
    BasePath path(Uuid::new_v4(), std::move(name), std::move(segments), true);
    if (attributes != nullptr) {
        path = path.with_attributes(*attributes);
    }
    return std::optional<BasePath>(std::move(path));
}

std::optional<Polygon> path_polygon(const Path& path) {
    const SharedSegments segments = path.segments();
    if (!segments) {
        return std::nullopt;
    }
    return polygon_from_segments(*segments);
}

}  // namespace rid_uri::path
