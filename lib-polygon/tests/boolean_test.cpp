/*
 * Runs the boolean operations on small shapes whose results can be worked out by hand, then
 * compares area, ring count, vertices and arcs with those values. Nearly all cases go through the
 * local helper, which loads subject and clip into a Clipper and also expects the run to succeed;
 * the last test calls the free functions and the PolygonSet methods instead. Some cases pin the
 * exact vertex or ring order, so a change in how the sweep emits rings shows up here even when the
 * region stays the same.
 */
#include "lib_polygon/boolean.hpp"

#include <gtest/gtest.h>

#include "polygon_test_support.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace lib_polygon::boolean_test {
namespace {

using namespace testing;

constexpr double kPi = std::numbers::pi;

PolygonSet run(const std::vector<Polygon>& subject, const std::vector<Polygon>& clip, BooleanOp op,
               FillRule rule = FillRule::NonZero) {
    // A new Clipper for each call keeps paths of one run out of the next.
    Clipper c;
    c.add_paths(subject, PathRole::Subject);
    c.add_paths(clip, PathRole::Clip);
    PolygonSet out = polygon_boolean(c, op, rule);
    // Asked only after the operation has run. The check is non-fatal, so a failed run is recorded
    // and its set still goes to the caller's own checks.
    EXPECT_TRUE(c.succeeded());
    return out;
}

TEST(BooleanTest, OverlappingSquares) {
    const std::vector<Polygon> a{square(0, 0, 10, 10)};
    const std::vector<Polygon> b{square(5, 5, 15, 15)};

    const PolygonSet u = run(a, b, BooleanOp::Union);
    ASSERT_EQ(u.size(), 1u);
    // 100 + 100 less the 5 × 5 overlap counted twice: 175.
    EXPECT_NEAR(total_area(u), 175, 1e-9);
    // Each square keeps three corners, and the sides cross at (10, 5) and (5, 10): 3 + 3 + 2 = 8.
    EXPECT_EQ(u.polygons()[0].vertices().size(), 8u);

    const PolygonSet i = run(a, b, BooleanOp::Intersection);
    ASSERT_EQ(i.size(), 1u);
    EXPECT_NEAR(total_area(i), 25, 1e-9);
    EXPECT_EQ(i.polygons()[0].bounds(), (BoundingBox{5, 5, 10, 10}));
    EXPECT_EQ(i.polygons()[0].vertices().size(), 4u);

    const PolygonSet d = run(a, b, BooleanOp::Difference);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(total_area(d), 75, 1e-9);
    // An L shape: three corners of the first square, the two crossings and the notch corner (5,
    // 5).
    EXPECT_EQ(d.polygons()[0].vertices().size(), 6u);

    const PolygonSet x = run(a, b, BooleanOp::Xor);
    // Union less intersection: 175 − 25 = 150. The points below tell the removed overlap from the
    // two parts that stay.
    EXPECT_NEAR(total_area(x), 150, 1e-9);
    EXPECT_EQ(x.locate_point(7, 7, FillRule::NonZero), PointLocation::Outside);
    EXPECT_EQ(x.locate_point(2, 2, FillRule::NonZero), PointLocation::Inside);
    EXPECT_EQ(x.locate_point(12, 12, FillRule::NonZero), PointLocation::Inside);
}

TEST(BooleanTest, LoneSquareComesBackInSweepOrder) {
    const PolygonSet u = run({square(0, 0, 10, 10)}, {}, BooleanOp::Union);
    ASSERT_EQ(u.size(), 1u);
    // Compared as a list, so the start at (10, 0) and the counter-clockwise direction are pinned
    // as well as the corners.
    EXPECT_EQ(u.polygons()[0].vertices(), (std::vector<Vec2>{{10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    EXPECT_TRUE(u.polygons()[0].edge_arcs().empty());
}

TEST(BooleanTest, ClockwiseSquareUnderPositiveAndNegativeRules) {
    const Polygon cw = square(0, 0, 10, 10).reversed();
    // The reversed square winds −1 around its inside, which Positive leaves out and Negative
    // keeps.
    EXPECT_TRUE(run({cw}, {}, BooleanOp::Union, FillRule::Positive).empty());
    const PolygonSet neg = run({cw}, {}, BooleanOp::Union, FillRule::Negative);
    ASSERT_EQ(neg.size(), 1u);
    EXPECT_NEAR(std::fabs(total_area(neg)), 100, 1e-9);
}

TEST(BooleanTest, SquaresSharingAnEdgeBecomeOneRing) {
    const PolygonSet u = run({square(0, 0, 10, 10), square(10, 0, 20, 10)}, {}, BooleanOp::Union);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_NEAR(total_area(u), 200, 1e-9);
    // The shared edge is gone; its ends stay as straight continuations.
    EXPECT_EQ(u.polygons()[0].vertices().size(), 6u);
    // This point lies on the former shared edge; were that edge still a boundary, it would not
    // count as inside.
    EXPECT_EQ(u.locate_point(10, 5, FillRule::NonZero), PointLocation::Inside);
}

// The result lists its rings in the order the sweep finished them, rings
// with arcs among them, unless rings had to be traced again (here two
// squares touching at a corner, which come back apart): then the traced
// straight rings come first and the rings with arcs after them.
TEST(BooleanTest, RingOrderWithArcRingsAmongStraightOnes) {
    struct Ring {
        bool arcs;
        size_t vertices;
        Vec2 first;
    };
    const auto rings = [](const PolygonSet& set) {
        std::vector<Ring> out;
        for (const Polygon& p : set.polygons()) {
            out.push_back({p.has_active_arcs(), p.vertices().size(), p.vertices()[0]});
        }
        return out;
    };
    // The size check guards the indexing below. Being fatal inside a lambda, it leaves only the
    // lambda, so a later call in the test still runs.
    const auto expect = [&](const PolygonSet& set, const std::vector<Ring>& want) {
        const std::vector<Ring> got = rings(set);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].arcs, want[i].arcs) << i;
            EXPECT_EQ(got[i].vertices, want[i].vertices) << i;
            EXPECT_EQ(got[i].first, want[i].first) << i;
        }
    };
    // Spans y from 10 to 12, between the squares and clear of them; its ring starts at the bottom
    // point (1, 10).
    const Polygon circle = *Polygon::circle(1, 11, 1);
    expect(run({square(0, 20, 2, 22), circle, square(0, 0, 2, 2)}, {}, BooleanOp::Union),
           {{false, 4, {2, 20}}, {true, 4, {1, 10}}, {false, 4, {2, 0}}});
    // The second square meets the first only at (2, 22), which forces the tracing and moves the
    // circle from the middle to the end.
    expect(run({square(0, 20, 2, 22), square(2, 22, 4, 24), circle, square(0, 0, 2, 2)}, {},
               BooleanOp::Union),
           {{false, 4, {4, 22}}, {false, 4, {2, 20}}, {false, 4, {2, 0}}, {true, 4, {1, 10}}});
}

TEST(BooleanTest, TwoHalfArcCircleComesBackWhole) {
    const Polygon c = *Polygon::with_arcs(
        {{3, 0}, {-3, 0}}, {EdgeArc::active({0, 0}, false), EdgeArc::active({0, 0}, false)});
    // The arcs run through a top and a bottom that are not vertices; the result must have just the
    // two given vertices, in the given order, with both arcs equal to the input's.
    const PolygonSet u = run({c}, {}, BooleanOp::Union);
    ASSERT_EQ(u.size(), 1u);
    const Polygon& p = u.polygons()[0];
    EXPECT_EQ(p.vertices(), c.vertices());
    EXPECT_EQ(p.edge_arcs(), c.edge_arcs());
    EXPECT_NEAR(p.signed_area(), 9 * kPi, 1e-12);
}

TEST(BooleanTest, CircleMinusSquareKeepsArcs) {
    const Polygon c = *Polygon::circle(0, 0, 5);
    const PolygonSet d = run({c}, {square(-1, -10, 1, 10)}, BooleanOp::Difference);
    ASSERT_EQ(d.size(), 2u);
    // Half the angle that the band's width takes up at the centre: its sides at x = ±1 meet the
    // circle of radius 5 at y = ±√24.
    const double chord = std::asin(1.0 / 5);
    // Circle area minus the band of width 2 across it.
    const double band = 2 * (25 * chord + 1 * std::sqrt(24.0));
    EXPECT_NEAR(total_area(d), 25 * kPi - band, 1e-9);
    for (const Polygon& p : d.polygons()) {
        EXPECT_TRUE(p.has_active_arcs());
        EXPECT_GT(p.signed_area(), 0);
    }
}

TEST(BooleanTest, EdgeCuttingAnArcTwiceInOneBeam) {
    // The circle's only scan lines are its top and bottom; the vertical side
    // at x = 0.9 cuts its right half twice between them.
    const Polygon c = *Polygon::with_arcs(
        {{0, 1}, {0, -1}}, {EdgeArc::active({0, 0}, false), EdgeArc::active({0, 0}, false)});
    const std::vector<Polygon> band{square(0.9, -2, 3, 2)};
    const double d = 0.9;
    // Circular segment beyond x = d on the unit circle: the sector acos(d) less the triangle d·√(1
    // − d²), about 0.451 − 0.392 = 0.059. The side cuts the arc at y ≈ ±0.436.
    const double segment = std::acos(d) - d * std::sqrt(1 - d * d);
    const PolygonSet i = run({c}, band, BooleanOp::Intersection);
    ASSERT_EQ(i.size(), 1u);
    EXPECT_NEAR(total_area(i), segment, 1e-12);
    EXPECT_TRUE(i.polygons()[0].has_active_arcs());
    const PolygonSet diff = run({c}, band, BooleanOp::Difference);
    EXPECT_NEAR(total_area(diff), kPi - segment, 1e-12);
}

TEST(BooleanTest, WrappersAndCheckedForms) {
    const std::vector<Polygon> a{square(0, 0, 10, 10)};
    const std::vector<Polygon> b{square(5, 5, 15, 15)};
    EXPECT_NEAR(total_area(polygon_union(a, b)), 175, 1e-9);
    EXPECT_NEAR(total_area(polygon_difference(a, b)), 75, 1e-9);
    const PolygonSet set(a);
    EXPECT_NEAR(total_area(set.intersection(b)), 25, 1e-9);
    EXPECT_NEAR(total_area(set.difference(b)), 75, 1e-9);
    auto checked = set.intersection_checked(b);
    ASSERT_TRUE(checked.has_value());
    EXPECT_NEAR(total_area(*checked), 25, 1e-9);
    ASSERT_TRUE(polygon_union_checked(a, b).has_value());
    ASSERT_TRUE(polygon_difference_checked(a, b).has_value());
    ASSERT_TRUE(set.difference_checked(b).has_value());
    // Two empty families give an empty set.
    EXPECT_TRUE(polygon_union({}, {}).empty());
}

}  // namespace
}  // namespace lib_polygon::boolean_test
