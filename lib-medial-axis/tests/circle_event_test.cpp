#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "circle_exact.hpp"
#include "circle_fast.hpp"
#include "decimal_text.hpp"

namespace lib_medial_axis::circle_event_test {
namespace {

using decimal::testing::dec;
using D = decimal::DecimalNumber;

struct Expected {
    int k;
    double x, y, event_x;
};

void expect_circle(const CircleEvent& c, const Expected& e, double tol = 1e-12) {
    EXPECT_NEAR(c.x, e.x, tol) << "k " << e.k;
    EXPECT_NEAR(c.y, e.y, tol) << "k " << e.k;
    EXPECT_NEAR(c.event_x, e.event_x, tol) << "k " << e.k;
}

// The production terms of a point and two segments.
CrossingSegmentsTerms crossing_terms(double px, double py, const InputSegment& s,
                                     const InputSegment& t) {
    return crossing_segments_terms(
        D::from_f64(px), D::from_f64(py),
        {D::from_f64(s.x0), D::from_f64(s.y0), D::from_f64(s.x1), D::from_f64(s.y1)},
        {D::from_f64(t.x0), D::from_f64(t.y0), D::from_f64(t.x1), D::from_f64(t.y1)});
}

ExactCircle parallel_exact(double px, double py, const InputSegment& s, const InputSegment& t,
                           int k) {
    const CrossingSegmentsTerms p = crossing_terms(px, py, s, t);
    return parallel_segments_circle_exact(p.a0, p.b0, D::from_f64(s.x1), D::from_f64(s.y1),
                                          D::from_f64(t.x0), D::from_f64(t.y0), D::from_f64(px),
                                          D::from_f64(py), k, p.m2);
}

TEST(ExactCircleTest, CrossingSegments) {
    const InputSegment s{-10, 0, 10, 0};
    const InputSegment t{5, -10, 5, 10};
    for (const Expected& e : {Expected{1, 3, 2, 5}, Expected{3, 3, 2, 5}, Expected{2, -5, 10, 5}}) {
        const auto c = crossing_segments_circle_exact(crossing_terms(1, 2, s, t), e.k);
        ASSERT_TRUE(c.has_value());
        expect_circle(*c, e);
    }
    // Both segments reversed: the circles change places.
    const InputSegment rs{10, 0, -10, 0};
    const InputSegment rt{5, 10, 5, -10};
    for (const Expected& e :
         {Expected{2, 3, 2, 5}, Expected{1, -5, 10, 5}, Expected{3, -5, 10, 5}}) {
        const auto c = crossing_segments_circle_exact(crossing_terms(1, 2, rs, rt), e.k);
        ASSERT_TRUE(c.has_value());
        expect_circle(*c, e);
    }
}

TEST(ExactCircleTest, CrossingResultIsExactForDecimalInput) {
    // A centre that doubles cannot hit exactly: the decimal result is the
    // double nearest to it.
    const InputSegment s{-10, 0, 10, 0};
    const InputSegment t{0.1, 10, 0.1, -10};
    const auto c = crossing_segments_circle_exact(crossing_terms(0.3, 0.2, s, t), 2);
    ASSERT_TRUE(c.has_value());
    // The smaller circle tangent to y = 0 and x = 0.1, through (0.3, 0.2):
    // centre (0.1 + r, r) with (0.2 - r)^2 + (0.2 - r)^2 = r^2.
    const double r = 0.4 - std::sqrt(0.08);
    EXPECT_NEAR(c->x, 0.1 + r, 1e-15);
    EXPECT_NEAR(c->y, r, 1e-15);
    EXPECT_NEAR(c->event_x, 0.1 + 2 * r, 1e-15);
}

TEST(ExactCircleTest, ParallelSegments) {
    const InputSegment s{-10, 0, 10, 0};
    const InputSegment t{10, 2, -10, 2};
    for (const Expected& e : {Expected{1, 1, 1, 2}, Expected{3, 1, 1, 2}, Expected{2, -1, 1, 0}}) {
        const auto c = parallel_exact(0, 1, s, t, e.k);
        ASSERT_TRUE(c.has_value());
        expect_circle(*c, e);
    }
    const auto none = parallel_exact(0, 1, InputSegment{3, 0, 3, 0}, t, 1);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->is_none());
}

TEST(ExactCircleTest, NoTangentCircleStillGivesAnEvent) {
    // P below S while T lies above: the radicand is negative and counts as 0.
    const InputSegment s{-10, 0, 10, 0};
    const InputSegment t{10, 2, -10, 2};
    const auto c = parallel_exact(0, -1, s, t, 1);
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(std::isfinite(c->x));
    EXPECT_FALSE(c->is_none());
}

TEST(ExactCircleTest, NestedSquareRootSum) {
    const auto five =
        nested_sqrt_sum({dec("1e0"), dec("1e0"), D{}, D{}}, {dec("4e0"), dec("9e0"), D{}, D{}});
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(D::compare(*five, dec("5e0")), std::strong_ordering::equal);
    const auto seven = nested_sqrt_sum({D{}, D{}, D{}, dec("7e0")}, {D{}, D{}, D{}, D{}});
    EXPECT_EQ(D::compare(*seven, dec("7e0")), std::strong_ordering::equal);
    // sqrt(B3 (sqrt(B0 B1) + B2)) = sqrt(2 (6 + 2)) = 4.
    const auto four = nested_sqrt_sum({D{}, D{}, dec("1e0"), D{}},
                                      {dec("4e0"), dec("9e0"), dec("2e0"), dec("2e0")});
    EXPECT_EQ(D::compare(*four, dec("4e0")), std::strong_ordering::equal);
}

TEST(ExactCircleTest, HugeCoordinatesFailWithNotFinite) {
    const InputSegment s{-1e200, 0, 1e200, 0};
    const InputSegment t{5e199, -1e200, 5e199, 1e200};
    const auto c = crossing_segments_circle_exact(crossing_terms(1e199, 2e199, s, t), 1);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), decimal::DecimalError::NotFinite);
}

TEST(FastCircleTest, TwoPointsAndASegment) {
    const InputSegment s{10, 0, -10, 0};
    for (const Expected& e : {Expected{1, 1, 1, 2}, Expected{3, 1, 1, 2}, Expected{2, -3, 5, 2}}) {
        expect_circle(two_points_segment_circle(0, 1, 1, 2, s, e.k), e);
    }
    const InputSegment reversed{-10, 0, 10, 0};
    for (const Expected& e : {Expected{1, 1, 1, 0}, Expected{3, 1, 1, 0}, Expected{2, -3, 5, -8}}) {
        expect_circle(two_points_segment_circle(0, 1, 1, 2, reversed, e.k), e);
    }
    // The segment parallel to PQ.
    for (int k = 1; k <= 3; ++k) {
        expect_circle(two_points_segment_circle(0, 1, 2, 1, s, k), Expected{k, 1, 1, 2});
    }
    // P above and Q below the segment's line: no real circle.
    const CircleEvent nan = two_points_segment_circle(0, 1, 1, -2, s, 1);
    EXPECT_TRUE(std::isnan(nan.x));
    EXPECT_TRUE(std::isnan(nan.y));
    // Both points on a degenerate segment's spot.
    EXPECT_TRUE(two_points_segment_circle(0, 1, 0, 1, InputSegment{2, 2, 2, 2}, 1).is_none());
}

TEST(FastCircleTest, PointAndTwoSegments) {
    const InputSegment s{-10, 0, 10, 0};
    const InputSegment t{5, -10, 5, 10};
    for (const Expected& e : {Expected{1, 3, 2, 5}, Expected{3, 3, 2, 5}, Expected{2, -5, 10, 5}}) {
        expect_circle(point_two_segments_circle(1, 2, s, t, e.k), e);
    }
    const InputSegment reversed{10, 0, -10, 0};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_TRUE(point_two_segments_circle(1, 2, reversed, t, k).is_none()) << k;
    }
    const InputSegment parallel{10, 2, -10, 2};
    for (const Expected& e : {Expected{1, 1, 1, 2}, Expected{3, 1, 1, 2}, Expected{2, -1, 1, 0}}) {
        expect_circle(point_two_segments_circle(0, 1, s, parallel, e.k), e);
    }
    // P on both lines: the circle of radius zero.
    expect_circle(point_two_segments_circle(5, 0, s, t, 1), Expected{1, 5, 0, 5});
    // P where both segments end, 1.4e-21 from x = 0 (a boundary's tip made
    // a vertex of a hole's edge): the circle is P itself in every precision,
    // not the lines' crossing, which rounding puts 1e-21 off and so after
    // sites at P's x.
    const double tip_x = 1.4117215787538611e-21;
    const double tip_y = 1.2499999999970434e-05;
    const InputSegment in{-0.024260301437698945, 0.0062862079345545885, tip_x, tip_y};
    const InputSegment out{tip_x, tip_y, -0.095173106549162723, -0.030680818324706038};
    for (const Precision precision : {Precision::Double, Precision::Wide}) {
        for (int k = 1; k <= 3; ++k) {
            const CircleEvent c = point_two_segments_circle(tip_x, tip_y, out, in, k, precision);
            EXPECT_EQ(c.x, tip_x) << k;
            EXPECT_EQ(c.y, tip_y) << k;
            EXPECT_EQ(c.event_x, tip_x) << k;
        }
    }
    // A first segment of zero length with parallel segments.
    EXPECT_TRUE(point_two_segments_circle(0, 1, InputSegment{1, 1, 1, 1}, parallel, 1).is_none());
}

TEST(FastCircleTest, AgreesWithTheDecimalComputation) {
    const InputSegment s{-3.7, 0.2, 8.1, -1.3};
    const InputSegment t{9.4, 2.5, 2.2, 11.9};
    for (int k = 1; k <= 3; ++k) {
        const CircleEvent fast = point_two_segments_circle(4.1, 3.3, s, t, k);
        const auto exact = crossing_segments_circle_exact(crossing_terms(4.1, 3.3, s, t), k);
        ASSERT_TRUE(exact.has_value());
        EXPECT_EQ(fast.is_none(), exact->is_none()) << k;
        if (!fast.is_none()) {
            expect_circle(fast, Expected{k, exact->x, exact->y, exact->event_x}, 1e-9);
        }
    }
}

// A point that is an end of one of the segments (every polygon vertex): the
// circle is tangent at that end, as the decimal computation finds it.
TEST(FastCircleTest, PointAtASegmentEndMatchesTheDecimalCircle) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-50, 50);
    int compared = 0;
    for (int i = 0; i < 300; ++i) {
        const double px = u(rng), py = u(rng);
        const double ax = u(rng), ay = u(rng);
        const InputSegment s =
            i % 2 == 0 ? InputSegment{ax, ay, px, py} : InputSegment{px, py, ax, ay};
        const InputSegment t{u(rng), u(rng), u(rng), u(rng)};
        for (int k = 1; k <= 3; ++k) {
            const auto exact = crossing_segments_circle_exact(crossing_terms(px, py, s, t), k);
            if (!exact || exact->is_none() || !std::isfinite(exact->event_x)) {
                continue;
            }
            const CircleEvent fast = point_two_segments_circle(px, py, s, t, k);
            const double scale = 1e-9 * std::max({1.0, std::fabs(exact->x), std::fabs(exact->y),
                                                  std::fabs(exact->event_x - exact->x)});
            EXPECT_NEAR(fast.x, exact->x, scale) << i << " k " << k;
            EXPECT_NEAR(fast.y, exact->y, scale) << i << " k " << k;
            EXPECT_NEAR(fast.event_x, exact->event_x, scale) << i << " k " << k;
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
}

}  // namespace
}  // namespace lib_medial_axis::circle_event_test
