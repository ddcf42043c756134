#pragma once
// Planar NURBS and B-spline curves: checked construction, point evaluation by
// de Boor's algorithm, and conversion into a path of lines and exact arcs.

#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/polygon.hpp"

namespace lib_polygon {

class TessellationBudget;

// Checks that `knots` has degree + count + 1 values that never decrease by
// more than 1e-9.
[[nodiscard]] std::expected<void, PolygonError> check_knot_vector(unsigned degree,
                                                                  std::size_t control_count,
                                                                  const std::vector<double>& knots);

// degree + 1 zeros, equally spaced interior values, degree + 1 ones: the knot
// vector of a curve that starts and ends at its end control points.
std::vector<double> clamped_uniform_knots(unsigned degree, std::size_t control_count);

// A rational spline: one positive weight per control point.
class NurbsCurve {
  public:
    [[nodiscard]] static std::expected<NurbsCurve, PolygonError> create(
        unsigned degree, std::vector<Vec2> control_points, std::vector<double> weights,
        std::vector<double> knots);
    [[nodiscard]] static std::expected<NurbsCurve, PolygonError> with_uniform_knots(
        unsigned degree, std::vector<Vec2> control_points, std::vector<double> weights);

    const std::vector<Vec2>& control_points() const { return control_points_; }
    const std::vector<double>& weights() const { return weights_; }
    const std::vector<double>& knots() const { return knots_; }
    unsigned degree() const { return degree_; }

    // A parameter outside [knots[degree], knots[n]] is evaluated on the first
    // or last span.
    Vec2 point_at(double u) const;

    // Samples the curve densely (never fewer than four segments per control
    // point) and fits lines and arcs within 0.01 mm.
    [[nodiscard]] std::expected<FittedPath, PolygonError> to_fitted_path() const;
    [[nodiscard]] std::expected<FittedPath, PolygonError> to_fitted_path(
        TessellationBudget& budget) const;

  private:
    NurbsCurve(std::vector<Vec2> control_points, std::vector<double> weights,
               std::vector<double> knots, unsigned degree)
        : control_points_(std::move(control_points)),
          weights_(std::move(weights)),
          knots_(std::move(knots)),
          degree_(degree) {}

    std::vector<Vec2> control_points_;
    std::vector<double> weights_;
    std::vector<double> knots_;
    unsigned degree_;
};

// A polynomial spline.
class BSplineCurve {
  public:
    [[nodiscard]] static std::expected<BSplineCurve, PolygonError> create(
        unsigned degree, std::vector<Vec2> control_points, std::vector<double> knots);
    [[nodiscard]] static std::expected<BSplineCurve, PolygonError> with_uniform_knots(
        unsigned degree, std::vector<Vec2> control_points);

    const std::vector<Vec2>& control_points() const { return control_points_; }
    const std::vector<double>& knots() const { return knots_; }
    unsigned degree() const { return degree_; }

    Vec2 point_at(double u) const;

    [[nodiscard]] std::expected<FittedPath, PolygonError> to_fitted_path() const;
    [[nodiscard]] std::expected<FittedPath, PolygonError> to_fitted_path(
        TessellationBudget& budget) const;

  private:
    BSplineCurve(std::vector<Vec2> control_points, std::vector<double> knots, unsigned degree)
        : control_points_(std::move(control_points)), knots_(std::move(knots)), degree_(degree) {}

    std::vector<Vec2> control_points_;
    std::vector<double> knots_;
    unsigned degree_;
};

}  // namespace lib_polygon
