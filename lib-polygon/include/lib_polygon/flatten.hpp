#pragma once
// Turning curves into points: adaptive cubic Bézier subdivision, elliptical
// arcs, and the segment budget shared by every flattener (arc edges of a
// polygon, ellipses, Béziers and splines).

#include <cstdint>
#include <expected>
#include <vector>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/polygon.hpp"

namespace lib_polygon {

// The most segments one flattening call may produce.
inline constexpr std::int64_t kTessellationLimit = 16777216;

// Counts the segments of one flattening call against kTessellationLimit. Each
// arc or curve is bounded on its own, and a call that flattens many of them
// (every arc edge of a polygon, every curve an importer passes with the same
// budget) is bounded as a whole, so a drawing of many large arcs cannot
// exhaust memory either.
class TessellationBudget {
  public:
    TessellationBudget() = default;

    std::int64_t used() const { return used_; }

    // Segments already taken plus `segments`: the count a limit message names.
    std::int64_t total_with(std::int64_t segments) const;

    // Takes `segments` when they fit in what is left; false (and nothing
    // taken) when they do not.
    bool take(std::int64_t segments);

  private:
    std::int64_t used_ = 0;
};

// Appends, in curve order, the points strictly between p0 and p3 of a polyline
// within `tolerance` of the cubic Bézier p0 p1 p2 p3; the caller puts p0 into
// `out` before the call and p3 after it. `depth` is 0 from outside. On failure
// the points appended so far stay in `out`.
[[nodiscard]] std::expected<void, PolygonError> flatten_cubic_bezier(Vec2 p0, Vec2 p1, Vec2 p2,
                                                                     Vec2 p3, double tolerance,
                                                                     unsigned depth,
                                                                     std::vector<Vec2>& out);
[[nodiscard]] std::expected<void, PolygonError> flatten_cubic_bezier(Vec2 p0, Vec2 p1, Vec2 p2,
                                                                     Vec2 p3, double tolerance,
                                                                     unsigned depth,
                                                                     std::vector<Vec2>& out,
                                                                     TessellationBudget& budget);

// An arc of an ellipse. The parameter is the eccentric angle: the point of
// parameter t is center + R(rotation)·(a·cos t, b·sin t).
class EllipticalArc {
  public:
    [[nodiscard]] static std::expected<EllipticalArc, PolygonError> create(
        double center_x, double center_y, double a, double b, double rotation, double start_angle,
        double sweep);
    [[nodiscard]] static std::expected<EllipticalArc, PolygonError> full_ellipse(double center_x,
                                                                                 double center_y,
                                                                                 double a, double b,
                                                                                 double rotation);

    Vec2 center() const { return center_; }
    double a() const { return a_; }
    double b() const { return b_; }
    double rotation() const { return rotation_; }
    double start_angle() const { return start_angle_; }
    double sweep() const { return sweep_; }

    Vec2 point_at(double t) const;

    // Points equally spaced in parameter whose chords stay within
    // `max_deviation` of the ellipse's larger circle.
    [[nodiscard]] std::expected<std::vector<Vec2>, PolygonError> flatten(
        double max_deviation) const;
    [[nodiscard]] std::expected<std::vector<Vec2>, PolygonError> flatten(
        double max_deviation, TessellationBudget& budget) const;

    // Lines and arcs within 0.01 mm of the ellipse (open path).
    [[nodiscard]] std::expected<FittedPath, PolygonError> to_fitted_path() const;
    [[nodiscard]] std::expected<FittedPath, PolygonError> to_fitted_path(
        TessellationBudget& budget) const;

    // A full ellipse as a closed ring of lines and arcs.
    [[nodiscard]] std::expected<Polygon, PolygonError> to_polygon() const;
    [[nodiscard]] std::expected<Polygon, PolygonError> to_polygon(TessellationBudget& budget) const;

  private:
    EllipticalArc(Vec2 center, double a, double b, double rotation, double start_angle,
                  double sweep)
        : center_(center),
          a_(a),
          b_(b),
          rotation_(rotation),
          start_angle_(start_angle),
          sweep_(sweep) {}

    Vec2 center_;
    double a_;
    double b_;
    double rotation_;
    double start_angle_;
    double sweep_;
};

}  // namespace lib_polygon
