#pragma once
// Resolved circular arcs, circles and the sweep rule.

#include <expected>

#include "lib_base/numeric.hpp"
#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

using lib_base::kTwoPi;

// The arc of `radius` (> 0) about `center` that starts at `start_angle`
// (radians, counter-clockwise from +x) and turns by `sweep` (signed, non-zero,
// negative = clockwise, |sweep| ≤ 2π + 1e-9).
struct CircularArc {
    Vec2 center{};
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;

    // Checks the radius, then a zero sweep, then the sweep's magnitude.
    [[nodiscard]] static std::expected<CircularArc, PolygonError> create(
        double center_x, double center_y, double radius, double start_angle, double sweep);
    // The arc from `start` through `middle` to `end` (built with the arc
    // fitting routines).
    [[nodiscard]] static std::expected<CircularArc, PolygonError> through_points(Vec2 start,
                                                                                 Vec2 middle,
                                                                                 Vec2 end);

    Vec2 point_at(double angle) const;
    Vec2 start_point() const { return point_at(start_angle); }
    Vec2 end_point() const { return point_at(start_angle + sweep); }

    // Box of the end points and of the axis extremes the arc passes.
    BoundingBox bounds() const;
    // Distance from (x, y) to the nearest point of the arc.
    double distance_to_point(double x, double y) const;

    friend constexpr bool operator==(const CircularArc&, const CircularArc&) = default;
};

struct Circle {
    Vec2 center{};
    double radius = 0.0;

    friend constexpr bool operator==(const Circle&, const Circle&) = default;
};

// Signed sweep from `start` to `end` about `center`: counter-clockwise in
// (0, 2π], clockwise in [−2π, 0); coincident directions give a full turn.
double sweep_angle(Vec2 start, Vec2 end, Vec2 center, bool clockwise);

// Angular travel from `from` to `to` in the direction of a sweep of the given
// sign, in [0, 2π).
double angular_distance(double from, double to, double sweep_sign);

}  // namespace lib_polygon
