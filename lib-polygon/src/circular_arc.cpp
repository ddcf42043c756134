/*
 * Builds circular arcs from a centre, radius, start angle and signed sweep, and answers geometric
 * queries about them. A positive sweep runs counter-clockwise, a negative one clockwise. Bounds
 * and point distance share one test of whether a direction lies on the arc: its angular distance
 * from the start, measured along the sweep, against the sweep's magnitude.
 */
#include "lib_polygon/circular_arc.hpp"

#include <cmath>
#include <numbers>

#include "lib_base/number_text.hpp"
#include "numeric.hpp"

namespace lib_polygon {

namespace {

// 2π + 1e-9: the largest sweep magnitude an arc may have.
constexpr double kMaxSweep = 6.283185308179586;

}  // namespace

double angular_distance(double from, double to, double sweep_sign) {
    return sweep_sign > 0 ? detail::wrap_angle(to - from) : detail::wrap_angle(from - to);
}

// Coinciding start and end directions give a full turn, never zero, which create() would refuse.
// From angle 0 to π/2 the result is π/2 counter-clockwise and -3π/2 clockwise.
double sweep_angle(Vec2 start, Vec2 end, Vec2 center, bool clockwise) {
    const double a = std::atan2(start.y - center.y, start.x - center.x);
    const double b = std::atan2(end.y - center.y, end.x - center.x);
    if (!clockwise) {
        const double s = detail::wrap_angle(b - a);
        return s == 0.0 ? kTwoPi : s;
    }
    const double h = detail::wrap_angle(a - b);
    return h == 0.0 ? -kTwoPi : -h;
}

std::expected<CircularArc, PolygonError> CircularArc::create(double center_x, double center_y,
                                                             double radius, double start_angle,
                                                             double sweep) {
    // Negated so that a NaN radius is refused too.
    if (!(radius > 0)) {
        return std::unexpected(PolygonError::invalid_argument("radius must be > 0, got " +
                                                              lib_base::format_short(radius)));
    }
    if (sweep == 0.0) {
        return std::unexpected(PolygonError::invalid_argument("sweepAngle must not be zero"));
    }
    if (std::fabs(sweep) > kMaxSweep) {
        return std::unexpected(PolygonError::invalid_argument(
            "|sweepAngle| must not exceed 2*PI, got " + lib_base::format_short(sweep)));
    }
    return CircularArc{{center_x, center_y}, radius, start_angle, sweep};
}

Vec2 CircularArc::point_at(double angle) const {
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
}

// The box of the two ends grows to the circle's extreme on each axis direction the arc passes.
// From 0 with sweep π/2, the distance to π exceeds the reach, so min_x stays at the end point's x.
BoundingBox CircularArc::bounds() const {
    const Vec2 s = start_point();
    const Vec2 e = end_point();
    BoundingBox box = BoundingBox::inverted();
    box.include(s);
    box.include(e);
    // The slack keeps an extreme lying right at the arc's end from being lost to rounding.
    const double reach = std::fabs(sweep) + 1e-9;
    const auto passes = [&](double theta) {
        return angular_distance(start_angle, theta, sweep) <= reach;
    };
    if (passes(std::numbers::pi)) {
        box.min_x = center.x - radius;
    }
    if (passes(3 * std::numbers::pi / 2)) {
        box.min_y = center.y - radius;
    }
    if (passes(0.0)) {
        box.max_x = center.x + radius;
    }
    if (passes(std::numbers::pi / 2)) {
        box.max_y = center.y + radius;
    }
    return box;
}

double CircularArc::distance_to_point(double x, double y) const {
    const Vec2 p{x, y};
    const Vec2 v = p - center;
    const double d2 = length_squared(v);
    if (d2 < 1e-18) {
        // Every point of the arc is at the radius; the midpoint stands for it.
        return radius;
    }
    const double phi = std::atan2(v.y, v.x);
    // Within the sweep the nearest point is p projected radially onto the circle; outside it, the
    // nearer end.
    if (angular_distance(start_angle, phi, sweep) <= std::fabs(sweep) + 1e-9) {
        const double len = std::sqrt(d2);
        const Vec2 nearest{center.x + radius * v.x / len, center.y + radius * v.y / len};
        return length(nearest - p);
    }
    const Vec2 s = start_point();
    const Vec2 e = end_point();
    const double ds = length(s - p);
    const double de = length(e - p);
    return de < ds ? de : ds;
}

}  // namespace lib_polygon
