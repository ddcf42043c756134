/*
 * Tests how curves become chords: cubic Béziers, elliptical arcs and the arc edges of polygons.
 * Each flattening takes an accuracy, either a largest deviation or a largest chord length, and
 * must refuse work beyond a shared segment limit before it builds anything. The Bézier function
 * appends to a list the caller owns, while the others return a new object. A TessellationBudget
 * passed to several calls adds up their segments, so curves that fit one by one can still fail
 * together. Expected counts and error texts are worked out in the tests from the same angle
 * formulas.
 */
#include "lib_polygon/flatten.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "curve_test_support.hpp"

namespace lib_polygon::flatten_test {
namespace {

constexpr double kPi = std::numbers::pi;

// Evaluates the curve directly from its four weights, which add up to 1, as a reference that does
// not depend on the flattening code. t = 0 gives p0 and t = 1 gives p3.
Vec2 bezier_at(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
    const double s = 1 - t;
    const double a = s * s * s;
    const double b = 3 * s * s * t;
    const double c = 3 * s * t * t;
    const double d = t * t * t;
    return Vec2{a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    // A segment without length would divide by zero, so the distance is then taken to a.
    double t = l2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double distance_to_polyline(Vec2 p, const std::vector<Vec2>& line) {
    // A line with fewer than two points has no segment and stays at infinity, so a tolerance check
    // on it fails instead of passing by accident.
    double best = INFINITY;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        best = std::min(best, distance_to_segment(p, line[i], line[i + 1]));
    }
    return best;
}

TEST(BezierTest, FlatCurvesAppendNothing) {
    std::vector<Vec2> out;
    // The function appends inner points and leaves both ends to the caller. An empty list with a
    // success value therefore means that one chord is enough.
    ASSERT_TRUE(flatten_cubic_bezier({0, 0}, {1, 1}, {2, 2}, {3, 3}, 0.01, 0, out).has_value());
    EXPECT_TRUE(out.empty());
    // Closed loop whose inner points stay within t of the ends.
    ASSERT_TRUE(
        flatten_cubic_bezier({5, 5}, {5.005, 5}, {5, 5.005}, {5, 5}, 0.01, 0, out).has_value());
    EXPECT_TRUE(out.empty());
}

TEST(BezierTest, PolylineStaysWithinTolerance) {
    const Vec2 p0{0, 0};
    const Vec2 p1{10, 40};
    const Vec2 p2{60, -30};
    const Vec2 p3{50, 20};
    for (double t : {0.1, 0.01, 0.001}) {
        // p0 goes in before and p3 after the call, because the end points are not appended;
        // without them the polyline would miss both ends of the curve.
        std::vector<Vec2> out{p0};
        ASSERT_TRUE(flatten_cubic_bezier(p0, p1, p2, p3, t, 0, out).has_value());
        out.push_back(p3);
        EXPECT_GT(out.size(), 3u);
        for (int i = 0; i <= 1000; ++i) {
            EXPECT_LE(distance_to_polyline(bezier_at(p0, p1, p2, p3, i / 1000.0), out), t)
                << "t " << t << " at " << i;
        }
    }
}

TEST(BezierTest, TessellationLimit) {
    std::vector<Vec2> out;
    auto deep = flatten_cubic_bezier({0, 0}, {0, 1}, {1, 1}, {1, 0}, 1e-300, 0, out);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message,
              "a Bézier tessellation within 1e-300 exceeds the limit of 16777216 segments");

    // One budget across several curves.
    TessellationBudget budget;
    // Leaves room for 5 segments. The curve would fit a fresh budget but needs more than that
    // here.
    ASSERT_TRUE(budget.take(kTessellationLimit - 5));
    std::vector<Vec2> many;
    auto shared = flatten_cubic_bezier({0, 0}, {0, 10}, {10, 10}, {10, 0}, 0.01, 0, many, budget);
    ASSERT_FALSE(shared.has_value());
    EXPECT_EQ(shared.error().message,
              "a Bézier tessellation within 0.01 exceeds the limit of 16777216 segments");
    EXPECT_LE(many.size(), 5u);

    // A curve past the limit is refused before any of its points is
    // stored (they would take a quarter of a gigabyte); one just below the
    // limit still flattens, into a list sized once.
    std::vector<Vec2> none;
    auto huge = flatten_cubic_bezier({0, 0}, {0, 1e5}, {1e5, 1e5}, {1e5, 0}, 2e-10, 0, none);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().message,
              "a Bézier tessellation within 2e-10 exceeds the limit of 16777216 segments");
    // A capacity of zero proves that not even memory was reserved before the refusal.
    EXPECT_EQ(none.capacity(), 0u);
    std::vector<Vec2> all{{0, 0}};
    ASSERT_TRUE(flatten_cubic_bezier({0, 0}, {0, 1e5}, {1e5, 1e5}, {1e5, 0}, 1e-9, 0, all));
    // The start point and 16777215 appended ones; with the end point still to come that makes
    // 16777216 segments, the limit itself.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kTessellationLimit));
    EXPECT_EQ(all.capacity(), all.size());
}

TEST(EllipseTest, ConstructorMessages) {
    struct Case {
        std::expected<EllipticalArc, PolygonError> result;
        std::string message;
    };
    // Values appear in these messages with a decimal part or an exponent, as in 0.0 and -1e-5. The
    // sweep of -6.3 is refused by its size, since a full turn is about 6.2832; the sign is
    // allowed.
    const std::vector<Case> cases{
        {EllipticalArc::create(0, 0, 0, 1, 0, 0, 1), "a must be > 0, got 0.0"},
        {EllipticalArc::create(0, 0, 1, -1e-5, 0, 0, 1), "b must be > 0, got -1e-5"},
        {EllipticalArc::create(0, 0, 1, 1, 0, 0, 0), "sweepAngle must not be zero"},
        {EllipticalArc::create(0, 0, 1, 1, 0, 0, -6.3),
         "|sweepAngle| must not exceed 2*PI, got -6.3"},
        {EllipticalArc::full_ellipse(0, 0, -2, 1, 0), "a must be > 0, got -2.0"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.message;
        EXPECT_EQ(c.result.error().message, c.message);
    }
    // A sweep slightly above a full turn passes, so that rounding in a computed angle does not
    // cause a refusal.
    EXPECT_TRUE(EllipticalArc::create(0, 0, 1, 1, 0, 0, 2 * kPi + 5e-10).has_value());
}

TEST(EllipseTest, FlattenCountsAndPoints) {
    auto ellipse = EllipticalArc::full_ellipse(1, 2, 10, 5, 0.3);
    ASSERT_TRUE(ellipse.has_value());
    auto points = ellipse->flatten(0.0025);
    ASSERT_TRUE(points.has_value());
    // The step is 2 * acos(1 - 0.0025 / 10), about 0.0447 radians. A full turn takes 140.5 of
    // these, rounded up to 141 segments, and both ends are stored, hence 142 points.
    ASSERT_EQ(points->size(), 142u);
    EXPECT_NEAR(points->back().x, points->front().x, 1e-12);
    EXPECT_NEAR(points->back().y, points->front().y, 1e-12);
    // Every point lies on the rotated ellipse.
    const double c = std::cos(0.3);
    const double s = std::sin(0.3);
    for (const Vec2& p : *points) {
        // Undoes the shift to (1, 2) and the rotation by 0.3, so that u and v can go into the
        // plain ellipse equation with half-axes 10 and 5.
        const double u = (p.x - 1) * c + (p.y - 2) * s;
        const double v = -(p.x - 1) * s + (p.y - 2) * c;
        EXPECT_NEAR(u * u / 100 + v * v / 25, 1, 1e-12);
    }

    auto coarse = ellipse->flatten(10);
    ASSERT_TRUE(coarse.has_value());
    // With the deviation as large as the half-axis, acos(0) gives a step of pi: two segments and
    // three points.
    EXPECT_EQ(coarse->size(), 3u);

    auto bad = ellipse->flatten(0);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "maxDeviation must be > 0, got 0.0");

    auto huge = EllipticalArc::full_ellipse(0, 0, 1e6, 1, 0);
    ASSERT_TRUE(huge.has_value());
    // Repeats the step formula in the same floating-point form. 1 - 1e-15 is only a few rounding
    // steps below 1, so a rearranged expression could give another count than the message, which
    // is near 70 million.
    const double theta = 2 * std::acos(1 - 1e-9 / 1e6);
    const auto n = static_cast<long long>(std::ceil(2 * kPi / theta));
    auto too_many = huge->flatten(1e-9);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().message, "an arc tessellation of " + std::to_string(n) +
                                            " segments exceeds the limit of 16777216");
}

TEST(EllipseTest, FittedPathAndPolygon) {
    auto half = EllipticalArc::create(0, 0, 10, 5, 0, 0, kPi);
    ASSERT_TRUE(half.has_value());
    auto path = half->to_fitted_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_NEAR(path->vertices.front().x, 10, 1e-12);
    EXPECT_NEAR(path->vertices.back().x, -10, 1e-12);
    EXPECT_TRUE(path->edge_arcs.back().is_straight());
    EXPECT_GE(std::count_if(path->edge_arcs.begin(), path->edge_arcs.end(),
                            [](const EdgeArc& a) { return a.is_active(); }),
              1)
        << test::describe(*path);

    // Half an ellipse does not close, so it has no polygon even though its path could be fitted.
    auto not_full = half->to_polygon();
    ASSERT_FALSE(not_full.has_value());
    EXPECT_EQ(not_full.error().message, "toPolygon requires a full ellipse (|sweepAngle| = 2*PI)");

    auto clockwise = EllipticalArc::create(0, 0, 10, 5, 0, 0, -2 * kPi);
    ASSERT_TRUE(clockwise.has_value());
    auto ring = clockwise->to_polygon();
    ASSERT_TRUE(ring.has_value());
    // The area is pi * 10 * 5, about 157.08, and the negative sign shows that the clockwise
    // direction survives the fit.
    EXPECT_NEAR(std::abs(ring->signed_area()), kPi * 50, 0.5);
    EXPECT_LT(ring->signed_area(), 0);
}

// A quarter disc of radius 10 whose edge 0 is the arc, counterclockwise from (10, 0) to (0, 10);
// the other two edges run along the axes.
Polygon quarter_arc_polygon() {
    auto polygon = Polygon::with_arcs(
        {{10, 0}, {0, 10}, {0, 0}},
        {EdgeArc::active({0, 0}, false), EdgeArc::straight(), EdgeArc::straight()});
    return *polygon;
}

TEST(FlattenArcsTest, QuarterArcChords) {
    auto flat = quarter_arc_polygon().flatten_arcs(5);
    ASSERT_TRUE(flat.has_value());
    const auto& v = flat->vertices();
    const auto& slots = flat->edge_arcs();
    ASSERT_EQ(v.size(), 6u);
    ASSERT_EQ(slots.size(), 6u);
    // A chord of 5 at radius 10 spans 2 * asin(5 / 20), about 0.505 radians. The quarter turn
    // holds three of these and a rest of about 0.055, so there are four chords, the last one
    // shorter, and six vertices in all.
    const double theta = 2 * std::asin(0.25);
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(v[j].x, 10 * std::cos(j * theta), 1e-12);
        EXPECT_NEAR(v[j].y, 10 * std::sin(j * theta), 1e-12);
        EXPECT_TRUE(slots[j].is_flattened());
        // Flattened slots keep the centre and direction of their arc, so the chords can still be
        // traced back to it.
        EXPECT_EQ(slots[j].center.x, 0);
        EXPECT_FALSE(slots[j].clockwise);
    }
    EXPECT_NEAR(std::hypot(v[1].x - v[0].x, v[1].y - v[0].y), 5, 1e-12);
    EXPECT_LT(std::hypot(v[4].x - v[3].x, v[4].y - v[3].y), 5);
    // Exact, because the arc's end is copied from the polygon; 10 * cos(pi / 2) would leave a tiny
    // remainder.
    EXPECT_EQ(v[4].x, 0);
    EXPECT_TRUE(slots[4].is_straight());
    EXPECT_TRUE(flat->has_flattened_arcs());
    EXPECT_FALSE(flat->has_active_arcs());
}

TEST(FlattenArcsTest, CircleWithLongChordsBecomesSquare) {
    auto circle = Polygon::circle(0, 0, 1);
    ASSERT_TRUE(circle.has_value());
    // A quarter arc of the unit circle has a chord of about 1.41, so both lengths leave one chord
    // per arc. A length of 3 is longer than the diameter and would push asin out of its range
    // unless the ratio is capped at 1.
    for (double chord : {2.0, 3.0}) {
        auto flat = circle->flatten_arcs(chord);
        ASSERT_TRUE(flat.has_value());
        ASSERT_EQ(flat->vertices().size(), 4u);
        for (const EdgeArc& slot : flat->edge_arcs()) {
            EXPECT_TRUE(slot.is_flattened());
        }
        EXPECT_NEAR(flat->signed_area(), 2, 1e-12);
    }
    auto fine = circle->flatten_arcs(0.01);
    ASSERT_TRUE(fine.has_value());
    // Chords of 0.01 lose about pi * 0.01² / 6, or 0.00005, of the area.
    EXPECT_NEAR(fine->signed_area(), kPi, 1e-4);
}

TEST(FlattenArcsTest, ChordLengthChecks) {
    auto square = Polygon::create({{0, 0}, {1, 0}, {1, 1}});
    ASSERT_TRUE(square.has_value());
    // Without an arc the chord length is not looked at, so zero is accepted here and refused in
    // the loop below.
    auto same = square->flatten_arcs(0);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->vertices().size(), 3u);

    for (double chord : {0.0, -1.0}) {
        auto bad = quarter_arc_polygon().flatten_arcs(chord);
        ASSERT_FALSE(bad.has_value());
        EXPECT_EQ(bad.error().message,
                  "maxChordLength must be > 0, got " + std::string(chord == 0 ? "0.0" : "-1.0"));
    }
}

TEST(FlattenArcsTest, DegenerateActiveSlotsAreCopied) {
    // Edge 0 has no length and edge 1 starts on its centre: both are lines, so
    // their active slots stay and no chord length is checked.
    auto polygon =
        Polygon::with_arcs({{0, 0}, {0, 0}, {4, 0}, {4, 4}},
                           {EdgeArc::active({1, 1}, false), EdgeArc::active({0, 0}, true),
                            EdgeArc::straight(), EdgeArc::straight()});
    ASSERT_TRUE(polygon.has_value());
    auto flat = polygon->flatten_arcs(0);
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->vertices(), polygon->vertices());
    EXPECT_EQ(flat->edge_arcs(), polygon->edge_arcs());
    // Flattening can thus leave active slots behind; a caller must not take success to mean that
    // has_active_arcs() is false.
    EXPECT_TRUE(flat->has_active_arcs());
}

TEST(FlattenArcsTest, OneBudgetForAllArcsOfACall) {
    // Each quarter arc needs five million chords on its own, under the limit;
    // the four together do not fit, and fail before anything is built.
    const double r = 1e4;
    const double chord = r * (kPi / 2) / 5e6;
    auto circle = Polygon::circle(0, 0, r);
    ASSERT_TRUE(circle.has_value());
    const double theta = 2 * std::asin(std::min(chord / (2 * r), 1.0));
    // The whole steps that fit into a quarter turn, about five million. Four arcs make about 20
    // million against a limit of 16777216, and the message must name the sum, not the arc at which
    // it overflowed.
    const auto per_arc = static_cast<long long>(std::floor((kPi / 2) / theta));
    ASSERT_LT(per_arc, 16777216);
    auto flat = circle->flatten_arcs(chord);
    ASSERT_FALSE(flat.has_value());
    EXPECT_EQ(flat.error().message, "an arc tessellation of " + std::to_string(4 * per_arc) +
                                        " segments exceeds the limit of 16777216");

    // A budget shared with other curves of the same drawing.
    TessellationBudget budget;
    ASSERT_TRUE(budget.take(kTessellationLimit - 2));
    auto shared = quarter_arc_polygon().flatten_arcs(5, budget);
    ASSERT_FALSE(shared.has_value());
    // The arc counts with its three whole steps: 16777214 already taken plus 3 is 16777217, one
    // over the limit.
    EXPECT_EQ(shared.error().message,
              "an arc tessellation of 16777217 segments exceeds the limit of 16777216");
}

}  // namespace
}  // namespace lib_polygon::flatten_test
