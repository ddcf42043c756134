#pragma once
// One exact piece of a path: a straight line or a circular arc in the XY
// plane, with Z carried linearly along it.

#include <cstdint>

#include "rid_uri/point3d.hpp"

namespace rid_uri::path {

using rid_uri::Point3D;

enum class SegmentKind : uint8_t { Line, Arc };

struct PathSegment {
    SegmentKind kind = SegmentKind::Line;
    Point3D start;
    Point3D end;
    // Arc only. The centre's Z is carried along but plays no part in the
    // geometry; the start angle is the direction from the centre to the start
    // (as atan2 gives it); the sweep is signed, positive counter-clockwise,
    // with a full circle as +-2 pi, never 0.
    Point3D center;
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;

    static PathSegment line(const Point3D& start, const Point3D& end);

    // The one rule that turns points back into an arc: radius the mean of the
    // centre's XY distances to both ends (at least 1e-10), angles by atan2,
    // and the sweep measured in the given turn, coinciding ends making a full
    // circle.
    static PathSegment arc_from_end_points(const Point3D& start, const Point3D& end,
                                           const Point3D& center, bool clockwise);

    bool is_arc() const { return kind == SegmentKind::Arc; }
    // An arc turns clockwise when its sweep is negative.
    bool clockwise() const { return is_arc() && sweep < 0.0; }

    // A copy with its end (`move_end`) or its start moved to `point`: a line
    // stays straight, an arc keeps its centre and turn and is rebuilt from
    // its new ends.
    PathSegment with_moved_end(const Point3D& point, bool move_end) const;

    // XY length: the chord for a line, radius x |sweep| for an arc.
    double length() const;

    // The point at fraction t: the start at t <= 0, the end at t >= 1, Z
    // linear in t.
    Point3D point_at(double t) const;

    friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

}  // namespace rid_uri::path
