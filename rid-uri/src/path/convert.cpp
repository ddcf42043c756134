#include "rid_uri/path/convert.hpp"

#include <vector>

#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::path {

using lib_polygon::Vec2;

CamResult<SegmentList> fit_points_to_segments(std::span<const Vec2> points, bool closed) {
    auto fitted = lib_polygon::fit_arcs(points, kFitTolerance, closed);
    if (!fitted) {
        return std::unexpected(CamError::invalid_argument(fitted.error().to_string()));
    }
    return path_segments_from_polygon(*fitted, closed);
}

CamResult<SegmentList> refit_segments(std::span<const PathSegment> segments) {
    if (segments.size() < 3) {
        return SegmentList(segments.begin(), segments.end());
    }
    std::vector<Vec2> points;
    points.reserve(segments.size() + 1);
    points.push_back({segments.front().start.x, segments.front().start.y});
    for (const PathSegment& s : segments) {
        points.push_back({s.end.x, s.end.y});
    }
    auto fitted = fit_points_to_segments(points, /*closed=*/false);
    if (!fitted) {
        return std::unexpected(fitted.error());
    }
    if (fitted->size() < segments.size()) {
        return std::move(*fitted);
    }
    return SegmentList(segments.begin(), segments.end());
}

CamResult<SegmentList> path_segments_from_polygon(const lib_polygon::FittedPath& polyline,
                                                  bool closed) {
    const std::vector<Vec2>& points = polyline.vertices;
    const std::size_t n = points.size();
    const std::size_t count = closed ? n : (n == 0 ? 0 : n - 1);
    SegmentList out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const lib_polygon::EdgeArc arc = i < polyline.edge_arcs.size()
                                             ? polyline.edge_arcs[i]
                                             : lib_polygon::EdgeArc::straight();
        auto segment = path::path_segment_from_edge(points[i], points[(i + 1) % n], arc);
        if (!segment) {
            return std::unexpected(segment.error());
        }
        out.push_back(*segment);
    }
    return out;
}

}  // namespace rid_uri::path
