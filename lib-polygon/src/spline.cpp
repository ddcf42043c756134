/*
 * Builds B-spline and NURBS curves, evaluates them and turns them into paths of lines and arcs.
 * The create functions check counts, weights and knots first, so the evaluation code indexes its
 * vectors without checks of its own. point_at finds the knot span of a parameter, copies the
 * control points acting on it and blends them with de_boor; the NURBS form works on weighted
 * points and divides at the end. to_fitted_path estimates a segment count, which sample_and_fit
 * charges to the budget before sampling point_at and calling fit_arcs.
 */
#include "lib_polygon/spline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "lib_polygon/flatten.hpp"
#include "tessellation.hpp"

namespace lib_polygon {
namespace {

using detail::invalid_argument;
using lib_base::format_short;

// The first three checks every spline constructor shares, in order.
std::expected<void, PolygonError> check_degree_and_count(unsigned degree, std::size_t count) {
    if (degree < 1) {
        return std::unexpected(
            invalid_argument("degree must be >= 1, got " + std::to_string(degree)));
    }
    // Comparing count with degree directly avoids degree + 1, which would wrap to 0 for the
    // largest unsigned degree. find_span relies on the resulting p <= n - 1.
    if (count <= degree) {
        return std::unexpected(
            invalid_argument("need at least " + std::to_string(std::uint64_t{degree} + 1) +
                             " control points for degree " + std::to_string(degree) + ", got " +
                             std::to_string(count)));
    }
    return {};
}

// The knot span holding u, clamped to the first and last span of the domain.
std::size_t find_span(const std::vector<double>& knots, std::size_t p, std::size_t n, double u) {
    // The returned k satisfies p <= k <= n - 1, so k - p cannot wrap and k - p + j stays below n
    // for j up to p. Only the span is clamped, not u, so a u outside the domain is evaluated on
    // the end span.
    if (u >= knots[n]) {
        return n - 1;
    }
    if (u <= knots[p]) {
        return p;
    }
    // Taking the first knot greater than u skips empty spans at repeated knots. With degree 2, 4
    // control points and knots 0, 0, 0, 0.5, 1, 1, 1, u = 0.25 gives span 2 and u = 0.5 gives span
    // 3.
    for (std::size_t i = p + 1; i < n; ++i) {
        if (u < knots[i]) {
            return i - 1;
        }
    }
    return n - 1;
}

// de Boor's algorithm on points of any dimension (2 for B-splines, 3 for the
// homogeneous points of NURBS).
template <typename Point>
Point de_boor(const std::vector<double>& knots, std::size_t p, std::size_t k, double u,
              std::vector<Point>& d) {
    for (std::size_t r = 1; r <= p; ++r) {
        // Each round works in place from the top down, because d[j] needs the d[j - 1] of the
        // previous round.
        for (std::size_t j = p; j >= r; --j) {
            const double lo = knots[k - p + j];
            const double denom = knots[j + k + 1 - r] - lo;
            // A knot interval shorter than 1e-9 takes alpha 0 and so keeps d[j - 1], which avoids
            // dividing by zero at repeated knots. For p = 2, k = 2, u = 0.25 and knots 0, 0, 0,
            // 0.5, 1, 1, 1, round 1 uses 0.25 for j = 2 and 0.5 for j = 1; round 2 uses 0.5.
            const double alpha = std::abs(denom) < 1e-9 ? 0.0 : (u - lo) / denom;
            d[j] = Point::lerp(d[j - 1], d[j], alpha);
        }
    }
    return d[p];
}

struct P2 {
    double x, y;
    static P2 lerp(P2 a, P2 b, double t) {
        return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y};
    }
};

struct P3 {
    double x, y, w;
    static P3 lerp(P3 a, P3 b, double t) {
        return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.w + t * b.w};
    }
};

double length(double dx, double dy) {
    return std::sqrt(dx * dx + dy * dy);
}

// Samples `count` segments equally spaced in parameter over the domain and fits
// lines and arcs to them.
template <typename Curve>
std::expected<FittedPath, PolygonError> sample_and_fit(const Curve& curve, double segments,
                                                       TessellationBudget& budget) {
    const std::int32_t s = std::max<std::int32_t>(lib_base::to_i32(segments), 0);
    if (s > kTessellationLimit || !budget.take(s)) {
        return std::unexpected(detail::arc_tessellation_limit_error(budget.total_with(s)));
    }
    const auto& knots = curve.knots();
    const double u0 = knots[curve.degree()];
    const double u1 = knots[curve.control_points().size()];
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(s) + 1);
    for (std::int32_t i = 0; i < s; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(s);
        points.push_back(curve.point_at(u0 + (u1 - u0) * f));
    }
    // The last sample is taken outside the loop with the full interval, so no rounding of i / s
    // affects it, and s segments give s + 1 points.
    points.push_back(curve.point_at(u0 + (u1 - u0)));
    return fit_arcs(points, 0.01, false);
}

}  // namespace

std::expected<void, PolygonError> check_knot_vector(unsigned degree, std::size_t control_count,
                                                    const std::vector<double>& knots) {
    const std::size_t expected_size = std::size_t{degree} + control_count + 1;
    if (knots.size() != expected_size) {
        return std::unexpected(invalid_argument("knot vector size must be " +
                                                std::to_string(expected_size) + ", got " +
                                                std::to_string(knots.size())));
    }
    for (std::size_t i = 0; i + 1 < knots.size(); ++i) {
        // A drop of up to 1e-9 between neighbours is accepted; de_boor treats intervals that short
        // as empty.
        if (knots[i] - 1e-9 > knots[i + 1]) {
            return std::unexpected(
                invalid_argument("knot vector must be non-decreasing, but knots[" +
                                 std::to_string(i) + "]=" + format_short(knots[i]) + " > knots[" +
                                 std::to_string(i + 1) + "]=" + format_short(knots[i + 1])));
        }
    }
    return {};
}

std::vector<double> clamped_uniform_knots(unsigned degree, std::size_t control_count) {
    std::vector<double> knots(std::size_t{degree} + 1, 0.0);
    // The guard keeps control_count - degree from wrapping when there are too few points; create
    // then rejects the count. Degree 2 with 5 control points has 3 spans and yields 0, 0, 0, 1/3,
    // 2/3, 1, 1, 1.
    if (control_count > degree) {
        const std::size_t spans = control_count - degree;
        for (std::size_t j = 1; j < spans; ++j) {
            knots.push_back(static_cast<double>(j) / static_cast<double>(spans));
        }
    }
    knots.insert(knots.end(), std::size_t{degree} + 1, 1.0);
    return knots;
}

std::expected<NurbsCurve, PolygonError> NurbsCurve::create(unsigned degree,
                                                           std::vector<Vec2> control_points,
                                                           std::vector<double> weights,
                                                           std::vector<double> knots) {
    const std::size_t n = control_points.size();
    if (auto ok = check_degree_and_count(degree, n); !ok) {
        return std::unexpected(ok.error());
    }
    if (weights.size() != n) {
        return std::unexpected(invalid_argument("weights size must match controlPoints size (" +
                                                std::to_string(n) + "), got " +
                                                std::to_string(weights.size())));
    }
    // point_at divides by a blend of these weights, which a zero weight or mixed signs could bring
    // to zero.
    for (std::size_t i = 0; i < n; ++i) {
        // Written so that NaN is rejected too.
        if (!(weights[i] > 0)) {
            return std::unexpected(invalid_argument("weights must be positive, but weights[" +
                                                    std::to_string(i) +
                                                    "]=" + format_short(weights[i])));
        }
    }
    if (auto ok = check_knot_vector(degree, n, knots); !ok) {
        return std::unexpected(ok.error());
    }
    return NurbsCurve(std::move(control_points), std::move(weights), std::move(knots), degree);
}

std::expected<NurbsCurve, PolygonError> NurbsCurve::with_uniform_knots(
    unsigned degree, std::vector<Vec2> control_points, std::vector<double> weights) {
    auto knots = clamped_uniform_knots(degree, control_points.size());
    return create(degree, std::move(control_points), std::move(weights), std::move(knots));
}

Vec2 NurbsCurve::point_at(double u) const {
    const std::size_t p = degree_;
    const std::size_t n = control_points_.size();
    const std::size_t k = find_span(knots_, p, n, u);
    std::vector<P3> d(p + 1);
    for (std::size_t j = 0; j <= p; ++j) {
        const Vec2 c = control_points_[k - p + j];
        const double w = weights_[k - p + j];
        // With degree 1, knots 0, 0, 1, 1, x values 0 and 4 and weights 1 and 3, u = 0.5 blends
        // (0, 1) and (12, 3) to (6, 2), so x is 3 instead of the unweighted 2.
        d[j] = P3{w * c.x, w * c.y, w};
    }
    const P3 h = de_boor(knots_, p, k, u, d);
    return Vec2{h.x / h.w, h.y / h.w};
}

std::expected<FittedPath, PolygonError> NurbsCurve::to_fitted_path() const {
    TessellationBudget budget;
    return to_fitted_path(budget);
}

std::expected<FittedPath, PolygonError> NurbsCurve::to_fitted_path(
    TessellationBudget& budget) const {
    const std::size_t p = degree_;
    const std::size_t n = control_points_.size();
    // The second differences of the control polygon bound the curvature of a
    // polynomial segment; the weights are left out of the estimate.
    double b = 1;
    if (n >= 3) {
        double largest = 0;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const Vec2 a = control_points_[i - 1];
            const Vec2 m = control_points_[i];
            const Vec2 c = control_points_[i + 1];
            largest = std::max(largest, length(a.x - 2 * m.x + c.x, a.y - 2 * m.y + c.y));
        }
        const double f = static_cast<double>(p) * (static_cast<double>(p) - 1) / 8;
        // Degree 1 makes f zero and leaves b at 1. For degree 2 with points (0, 0), (1, 2), (2, 0)
        // the second difference is (0, -4) and f is 0.25, so b becomes ceil(sqrt(1 / 0.0025)) =
        // 20.
        if (f * largest > 0) {
            b = std::ceil(std::sqrt(f * largest / 0.0025));
        }
    }
    // Counts the non-empty knot intervals of the domain. The samples are spread over all of them,
    // so the estimate is multiplied: 20 over 3 spans asks for 60.
    std::int64_t spans = 0;
    for (std::size_t i = p + 1; i <= n; ++i) {
        if (knots_[i] > knots_[i - 1]) {
            ++spans;
        }
    }
    if (spans >= 2) {
        b *= static_cast<double>(spans);
    }
    const double s = std::max(4.0 * static_cast<double>(n), std::isnan(b) ? 0.0 : b);
    return sample_and_fit(*this, s, budget);
}

std::expected<BSplineCurve, PolygonError> BSplineCurve::create(unsigned degree,
                                                               std::vector<Vec2> control_points,
                                                               std::vector<double> knots) {
    const std::size_t n = control_points.size();
    if (auto ok = check_degree_and_count(degree, n); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_knot_vector(degree, n, knots); !ok) {
        return std::unexpected(ok.error());
    }
    return BSplineCurve(std::move(control_points), std::move(knots), degree);
}

std::expected<BSplineCurve, PolygonError> BSplineCurve::with_uniform_knots(
    unsigned degree, std::vector<Vec2> control_points) {
    auto knots = clamped_uniform_knots(degree, control_points.size());
    return create(degree, std::move(control_points), std::move(knots));
}

Vec2 BSplineCurve::point_at(double u) const {
    const std::size_t p = degree_;
    const std::size_t n = control_points_.size();
    const std::size_t k = find_span(knots_, p, n, u);
    std::vector<P2> d(p + 1);
    for (std::size_t j = 0; j <= p; ++j) {
        const Vec2 c = control_points_[k - p + j];
        d[j] = P2{c.x, c.y};
    }
    const P2 q = de_boor(knots_, p, k, u, d);
    return Vec2{q.x, q.y};
}

std::expected<FittedPath, PolygonError> BSplineCurve::to_fitted_path() const {
    TessellationBudget budget;
    return to_fitted_path(budget);
}

std::expected<FittedPath, PolygonError> BSplineCurve::to_fitted_path(
    TessellationBudget& budget) const {
    double polygon_length = 0;
    for (std::size_t i = 0; i + 1 < control_points_.size(); ++i) {
        const Vec2 a = control_points_[i];
        const Vec2 c = control_points_[i + 1];
        polygon_length += length(c.x - a.x, c.y - a.y);
    }
    // The estimate grows with the square root of the control polygon's length: 200 gives
    // sqrt(10000) = 100 segments.
    const double b = std::ceil(std::sqrt(polygon_length / 0.02));
    // At least four segments per control point are asked for; a NaN length counts as 0 here and
    // leaves that minimum.
    const double s =
        std::max(4.0 * static_cast<double>(control_points_.size()), std::isnan(b) ? 0.0 : b);
    return sample_and_fit(*this, s, budget);
}

}  // namespace lib_polygon
