/*
 * Checks spline curves against a slow but direct evaluation of their definition, then checks their
 * end points, knot vectors, error messages and conversion to fitted paths. The reference side is a
 * recursive basis function and a weighted sum over it, which share no code with the curve classes
 * apart from the knot vectors they are fed. The conversion tests read the number of segments from
 * a budget object, since the fitted path itself no longer shows how finely the curve was sampled.
 */
#include "lib_polygon/spline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib_polygon/flatten.hpp"

namespace lib_polygon::spline_test {
namespace {

// Cox-de Boor recursion for the basis function N(i, p) at u; at the domain's
// end the last non-empty span is taken as closed on the right.
double basis(const std::vector<double>& knots, std::size_t i, std::size_t p, double u,
             double domain_end) {
    // Spans are half-open, so a parameter on an interior knot belongs to the span on its right and
    // is not counted twice.
    if (p == 0) {
        if (knots[i] <= u && u < knots[i + 1]) {
            return 1;
        }
        // With clamped knots such as 0, 0, 1, 1 the half-open test puts u = 1 in no span. Every
        // basis function would then be zero and direct_point would divide zero by zero.
        if (u == domain_end && knots[i] < knots[i + 1] && knots[i + 1] == domain_end) {
            return 1;
        }
        return 0;
    }
    double value = 0;
    const double left = knots[i + p] - knots[i];
    // Repeated knots make this width zero, as at the start of 0, 0, 0, 0.1 for degree 2. The term
    // then counts as zero by convention, and skipping it avoids 0 / 0.
    if (left != 0) {
        value += (u - knots[i]) / left * basis(knots, i, p - 1, u, domain_end);
    }
    const double right = knots[i + p + 1] - knots[i + 1];
    if (right != 0) {
        value += (knots[i + p + 1] - u) / right * basis(knots, i + 1, p - 1, u, domain_end);
    }
    return value;
}

Vec2 direct_point(const std::vector<Vec2>& control, const std::vector<double>& weights,
                  const std::vector<double>& knots, std::size_t p, double u) {
    // The domain ends at knots[n], not at the last knot; the two differ when the knot vector is
    // unclamped.
    const double end = knots[control.size()];
    double x = 0;
    double y = 0;
    double w = 0;
    for (std::size_t i = 0; i < control.size(); ++i) {
        const double nw = basis(knots, i, p, u, end) * weights[i];
        x += nw * control[i].x;
        y += nw * control[i].y;
        w += nw;
    }
    // Dividing by the summed weights makes the curve rational. With unit weights the basis
    // functions sum to 1 inside the domain, and this is a plain B-spline point.
    return Vec2{x / w, y / w};
}

std::string message_of(const PolygonError& error) {
    return error.message;
}

// The seven points are tied to the weight lists and knot vectors in the tests below: a curve of
// degree p needs 7 weights and 7 + p + 1 knots. Some tests also use the last point, (90, 10), as a
// literal.
const std::vector<Vec2> kControl{{0, 0}, {10, 25}, {30, -5}, {45, 20}, {60, 0}, {70, 30}, {90, 10}};

TEST(SplineTest, EvaluationMatchesDirectBasisSums) {
    struct Case {
        unsigned degree;
        std::vector<double> knots;
        std::vector<double> weights;
    };
    // The cases cover unit and uneven weights, a repeated interior knot (0.4 in the degree 2 case,
    // with 7 + 2 + 1 = 10 knots), straight pieces at degree 1, and an unclamped vector.
    const std::vector<Case> cases{
        {3, clamped_uniform_knots(3, 7), {1, 1, 1, 1, 1, 1, 1}},
        {3, clamped_uniform_knots(3, 7), {1, 0.5, 2, 1, 3, 0.25, 1}},
        {2, {0, 0, 0, 0.1, 0.4, 0.4, 0.7, 1, 1, 1}, {2, 1, 1, 4, 1, 1, 0.5}},
        {1, clamped_uniform_knots(1, 7), {1, 2, 1, 2, 1, 2, 1}},
        // Unclamped: the domain is [knots[p], knots[n]].
        {3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 1, 2, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        auto nurbs = NurbsCurve::create(c.degree, kControl, c.weights, c.knots);
        ASSERT_TRUE(nurbs.has_value()) << message_of(nurbs.error());
        const std::vector<double> ones(kControl.size(), 1.0);
        auto bspline = BSplineCurve::create(c.degree, kControl, c.knots);
        ASSERT_TRUE(bspline.has_value());
        // For the unclamped case this gives the range 3 to 7, although the knots run from 0 to 10.
        const double u0 = c.knots[c.degree];
        const double u1 = c.knots[kControl.size()];
        for (int i = 0; i <= 100; ++i) {
            // Both ends are sampled, so the closed right end is tested as well. On a 0 to 1
            // domain, i = 40 lands exactly on the repeated knot 0.4.
            const double u = u0 + (u1 - u0) * i / 100.0;
            const Vec2 expected = direct_point(kControl, c.weights, c.knots, c.degree, u);
            const Vec2 got = nurbs->point_at(u);
            EXPECT_NEAR(got.x, expected.x, 1e-9) << "degree " << c.degree << " u " << u;
            EXPECT_NEAR(got.y, expected.y, 1e-9) << "degree " << c.degree << " u " << u;
            const Vec2 poly = direct_point(kControl, ones, c.knots, c.degree, u);
            const Vec2 got_poly = bspline->point_at(u);
            EXPECT_NEAR(got_poly.x, poly.x, 1e-9);
            EXPECT_NEAR(got_poly.y, poly.y, 1e-9);
        }
    }
}

TEST(SplineTest, ClampedCurvesStartAndEndAtTheirEndControlPoints) {
    // The weights differ on purpose: at a clamped end a single basis function is 1 and the others
    // are 0, so its weight cancels out of the quotient.
    auto curve = NurbsCurve::with_uniform_knots(3, kControl, {1, 2, 3, 4, 3, 2, 1});
    ASSERT_TRUE(curve.has_value());
    for (auto [u, index] : {std::pair{0.0, std::size_t{0}}, {1.0, kControl.size() - 1}}) {
        const Vec2 p = curve->point_at(u);
        EXPECT_NEAR(p.x, kControl[index].x, 1e-12) << u;
        EXPECT_NEAR(p.y, kControl[index].y, 1e-12) << u;
    }
}

TEST(SplineTest, ClampedUniformKnots) {
    // Degree 3 takes four zeros and four ones, and 6 points leave 6 - 3 - 1 = 2 interior knots,
    // evenly spaced at 1/3 and 2/3.
    EXPECT_EQ(clamped_uniform_knots(3, 6),
              (std::vector<double>{0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1}));
    EXPECT_EQ(clamped_uniform_knots(2, 3), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    // With fewer points than degree + 1 the end runs are still whole, which gives 8 knots where 2
    // + 3 + 1 would be 6.
    EXPECT_EQ(clamped_uniform_knots(3, 2), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(SplineTest, ConstructorMessages) {
    const std::vector<Vec2> three{{0, 0}, {1, 1}, {2, 0}};
    struct Case {
        std::expected<NurbsCurve, PolygonError> result;
        std::string message;
    };
    // Each case breaks one rule and satisfies the others, so the expected message does not depend
    // on the order of the checks. The first, for example, has the 3 + 0 + 1 = 4 knots that degree
    // 0 would need.
    const std::vector<Case> cases{
        {NurbsCurve::create(0, three, {1, 1, 1}, {0, 0, 1, 1}), "degree must be >= 1, got 0"},
        {NurbsCurve::create(3, three, {1, 1, 1}, {0, 0, 0, 0, 1, 1, 1}),
         "need at least 4 control points for degree 3, got 3"},
        {NurbsCurve::create(1, three, {1, 1}, {0, 0, 0.5, 1, 1}),
         "weights size must match controlPoints size (3), got 2"},
        {NurbsCurve::create(1, three, {1, 0, 1}, {0, 0, 0.5, 1, 1}),
         "weights must be positive, but weights[1]=0.0"},
        {NurbsCurve::create(1, three, {1, 1, -2.5}, {0, 0, 0.5, 1, 1}),
         "weights must be positive, but weights[2]=-2.5"},
        {NurbsCurve::create(1, three, {1, 1, 1}, {0, 0, 1, 0.5, 1}),
         "knot vector must be non-decreasing, but knots[2]=1.0 > knots[3]=0.5"},
        {NurbsCurve::create(1, three, {1, 1, 1}, {0, 0, 1, 1}),
         "knot vector size must be 5, got 4"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.message;
        EXPECT_EQ(c.result.error().kind, PolygonError::Kind::InvalidArgument);
        EXPECT_EQ(message_of(c.result.error()), c.message);
    }
    // The unweighted curve must report a shortage of control points in the same words.
    auto bspline = BSplineCurve::create(3, three, {0, 0, 0, 0, 1, 1, 1});
    ASSERT_FALSE(bspline.has_value());
    EXPECT_EQ(message_of(bspline.error()), "need at least 4 control points for degree 3, got 3");

    // A decrease within 1e-9 is accepted.
    EXPECT_TRUE(check_knot_vector(1, 3, {0, 0, 0.5, 0.5 - 5e-10, 1}).has_value());
}

TEST(SplineTest, SegmentCountsFollowCurvatureAndLength) {
    // Degree 1: no curvature term, two spans: b = 2, so 4 segments per point.
    auto polyline = NurbsCurve::with_uniform_knots(1, {{0, 0}, {10, 10}, {20, 0}}, {1, 1, 1});
    ASSERT_TRUE(polyline.has_value());
    TessellationBudget budget;
    ASSERT_TRUE(polyline->to_fitted_path(budget).has_value());
    // The count is the larger of 4 per control point and b, here max(4 * 3, 2) = 12.
    EXPECT_EQ(budget.used(), 12);

    // A 200 mm control polygon: b = sqrt(200 / 0.02) = 100 > 4 * 10.
    std::vector<Vec2> straight;
    for (int i = 0; i < 10; ++i) {
        // Ten evenly spaced points from x = 0 to x = 200, so the control polygon is exactly as
        // long as the curve.
        straight.push_back(Vec2{200.0 * i / 9, 0});
    }
    auto line = BSplineCurve::with_uniform_knots(3, straight);
    ASSERT_TRUE(line.has_value());
    TessellationBudget line_budget;
    auto path = line->to_fitted_path(line_budget);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(line_budget.used(), 100);
    // The 100 sampled segments are collinear, so fitting merges them into one edge with two
    // vertices.
    ASSERT_EQ(path->vertices.size(), 2u);
    EXPECT_NEAR(path->vertices[1].x, 200, 1e-9);
}

TEST(SplineTest, FittedPathFollowsTheCurve) {
    auto curve = NurbsCurve::with_uniform_knots(3, kControl, {1, 1, 2, 1, 1, 1, 1});
    ASSERT_TRUE(curve.has_value());
    auto path = curve->to_fitted_path();
    ASSERT_TRUE(path.has_value());
    // Guards front() and back() below, which are undefined on an empty vector.
    ASSERT_GE(path->vertices.size(), 2u);
    // One slot per vertex is also the shape that Polygon::with_arcs requires.
    EXPECT_EQ(path->vertices.size(), path->edge_arcs.size());
    // Fitting may replace sampled points in between but must leave the ends of the curve in place.
    EXPECT_NEAR(path->vertices.front().x, 0, 1e-12);
    EXPECT_NEAR(path->vertices.back().x, 90, 1e-12);
    EXPECT_NEAR(path->vertices.back().y, 10, 1e-12);
}

TEST(SplineTest, HugeCurvesHitTheSegmentLimit) {
    // Control points kilometres apart: the curvature estimate alone asks for
    // far more than the limit.
    auto curve = NurbsCurve::with_uniform_knots(3, {{0, 0}, {1e17, 1e17}, {2e17, -1e17}, {3e17, 0}},
                                                {1, 1, 1, 1});
    ASSERT_TRUE(curve.has_value());
    auto path = curve->to_fitted_path();
    ASSERT_FALSE(path.has_value());
    // The control polygon is about 5e17 long, so sqrt(5e17 / 0.02) is about 5e9, more than a
    // 32-bit int can hold. The reported count is therefore the largest such int, not a wrapped
    // value, and it fails against the limit of 2^24 even though the caller passed no budget.
    EXPECT_EQ(message_of(path.error()),
              "an arc tessellation of 2147483647 segments exceeds the limit of 16777216");
}

}  // namespace
}  // namespace lib_polygon::spline_test
