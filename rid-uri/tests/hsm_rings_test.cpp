/*
 * Pins down the geometry that ring-by-ring clearing is built from: polygons become point rings,
 * rings are resampled to even spacing, narrow dead ends are trimmed from a region, and one ring is
 * joined to the next by a spiral. Rings are plain point lists whose closing edge is implied, so
 * the first point is not repeated at the end. The spiral tests feed generated circles in and check
 * path size, both ends and steady growth. Most exact comparisons are made on points that should be
 * copied rather than computed.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "lib_polygon/boolean.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/ring_sampling.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/spiral_transition.hpp"

namespace rid_uri::operation::pocket::clearing::hsm::hsm_rings_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

constexpr double kPi = std::numbers::pi;

Polygon rect(double x0, double y0, double x1, double y1) {
    // The corners run counter-clockwise, and the result is dereferenced unchecked, so callers must
    // pass x0 < x1 and y0 < y1.
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

std::vector<Vec2> circle_ring(Vec2 c, double r, int n) {
    std::vector<Vec2> out;
    for (int i = 0; i < n; ++i) {
        // Dividing by n rather than n - 1 leaves out the repeat of the start. The first point lies
        // on +X and the angle grows counter-clockwise, which the angle check on the loop-to-loop
        // spiral relies on.
        const double a = 2 * kPi * i / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

TEST(RingSampling, ArcEdgesAreFlattenedToTheSagitta) {
    // Two half arcs of radius 10: 50 steps each, 100 ring points.
    auto circle = Polygon::with_arcs(
        {{10, 0}, {-10, 0}}, {EdgeArc::active({0, 0}, false), EdgeArc::active({0, 0}, false)});
    ASSERT_TRUE(circle);
    const auto ring = polygon_ring_points(*circle);
    // Each step turns 180 / 50 = 3.6 degrees, so a chord of this circle strays 10 * (1 - cos
    // 1.8°), about 0.005, from the arc. Shared end points are counted once, otherwise the size
    // would be 102.
    ASSERT_EQ(ring.size(), 100u);
    EXPECT_EQ(ring[0], (Vec2{10, 0}));
    EXPECT_EQ(ring[50], (Vec2{-10, 0}));
    for (const Vec2 p : ring) {
        EXPECT_NEAR(std::hypot(p.x, p.y), 10, 1e-9);
    }
    EXPECT_EQ(polygon_ring_points(rect(0, 0, 1, 1)).size(), 4u);
}

TEST(RingSampling, ResamplingRingsAndPolylines) {
    const std::vector<Vec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto closed = resample_polyline(square, true, 0.2);
    // The perimeter is 40, so a 0.2 spacing gives 200 steps. The closing edge is sampled too, and
    // the last point stops one step short of the start, at (0, 0.2).
    ASSERT_EQ(closed.size(), 200u);
    EXPECT_EQ(closed.front(), (Vec2{0, 0}));
    EXPECT_NEAR(closed.back().x, 0, 1e-12);
    EXPECT_NEAR(closed.back().y, 0.2, 1e-12);
    const auto open = resample_polyline(square, false, 0.2);
    // Left open, the length is 30: 150 steps, plus one for the far end, which must be hit exactly.
    ASSERT_EQ(open.size(), 151u);
    EXPECT_EQ(open.back(), (Vec2{0, 10}));
    // A spacing that does not divide the length is shortened, never lengthened.
    const auto uneven = resample_polyline(std::vector<Vec2>{{0, 0}, {1, 0}}, false, 0.3);
    // 1 / 0.3 = 3.33 rounds up to 4 steps of 0.25, hence 5 points.
    ASSERT_EQ(uneven.size(), 5u);
    EXPECT_NEAR(uneven[1].x, 0.25, 1e-12);

    EXPECT_TRUE(resample_polyline({}, true, 0.2).empty());
    EXPECT_EQ(resample_polyline(std::vector<Vec2>{{3, 4}}, false, 0.2),
              (std::vector<Vec2>{{3, 4}}));
    // Points 1e-7 apart collapse into one, so a ring with almost no length does not yield
    // duplicates.
    EXPECT_EQ(resample_polyline(std::vector<Vec2>{{3, 4}, {3, 4.0000001}}, true, 0.2),
              (std::vector<Vec2>{{3, 4}}));
}

TEST(RingSampling, OpeningKeepsOnlyBridgingNecks) {
    const lib_polygon::OffsetOptions options;
    // Two squares joined by a 0.4 wide corridor, stepover 2 (necks under 1 go).
    const PolygonSet dumbbell({rect(0, 0, 10, 10), rect(10, 4.8, 20, 5.2), rect(20, 0, 30, 10)});
    // The union with nothing merges the touching rectangles into one outline; without it the
    // corridor would be a separate piece and not a neck.
    auto united = lib_polygon::polygon_union(dumbbell.polygons(), std::vector<Polygon>{});
    auto opened = open_region_keeping_bridges(united, 2.0, options);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->islands().size(), 1u);
    EXPECT_TRUE(opened->winding_number(15, 5) != 0);

    // The same corridor ending in a dead end is removed.
    auto spur = lib_polygon::polygon_union(
        std::vector<Polygon>{rect(0, 0, 10, 10), rect(10, 4.8, 20, 5.2)}, std::vector<Polygon>{});
    auto trimmed = open_region_keeping_bridges(spur, 2.0, options);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->islands().size(), 1u);
    // The point probed is the same as for the dumbbell, so the differing result comes from what
    // the corridor leads to, not from its width.
    EXPECT_EQ(trimmed->winding_number(15, 5), 0);
    EXPECT_NE(trimmed->winding_number(5, 5), 0);

    auto empty = open_region_keeping_bridges(PolygonSet{}, 2.0, options);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(SpiralTransition, RestartAtTheNearestPoint) {
    const std::vector<Vec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The nearest point is inside the bottom edge, so (5, 0) is inserted as the new start and the
    // old start (0, 0) moves to the end: five points from four.
    EXPECT_EQ(restart_loop_near(square, {5, -1}),
              (std::vector<Vec2>{{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    // Exactly on a vertex: that vertex once, at the start.
    EXPECT_EQ(restart_loop_near(square, {10, 10}),
              (std::vector<Vec2>{{10, 10}, {0, 10}, {0, 0}, {10, 0}}));
    EXPECT_EQ(restart_loop_near(std::vector<Vec2>{{2, 2}}, {5, 5}), (std::vector<Vec2>{{2, 2}}));
    EXPECT_TRUE(restart_loop_near({}, {0, 0}).empty());
}

TEST(SpiralTransition, EntryFromAPointSpiralsOut) {
    const auto ring = circle_ring({1, 2}, 5, 160);
    const auto t = spiral_transition(SpiralStart::point({1, 2}), ring);
    ASSERT_EQ(t.path.size(), 159u);  // 158 steps plus R[0]
    EXPECT_EQ(t.path.front(), (Vec2{1, 2}));
    EXPECT_EQ(t.path.back(), t.ring.front());
    // Starting below zero lets the first point, at radius 0, pass.
    double last = -1;
    for (const Vec2 p : t.path) {
        const double r = std::hypot(p.x - 1, p.y - 2);
        EXPECT_GE(r, last - 1e-9);
        last = r;
    }
    // A ring of one point: the entry point, then that point.
    const auto dot = spiral_transition(SpiralStart::point({0, 0}), std::vector<Vec2>{{3, 3}});
    EXPECT_EQ(dot.path, (std::vector<Vec2>{{0, 0}, {3, 3}}));
}

TEST(SpiralTransition, LoopToLoopGrowsMonotonically) {
    const auto inner = circle_ring({0, 0}, 10, 314);
    const auto outer = circle_ring({0, 0}, 12, 377);
    const auto t = spiral_transition(SpiralStart::loop(inner), outer);
    // There is one path point for each point of the old loop, and then the start of the new ring.
    ASSERT_EQ(t.path.size(), inner.size() + 1);
    EXPECT_EQ(t.path.front(), inner.front());
    EXPECT_EQ(t.path.back(), t.ring.front());
    double last_r = 0;
    double last_angle = -1;
    // The last point is left out because it is back near angle 0, which would break the rising
    // angle.
    for (size_t i = 0; i + 1 < t.path.size(); ++i) {
        const Vec2 p = t.path[i];
        const double r = std::hypot(p.x, p.y);
        double angle = std::atan2(p.y, p.x);
        // atan2 gives negative angles for the lower half, so these are shifted into 0 to 2 pi. The
        // small tolerance keeps rounding noise at the start from turning into a full turn.
        if (angle < -1e-9) {
            angle += 2 * kPi;
        }
        EXPECT_GE(r, last_r - 1e-9);
        EXPECT_GE(angle, last_angle - 1e-9);
        last_r = r;
        last_angle = angle;
    }
    // The point before the last must already be almost on the new ring, so that the final step
    // does not jump outwards.
    EXPECT_NEAR(std::hypot(t.path[t.path.size() - 2].x, t.path[t.path.size() - 2].y), 12, 0.05);

    // Degenerate starts: one point, then no points.
    const auto one = spiral_transition(SpiralStart::loop({{20, 0}}), outer);
    EXPECT_EQ(one.path, (std::vector<Vec2>{{20, 0}, one.ring.front()}));
    const auto none = spiral_transition(SpiralStart::loop({}), outer);
    // With no old loop to leave from, the path is just the ring's start and is never empty here.
    EXPECT_EQ(none.path, (std::vector<Vec2>{none.ring.front()}));
    // A new ring of one point: every path point is that point.
    const auto onto_point = spiral_transition(SpiralStart::loop(inner), std::vector<Vec2>{{1, 1}});
    ASSERT_EQ(onto_point.path.size(), inner.size() + 1);
    for (const Vec2 p : onto_point.path) {
        EXPECT_EQ(p, (Vec2{1, 1}));
    }
}

}  // namespace
}  // namespace rid_uri::operation::pocket::clearing::hsm::hsm_rings_test
