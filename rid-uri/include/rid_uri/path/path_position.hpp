#pragma once
// Places along a segment list: by distance, by the nearest point, evenly
// spaced, and the point at a place. Lengths are XY lengths.

#include <cstddef>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/path/path_segment.hpp"

namespace rid_uri::path {

struct PathPosition {
    std::size_t segment_index = 0;
    double t = 0.0;         // fraction within the segment, 0 to 1
    double distance = 0.0;  // mm from the path's start along the path

    friend bool operator==(const PathPosition&, const PathPosition&) = default;
};

// The position `distance` along the segments. With `wrap` (a closed path) a
// distance of at least the length is taken modulo the length; the distance is
// then clamped to the path, and a segment boundary belongs to the segment
// that ends there.
[[nodiscard]] CamResult<PathPosition> position_at_distance(std::span<const PathSegment> segments,
                                                           bool wrap, double distance);

// The point of the segment at the position's fraction.
[[nodiscard]] CamResult<Point3D> point_on_path(const PathPosition& position,
                                               std::span<const PathSegment> segments);

// The place of one segment nearest to (x, y) in the XY plane: its fraction
// and point (an end itself where the nearest place is an end).
struct SegmentNearest {
    double t = 0.0;
    Point3D point;
};
SegmentNearest nearest_on_segment(const PathSegment& segment, double x, double y);

// The position nearest to (x, y) in the XY plane; the first of equally near
// segments wins.
[[nodiscard]] CamResult<PathPosition> closest_point_on_path(std::span<const PathSegment> segments,
                                                            double x, double y);

// `count` positions at equal distances: both ends of an open path, the start
// once on a closed path.
[[nodiscard]] CamResult<std::vector<PathPosition>> positions_along_segments(
    std::span<const PathSegment> segments, bool closed, std::size_t count);

}  // namespace rid_uri::path
