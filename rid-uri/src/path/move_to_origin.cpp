/*
 * Shifts a group of paths by one common offset so that the smallest x and the smallest y over all
 * of them become zero. A first pass gathers both minima from segment ends and arc bounds, and a
 * second rebuilds each path from shifted segments. Because the offset is shared, the paths keep
 * their places relative to one another.
 */
#include "rid_uri/path/move_to_origin.hpp"

#include <cmath>
#include <limits>

#include "lib_polygon/circular_arc.hpp"

namespace rid_uri::path {
namespace {

constexpr double kOriginEpsilon = 1e-9;

// A NaN coordinate leaves the minimum as it was, so one undefined point cannot spoil the offset
// for the whole group.
void take_min(double& current, double value) {
    if (!std::isnan(value)) {
        current = std::fmin(current, value);
    }
}

}  // namespace

std::vector<BasePath> move_paths_to_origin(std::vector<BasePath> paths) {
    double ox = std::numeric_limits<double>::max();
    double oy = std::numeric_limits<double>::max();
    bool any_segment = false;
    for (const BasePath& p : paths) {
        for (const PathSegment& s : p.segment_span()) {
            any_segment = true;
            take_min(ox, s.start.x);
            take_min(oy, s.start.y);
            take_min(ox, s.end.x);
            take_min(oy, s.end.y);
            if (!s.is_arc()) {
                continue;
            }
            // An arc the arc type refuses counts with its end points only.
            const auto arc = lib_polygon::CircularArc::create(s.center.x, s.center.y, s.radius,
                                                              s.start_angle, s.sweep);
            if (arc) {
                const auto box = arc->bounds();
                take_min(ox, box.min_x);
                take_min(oy, box.min_y);
            }
        }
    }
    // Without a segment the minima still hold the largest double and must not be used as an
    // offset.
    if (!any_segment || (std::fabs(ox) < kOriginEpsilon && std::fabs(oy) < kOriginEpsilon)) {
        return paths;
    }
    std::vector<BasePath> out;
    out.reserve(paths.size());
    for (const BasePath& p : paths) {
        SegmentList moved;
        moved.reserve(p.segment_span().size());
        for (const PathSegment& s : p.segment_span()) {
            // With minima 5 and 3, a start at (8, 7) moves to (3, 4).
            const Point3D start{s.start.x - ox, s.start.y - oy, 0.0};
            const Point3D end{s.end.x - ox, s.end.y - oy, 0.0};
            if (s.is_arc()) {
                const Point3D center{s.center.x - ox, s.center.y - oy, 0.0};
                // Of the old turn only the sign of the sweep is passed on, negative meaning
                // clockwise.
                moved.push_back(
                    PathSegment::arc_from_end_points(start, end, center, s.sweep < 0.0));
            } else {
                moved.push_back(PathSegment::line(start, end));
            }
        }
        out.emplace_back(p.id(), p.name(), std::make_shared<const SegmentList>(std::move(moved)),
                         p.attributes(), p.closed());
    }
    return out;
}

}  // namespace rid_uri::path
