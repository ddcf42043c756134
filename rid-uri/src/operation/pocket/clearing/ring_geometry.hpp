#pragma once
// Queries on the closed ring paths of offset clearing, shared by the stretch
// tree, the chain linking and the spiral crossing.

#include <cmath>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/path/path_position.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing {

// A point of a ring with its distance along the ring from the first vertex.
struct RingPoint {
    Point3D point;
    double distance = 0.0;
};

// The point `distance` along the ring (wrapping past its end).
[[nodiscard]] inline CamResult<Point3D> ring_point_at(const path::BasePath& ring, double distance) {
    const std::span<const path::PathSegment> segments = ring.segment_span();
    auto position = path::position_at_distance(segments, ring.closed(), distance);
    if (!position) {
        return std::unexpected(std::move(position.error()));
    }
    return path::point_on_path(*position, segments);
}

// The point of the ring nearest to `p` in the XY plane.
[[nodiscard]] inline CamResult<RingPoint> ring_closest_point(const path::BasePath& ring,
                                                             const Point3D& p) {
    const std::span<const path::PathSegment> segments = ring.segment_span();
    auto position = path::closest_point_on_path(segments, p.x, p.y);
    if (!position) {
        return std::unexpected(std::move(position.error()));
    }
    auto point = path::point_on_path(*position, segments);
    if (!point) {
        return std::unexpected(std::move(point.error()));
    }
    return RingPoint{*point, position->distance};
}

// A path segment as a plan segment (an arc keeps its centre and turn).
inline toolpath::plan::CutSegment plan_segment_of(const path::PathSegment& segment) {
    if (segment.is_arc()) {
        return toolpath::plan::CutSegment::arc(segment.start, segment.end, segment.center,
                                               segment.sweep < 0.0);
    }
    return toolpath::plan::CutSegment::line(segment.start, segment.end);
}

// x modulo m in [0, m).
inline double wrap_distance(double x, double m) {
    double r = std::fmod(x, m);
    if (r < 0.0) {
        r += std::fabs(m);
    }
    return r >= m ? 0.0 : r;
}

}  // namespace rid_uri::operation::pocket::clearing
