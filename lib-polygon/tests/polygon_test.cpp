/*
 * Builds small polygons, arcs and polygon sets whose area, bounds and error text can be worked out
 * by hand, and compares the library's answers with those values. Each test makes its own shapes,
 * so none depends on another or on their order. Creation returns a std::expected, and tests on
 * valid input dereference it directly; those inputs must stay valid, because dereferencing an
 * error is undefined behaviour. Results expected to come out without rounding are compared
 * exactly, the others within a small tolerance.
 */
#include "lib_polygon/polygon.hpp"

#include <gtest/gtest.h>

#include "polygon_test_support.hpp"

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "lib_polygon/polygon_set.hpp"

namespace lib_polygon::polygon_test {
namespace {

using namespace testing;

constexpr double kPi = std::numbers::pi;

// The third case breaks two rules at once, one vertex and two slots, and expects the vertex
// message, so the vertex count has to be checked before the slot count. The radius cases also fix
// the number format: zero prints as 0.0 and -0.00001 as -1e-5.
TEST(PolygonTest, ConstructorsReportTheirChecks) {
    struct Case {
        std::expected<Polygon, PolygonError> result;
        const char* text;
    };
    const Case cases[] = {
        {Polygon::create({}), "invalid argument: Polygon requires at least 2 vertices, got 0"},
        {Polygon::create({{1, 2}}),
         "invalid argument: Polygon requires at least 2 vertices, got 1"},
        {Polygon::with_arcs({{0, 0}}, {EdgeArc::straight(), EdgeArc::straight()}),
         "invalid argument: Polygon requires at least 2 vertices, got 1"},
        {Polygon::with_arcs({{0, 0}, {1, 0}, {0, 1}}, {EdgeArc::straight(), EdgeArc::straight()}),
         "invalid argument: edgeArcs size (2) must match vertices size (3)"},
        {Polygon::with_arcs({{0, 0}, {1, 0}, {0, 1}}, {}),
         "invalid argument: edgeArcs size (0) must match vertices size (3)"},
        {Polygon::circle(0, 0, 0), "invalid argument: radius must be > 0, got 0.0"},
        {Polygon::circle(0, 0, -0.00001), "invalid argument: radius must be > 0, got -1e-5"},
    };
    for (const Case& c : cases) {
        // Stops the test before error() is read, which is undefined when the result holds a value.
        ASSERT_FALSE(c.result.has_value()) << c.text;
        EXPECT_EQ(c.result.error().kind, PolygonError::Kind::InvalidArgument);
        EXPECT_EQ(c.result.error().to_string(), c.text);
    }
}

TEST(PolygonTest, SlotFormsSetTheFlags) {
    const std::vector<Vec2> tri{{0, 0}, {4, 0}, {0, 3}};
    auto straight = Polygon::with_arcs(tri, std::vector<EdgeArc>(3, EdgeArc::straight()));
    ASSERT_TRUE(straight);
    // A list of only straight slots is dropped: three go in and none come out.
    EXPECT_TRUE(straight->edge_arcs().empty());
    EXPECT_FALSE(straight->has_active_arcs());
    EXPECT_FALSE(straight->has_flattened_arcs());

    auto flat = Polygon::with_arcs(tri, std::vector<EdgeArc>(3, EdgeArc::flattened({1, 1}, false)));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->edge_arcs().size(), 3u);
    EXPECT_TRUE(flat->has_flattened_arcs());
    EXPECT_FALSE(flat->has_active_arcs());
    // Flattened slots are kept but do not bend their edges, so the area is the plain triangle's, 4
    // * 3 / 2 = 6.
    EXPECT_DOUBLE_EQ(flat->signed_area(), 6.0);
    EXPECT_TRUE(flat->edges().empty());
}

TEST(PolygonTest, CircleAreaBoundsAndReversal) {
    const Polygon c = *Polygon::circle(0, 0, 2);
    EXPECT_NEAR(c.signed_area(), 4 * kPi, 1e-12);
    EXPECT_EQ(c.bounds(), (BoundingBox{-2, -2, 2, 2}));
    ASSERT_EQ(c.edges().size(), 4u);
    for (const EdgeGeometry& e : c.edges()) {
        ASSERT_TRUE(e.is_arc());
        EXPECT_NEAR(e.arc.sweep, kPi / 2, 1e-15);
    }

    const Polygon r = c.reversed();
    ASSERT_EQ(r.edge_arcs().size(), 4u);
    // Reversal flips the direction of each arc and keeps its centre, which turns the area from 4 *
    // pi into -4 * pi.
    for (const EdgeArc& a : r.edge_arcs()) {
        EXPECT_TRUE(a.is_active());
        EXPECT_TRUE(a.clockwise);
        EXPECT_EQ(a.center, (Vec2{0, 0}));
    }
    EXPECT_NEAR(r.signed_area(), -4 * kPi, 1e-12);
    // The lists are compared element by element, so reversing twice must also bring back the same
    // starting vertex.
    EXPECT_EQ(r.reversed().edge_arcs(), c.edge_arcs());
    EXPECT_EQ(r.reversed().vertices(), c.vertices());

    const Polygon ccw = Polygon(r).into_ccw();
    EXPECT_NEAR(ccw.signed_area(), 4 * kPi, 1e-12);
}

TEST(PolygonTest, ReversalMovesSlotsWithTheirEdges) {
    // Edge 1 (from (10,0) to (10,10)) bulges out to the right.
    const Polygon p = *Polygon::with_arcs({{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                          {EdgeArc::straight(), EdgeArc::active({10, 5}, false),
                                           EdgeArc::straight(), EdgeArc::straight()});
    const Polygon r = p.reversed();
    // Reversed ring: (0,10), (10,10), (10,0), (0,0); the arc edge is now edge 1.
    EXPECT_EQ(r.vertices()[1], (Vec2{10, 10}));
    // A slot belongs to the edge that leaves its vertex, so after reversal old edge i is edge (n -
    // 2 - i) mod n, here 4 - 2 - 1 = 1. Reversing the slot list on its own would put the arc at
    // index 2.
    EXPECT_TRUE(r.edge_arc(1).is_active());
    EXPECT_TRUE(r.edge_arc(1).clockwise);
    EXPECT_NEAR(r.signed_area(), -p.signed_area(), 1e-12);
    // The 10 by 10 square plus a half disc of radius 5 around (10, 5), which also pushes max_x to
    // 10 + 5 = 15.
    EXPECT_NEAR(p.signed_area(), 100 + kPi * 25 / 2, 1e-12);
    EXPECT_EQ(r.bounds(), p.bounds());
    EXPECT_EQ(p.bounds().max_x, 15.0);
}

TEST(PolygonTest, TwoVertexCircle) {
    const Polygon p = *Polygon::with_arcs(
        {{1, 0}, {-1, 0}}, {EdgeArc::active({0, 0}, false), EdgeArc::active({0, 0}, false)});
    // The straight chords between the two vertices enclose nothing, so the whole area comes from
    // the two half discs. Likewise the vertices both have y = 0, and only the arcs can give the
    // bounds their height.
    EXPECT_NEAR(p.signed_area(), kPi, 1e-15);
    const BoundingBox b = p.bounds();
    EXPECT_NEAR(b.min_x, -1, 1e-15);
    EXPECT_NEAR(b.min_y, -1, 1e-15);
    EXPECT_NEAR(b.max_x, 1, 1e-15);
    EXPECT_NEAR(b.max_y, 1, 1e-15);
}

TEST(PolygonTest, DegenerateActiveSlotsBecomeLines) {
    // Edge 0 has coincident vertices; edge 1 starts on its own centre.
    const Polygon p =
        *Polygon::with_arcs({{0, 0}, {0, 0}, {4, 0}, {0, 3}},
                            {EdgeArc::active({5, 5}, false), EdgeArc::active({0, 0}, false),
                             EdgeArc::straight(), EdgeArc::straight()});
    // Degenerate edges stay in the list as lines instead of being removed, so edge indices still
    // match vertex indices.
    ASSERT_EQ(p.edges().size(), 4u);
    EXPECT_FALSE(p.edges()[0].is_arc());
    EXPECT_FALSE(p.edges()[1].is_arc());
    EXPECT_DOUBLE_EQ(p.signed_area(), 6.0);
}

TEST(PolygonTest, IntoCcwKeepsZeroAreaRing) {
    const Polygon flat = *Polygon::create({{0, 0}, {1, 0}, {2, 0}});
    // A collinear ring has no orientation to correct, so its vertex order must survive unchanged.
    const Polygon same = Polygon(flat).into_ccw();
    EXPECT_EQ(same.vertices(), flat.vertices());
    const Polygon cw = *Polygon::create({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_EQ(Polygon(cw).into_ccw().signed_area(), 1.0);
}

TEST(CircularArcTest, CreateChecks) {
    EXPECT_EQ(CircularArc::create(0, 0, 0, 0, 1).error().to_string(),
              "invalid argument: radius must be > 0, got 0.0");
    EXPECT_EQ(CircularArc::create(0, 0, 1, 0, 0).error().to_string(),
              "invalid argument: sweepAngle must not be zero");
    // A sweep 2e-9 beyond a full turn is already too much, while exactly one turn either way is
    // accepted. The check below reads message, which lacks the "invalid argument: " prefix that
    // to_string() adds.
    const double too_far = 2 * kPi + 2e-9;
    EXPECT_EQ(CircularArc::create(0, 0, 1, 0, too_far).error().message,
              "|sweepAngle| must not exceed 2*PI, got 6.283185309179586");
    EXPECT_TRUE(CircularArc::create(0, 0, 1, 0, 2 * kPi).has_value());
    EXPECT_TRUE(CircularArc::create(0, 0, 1, 0, -2 * kPi).has_value());
}

TEST(CircularArcTest, BoundsIncludeOnlyPassedExtremes) {
    // This sweep touches the extremes at angles 0 and pi / 2, which must equal the radius exactly.
    // The minimums come from the end points, where rounding in cos(pi / 2) calls for a tolerance;
    // counting an extreme that was not passed would give -3.
    const CircularArc quarter = *CircularArc::create(0, 0, 3, 0, kPi / 2);
    const BoundingBox q = quarter.bounds();
    EXPECT_EQ(q.max_x, 3.0);
    EXPECT_EQ(q.max_y, 3.0);
    EXPECT_NEAR(q.min_x, 0.0, 1e-15);
    EXPECT_NEAR(q.min_y, 0.0, 1e-15);

    const CircularArc down = *CircularArc::create(0, 0, 3, 0, -kPi / 2);
    const BoundingBox d = down.bounds();
    EXPECT_EQ(d.min_y, -3.0);
    EXPECT_EQ(d.max_x, 3.0);
    EXPECT_NEAR(d.max_y, 0.0, 1e-15);
}

TEST(CircularArcTest, DistanceToPoint) {
    const CircularArc a = *CircularArc::create(1, 1, 2, 0, kPi / 2);
    EXPECT_EQ(a.distance_to_point(1, 1), 2.0);
    // The point lies 3 from the centre at angle 0.5, inside the sweep, so the distance is radial:
    // 3 - 2 = 1.
    EXPECT_NEAR(a.distance_to_point(1 + 3 * std::cos(0.5), 1 + 3 * std::sin(0.5)), 1.0, 1e-12);
    // Beyond the ends: the nearer end point, (3, 1) or (1, 3).
    EXPECT_NEAR(a.distance_to_point(3, -2), 3.0, 1e-12);
    // Both outside points are sqrt(13) from the centre, so measuring to the full circle would give
    // about 1.61 instead of 3.
    EXPECT_NEAR(a.distance_to_point(-2, 3), 3.0, 1e-12);
}

TEST(CircularArcTest, SweepRule) {
    // Equal start and end points mean a full turn, not an empty arc, with the sign taken from the
    // direction.
    EXPECT_EQ(sweep_angle({1, 0}, {1, 0}, {0, 0}, false), 2 * kPi);
    EXPECT_EQ(sweep_angle({1, 0}, {1, 0}, {0, 0}, true), -2 * kPi);
    EXPECT_NEAR(sweep_angle({1, 0}, {0, 1}, {0, 0}, false), kPi / 2, 1e-15);
    // Going clockwise from angle 0 to pi / 2 takes the long way round, three quarters of a turn.
    EXPECT_NEAR(sweep_angle({1, 0}, {0, 1}, {0, 0}, true), -3 * kPi / 2, 1e-15);
    EXPECT_NEAR(sweep_angle({0, 1}, {1, 0}, {0, 0}, true), -kPi / 2, 1e-15);
}

TEST(PolygonErrorTest, OffsetOvershootText) {
    // The gouge depth in the text is derived, 1.0 - 0.95 = 0.05. Distances print with six
    // decimals, while the vertex uses the short number form.
    const PolygonError e = PolygonError::offset_overshoot(0.95, 1.0, {2.5, 0.00001});
    EXPECT_EQ(e.to_string(),
              "offset result vertex (2.5, 1e-5) is 0.950000 from the input boundary but the "
              "offset distance is 1.000000: the offset gouged 0.050000 inside the true offset");
    EXPECT_EQ(PolygonError::degenerate("x").to_string(), "degenerate input: x");
}

TEST(PolygonSetTest, BoundsOfEmptyAndFilledSets) {
    // An empty set reports a zero box, so bounds alone cannot tell it from a single point at the
    // origin.
    EXPECT_EQ(PolygonSet().bounds(), (BoundingBox{0, 0, 0, 0}));
    const PolygonSet set({square(0, 0, 1, 1), *Polygon::circle(5, 5, 1)});
    EXPECT_EQ(set.bounds(), (BoundingBox{0, 0, 6, 6}));
}

TEST(PolygonSetTest, DerivedDataIsBuiltOnceUnderConcurrentReaders) {
    for (int round = 0; round < 20; ++round) {
        // A new circle each round gives the threads another chance to race on the first use of its
        // derived data.
        const Polygon c = *Polygon::circle(round, 0, 1);
        const PolygonSet set({c, square(0, 0, 3, 3)});
        // Sized before the threads start, so each thread writes only its own element and the
        // vectors need no lock.
        std::vector<const PolygonDerived*> seen(8);
        std::vector<int32_t> winding(8);
        {
            std::vector<std::jthread> threads;
            for (size_t t = 0; t < seen.size(); ++t) {
                // The index is captured by value because the loop changes t while the threads run.
                threads.emplace_back([&, t] {
                    seen[t] = &set.polygons()[0].derived();
                    winding[t] = set.winding_number(0.5, 0.5);
                });
            }
        }
        for (size_t t = 1; t < seen.size(); ++t) {
            // Equal addresses show that all readers got one shared object. Winding numbers are
            // compared with each other because the right value varies: the circle covers (0.5,
            // 0.5) only in rounds 0 and 1.
            EXPECT_EQ(seen[t], seen[0]);
            EXPECT_EQ(winding[t], winding[0]);
        }
    }
}

}  // namespace
}  // namespace lib_polygon::polygon_test
