/*
 * Translates between a distance along a list of segments, a position (segment index, fraction
 * within it, distance) and a point. Going from distance to position walks the segment lengths;
 * going from a point to a position tries each segment and keeps the nearest. Even spacing is built
 * on the distance walk. Lengths and nearness are measured in XY, so a change in Z adds no
 * distance.
 */
#include "rid_uri/path/path_position.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include "lib_base/numeric.hpp"

namespace rid_uri::path {
namespace {

using lib_base::kTwoPi;

CamError empty_path() {
    return CamError::invalid_argument("Path cannot be empty");
}
CamError parameter_out_of_range() {
    return CamError::invalid_argument("Segment parameter must be between 0 and 1");
}

// Adds in the same order as the walk in position_at_distance, so the two running sums round alike
// and a distance equal to the total is reached by the walk.
double total_length(std::span<const PathSegment> segments) {
    double total = 0.0;
    for (const PathSegment& s : segments) {
        total += s.length();
    }
    return total;
}

// A NaN fails both comparisons and comes back unchanged, which lets callers detect it afterwards.
double clamp_unit(double t) {
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}

using lib_base::wrap_angle;

}  // namespace

SegmentNearest nearest_on_segment(const PathSegment& s, double x, double y) {
    if (!s.is_arc()) {
        // Only XY counts: a vertical step has no direction to project onto.
        if (s.start.x == s.end.x && s.start.y == s.end.y) {
            return {0.0, s.start};
        }
        const double dx = s.end.x - s.start.x;
        const double dy = s.end.y - s.start.y;
        // Projects the point onto the line. From (0, 0) to (10, 0), the point (3, 4) gives 30 /
        // 100 = 0.3; a point beyond an end is clamped to that end.
        const double t =
            clamp_unit(((x - s.start.x) * dx + (y - s.start.y) * dy) / (dx * dx + dy * dy));
        return {t, s.point_at(t)};
    }
    const double a = std::atan2(y - s.center.y, x - s.center.x);
    // The angle from the arc's start to the point, measured in the direction of travel. For a
    // clockwise quarter arc starting at angle 0, a point at -45 degrees gives 45, and so t = 0.5.
    const double o = wrap_angle(s.sweep > 0.0 ? a - s.start_angle : s.start_angle - a);
    const double span = std::fabs(s.sweep);
    if (o <= span) {
        const double t = o / span;
        return {t, s.point_at(t)};
    }
    // Outside the sweep: whichever end is nearer by angle.
    if (kTwoPi - o <= o - span) {
        return {0.0, s.start};
    }
    return {1.0, s.end};
}

CamResult<PathPosition> position_at_distance(std::span<const PathSegment> segments, bool wrap,
                                             double distance) {
    if (segments.empty()) {
        return std::unexpected(empty_path());
    }
    const double total = total_length(segments);
    // A closed path without length has nothing to wrap around: every distance
    // lands at its start rather than at a NaN remainder.
    if (wrap && distance >= total && total > 0.0) {
        distance = std::fmod(distance, total);
    }
    if (std::isnan(total)) {
        distance = total;
    } else if (distance < 0.0) {
        distance = 0.0;
    } else if (distance > total) {
        distance = total;
    }
    // The first segment that reaches the distance, else the last one.
    std::size_t index = segments.size() - 1;
    double before = 0.0;
    double walked = 0.0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // If no segment reaches the distance, this still holds the start of the last segment,
        // which matches the fallback index.
        before = walked;
        const double length = segments[i].length();
        // A distance on a joint belongs to the earlier segment: with lengths 10 and 5, distance 10
        // gives index 0 with t = 1, and 12 gives index 1 with t = 0.4. ramp_along_path has to
        // allow for this.
        if (walked + length >= distance) {
            index = i;
            break;
        }
        walked += length;
    }
    const double length = segments[index].length();
    const double t = clamp_unit(length > 0.0 ? (distance - before) / length : 0.0);
    if (std::isnan(t)) {
        return std::unexpected(parameter_out_of_range());
    }
    return PathPosition{index, t, distance};
}

CamResult<Point3D> point_on_path(const PathPosition& position,
                                 std::span<const PathSegment> segments) {
    if (segments.empty()) {
        return std::unexpected(CamError::invalid_argument("Path cannot be null or empty"));
    }
    if (position.segment_index >= segments.size()) {
        return std::unexpected(CamError::invalid_argument(
            "Segment index " + std::to_string(position.segment_index) +
            " is out of bounds for path with " + std::to_string(segments.size()) + " segments"));
    }
    return segments[position.segment_index].point_at(position.t);
}

CamResult<PathPosition> closest_point_on_path(std::span<const PathSegment> segments, double x,
                                              double y) {
    if (segments.empty()) {
        return std::unexpected(CamError::invalid_argument("Path and point cannot be null/empty"));
    }
    std::size_t best = 0;
    double best_t = 0.0;
    double best_d2 = 0.0;
    double best_before = 0.0;
    double before = 0.0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SegmentNearest n = nearest_on_segment(segments[i], x, y);
        const double dx = n.point.x - x;
        const double dy = n.point.y - y;
        const double d2 = dx * dx + dy * dy;
        // The strict comparison keeps the earlier segment on a tie, such as a corner shared by two
        // segments.
        if (i == 0 || d2 < best_d2) {
            best = i;
            best_t = n.t;
            best_d2 = d2;
            best_before = before;
        }
        before += segments[i].length();
    }
    // Written as a negation so that a NaN fraction is refused as well.
    if (!(best_t >= 0.0 && best_t <= 1.0)) {
        return std::unexpected(parameter_out_of_range());
    }
    return PathPosition{best, best_t, best_t * segments[best].length() + best_before};
}

CamResult<std::vector<PathPosition>> positions_along_segments(std::span<const PathSegment> segments,
                                                              bool closed, std::size_t count) {
    std::vector<PathPosition> positions;
    if (count == 0) {
        return positions;
    }
    // Handled apart because an open path would divide by count - 1, which is zero here.
    if (count == 1) {
        auto p = position_at_distance(segments, closed, 0.0);
        if (!p) {
            return std::unexpected(p.error());
        }
        positions.push_back(*p);
        return positions;
    }
    const double total = total_length(segments);
    // A closed path leaves out the end, since it is the start again. For a total of 30 and four
    // positions, closed gives 0, 7.5, 15 and 22.5, while open gives 0, 10, 20 and 30.
    const double divisor = static_cast<double>(closed ? count : count - 1);
    positions.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        auto p = position_at_distance(segments, closed, (static_cast<double>(k) * total) / divisor);
        if (!p) {
            return std::unexpected(p.error());
        }
        positions.push_back(*p);
    }
    return positions;
}

}  // namespace rid_uri::path
