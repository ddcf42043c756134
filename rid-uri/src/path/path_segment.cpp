/*
 * Builds line and arc segments and answers for their length and the points on them. An arc is
 * stored twice over: its end points as given, and a radius, start angle and signed sweep worked
 * out from them. Length and inner points come from the second form, so both must be kept in step
 * by building arcs through arc_from_end_points. A negative sweep means clockwise.
 */
#include "rid_uri/path/path_segment.hpp"

#include <cmath>
#include <numbers>
#include "lib_base/numeric.hpp"

namespace rid_uri::path {
namespace {

using lib_base::kTwoPi;
constexpr double kMinRadius = 1e-10;

}  // namespace

PathSegment PathSegment::line(const Point3D& start, const Point3D& end) {
    PathSegment s;
    s.kind = SegmentKind::Line;
    s.start = start;
    s.end = end;
    return s;
}

PathSegment PathSegment::with_moved_end(const Point3D& point, bool move_end) const {
    PathSegment moved = *this;
    if (move_end) {
        moved.end = point;
    } else {
        moved.start = point;
    }
    if (!is_arc()) {
        return moved;
    }
    // Radius, start angle and sweep all depend on the end points, so the arc is rebuilt; the copy
    // would still hold the old ones.
    return arc_from_end_points(moved.start, moved.end, center, sweep < 0.0);
}

PathSegment PathSegment::arc_from_end_points(const Point3D& start, const Point3D& end,
                                             const Point3D& center, bool clockwise) {
    const double r1 = std::hypot(start.x - center.x, start.y - center.y);
    const double r2 = std::hypot(end.x - center.x, end.y - center.y);
    // Halves first so that the mean of two huge radii cannot overflow.
    const double radius = std::fmax(r1 * 0.5 + r2 * 0.5, kMinRadius);
    const double start_angle = std::atan2(start.y - center.y, start.x - center.x);
    const double end_angle = std::atan2(end.y - center.y, end.x - center.x);
    double sweep = 0.0;
    if (clockwise) {
        double turn = start_angle - end_angle;
        // Clockwise from 90 to 0 degrees turns 90; from 0 to 90 the difference is -90, so the turn
        // is 270. Equal angles mean a full circle, not an empty arc.
        if (turn < 0.0) {
            turn += kTwoPi;
        }
        sweep = turn == 0.0 ? -kTwoPi : -turn;
    } else {
        sweep = end_angle - start_angle;
        if (sweep < 0.0) {
            sweep += kTwoPi;
        }
        if (sweep == 0.0) {
            sweep = kTwoPi;
        }
    }
    PathSegment s;
    s.kind = SegmentKind::Arc;
    s.start = start;
    s.end = end;
    s.center = center;
    s.radius = radius;
    s.start_angle = start_angle;
    s.sweep = sweep;
    return s;
}

double PathSegment::length() const {
    if (is_arc()) {
        return radius * std::fabs(sweep);
    }
    // Z is left out, so a vertical step has length 0.
    return std::hypot(end.x - start.x, end.y - start.y);
}

Point3D PathSegment::point_at(double t) const {
    // The ends are returned as stored, so neighbours meet exactly even where the mean radius
    // misses them slightly.
    if (t <= 0.0) {
        return start;
    }
    if (t >= 1.0) {
        return end;
    }
    const double z = start.z + t * (end.z - start.z);
    if (is_arc()) {
        const double a = start_angle + t * sweep;
        return {center.x + radius * std::cos(a), center.y + radius * std::sin(a), z};
    }
    return {start.x + t * (end.x - start.x), start.y + t * (end.y - start.y), z};
}

}  // namespace rid_uri::path
