/*
 * Checks the order in which cuts are made, starting from a given XY point. order_paths takes the
 * cuts, that point, the keep-out obstacles and a snap distance for split points; it may return
 * more cuts than it was given, because an open cut can be split in two. optimize_path_order is
 * also tested directly, for the tour alone. Cuts are recognised in the output by comparing their
 * runs with those of the input.
 */
#include "rid_uri/path/path_orderer.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace rid_uri::path::path_orderer_test {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;

// Builds a square loop centred on (x, y) with sides of 2 * half. The result of from_vertices is
// unwrapped without a check, here and in the helpers below, so the points must form a valid cut.
CuttingPath loop_around(double x, double y, double half = 1.0) {
    const Point3D v[] = {{x - half, y - half, -1},
                         {x + half, y - half, -1},
                         {x + half, y + half, -1},
                         {x - half, y + half, -1}};
    return *CuttingLoop::from_vertices(v, std::nullopt);
}

CuttingPath loop_through(std::vector<Point3D> vertices) {
    return *CuttingLoop::from_vertices(vertices, std::nullopt);
}

CuttingPath line_through(std::vector<Point3D> points) {
    return *CuttingLine::create(*CuttingLine::from_vertices(points, std::nullopt, std::nullopt));
}

// The corners run counterclockwise as long as x0 < x1 and y0 < y1. Among the heights only z_top
// varies between tests.
KeepOutObstacle obstacle(double x0, double y0, double x1, double y1, double z_top) {
    return KeepOutObstacle{"clamp",
                           PolygonSet({*Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})}),
                           lib_base::Uuid::new_v4(), -20.0, z_top};
}

TEST(OrderPaths, OneCutComesBackUnchanged) {
    const std::vector<CuttingPath> one = {line_through({{0, 0, 0}, {100, 0, 0}})};
    // The start lies over the middle of the line, where an open cut would be split if there were a
    // second cut to order. A single cut is left whole.
    auto r = order_paths(one, {50, 10}, {}, 0.0);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].run(), one[0].run());
}

TEST(OrderPaths, ThreeLoopsFollowTheTour) {
    const std::vector<CuttingPath> loops = {loop_around(30, 0), loop_around(10, 0),
                                            loop_around(20, 0)};
    auto r = order_paths(loops, {0, 0}, {}, 0.0);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].run(), loops[1].run());
    EXPECT_EQ((*r)[1].run(), loops[2].run());
    EXPECT_EQ((*r)[2].run(), loops[0].run());
}

TEST(OrderPaths, TheTourIsShortenedByReversals) {
    // Nearest neighbour goes to 1, back to -1.5 and out to 4 (9 mm); the
    // reversal of the first two gives 1.5 + 2.5 + 3 = 7 mm.
    const std::vector<CuttingPath> loops = {loop_around(1, 0, 0.5), loop_around(-1.5, 0, 0.5),
                                            loop_around(4, 0, 0.5)};
    // By loop centres, going to the nearest first costs 1 + 2.5 + 5.5 = 9. The way back to the
    // start is not counted, so ending far out at 4 costs nothing extra.
    const auto tour = optimize_path_order(loops, {0, 0}, {});
    ASSERT_EQ(tour.size(), 3u);
    EXPECT_EQ(tour[0].run(), loops[1].run());
    EXPECT_EQ(tour[1].run(), loops[0].run());
    EXPECT_EQ(tour[2].run(), loops[2].run());
}

TEST(OrderPaths, TwoLoopsGoByTheirNearestVertex) {
    // The long triangle's vertex is nearest though its centroid is far.
    const std::vector<CuttingPath> loops = {loop_around(10, 0, 2),
                                            loop_through({{2, 0, 0}, {100, 0, 0}, {100, 50, 0}})};
    // The triangle's vertex (2, 0) is 2 mm from the start, while the square's nearest corners, (8,
    // 2) and (8, -2), are about 8.2 mm away. By centroids the square would win, with 10 mm against
    // roughly 69 mm.
    auto r = order_paths(loops, {0, 0}, {}, 0.0);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].run(), loops[1].run());
}

TEST(OrderPaths, KeepOutsAboveTheStockPenaliseLinksThatCrossThem) {
    const std::vector<CuttingPath> loops = {loop_through({{10, 0, 0}, {12, 0, 0}, {12, 2, 0}}),
                                            loop_through({{0, 18, 0}, {0, 20, 0}, {-2, 20, 0}})};
    // The obstacle spans x from 4 to 6 across the straight link from (0, 0) to (10, 0). The link
    // to (0, 18) does not touch it.
    const std::vector<KeepOutObstacle> tall = {obstacle(4, -1, 6, 1, 5)};
    auto r = order_paths(loops, {0, 0}, tall, 0.0);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].run(), loops[1].run());  // 10 + 10 against 18
    // Same footprint, but its top is only at 0, so the link is not penalised and the nearer loop
    // wins with 10 against 18.
    const std::vector<KeepOutObstacle> low = {obstacle(4, -1, 6, 1, 0)};
    r = order_paths(loops, {0, 0}, low, 0.0);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].run(), loops[0].run());
}

TEST(OrderPaths, OpenCutsSplitInTheirMiddle) {
    // A second cut is needed for the split to happen, and at this distance it comes last.
    const CuttingPath far = loop_around(1000, 1000);
    const CuttingPath line = line_through({{0, 0, -1}, {100, 0, -1}});
    auto r = order_paths(std::vector<CuttingPath>{line, far}, {50, 10}, {}, 0.0);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 3u);
    ASSERT_EQ((*r)[0].segments().size(), 1u);
    // The start point projects to x = 50, so the half running on from there is cut first and the
    // half leading up to it second. Both keep the direction of the original line.
    EXPECT_EQ((*r)[0].segments()[0], CutSegment::line({50, 0, -1}, {100, 0, -1}));
    EXPECT_EQ((*r)[0].compensation_side(), CuttingLine::kNoCompensation);
    EXPECT_EQ((*r)[1].segments()[0], CutSegment::line({0, 0, -1}, {50, 0, -1}));
    EXPECT_EQ((*r)[2].run(), far.run());

    // Near its start (the first eighth) the line is cut whole.
    r = order_paths(std::vector<CuttingPath>{line, far}, {5, 10}, {}, 0.0);
    // An eighth of 100 mm is 12.5 mm, and x = 5 lies within it.
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].run(), line.run());
}

TEST(OrderPaths, ASplitPointNearASegmentEndSnapsToIt) {
    const CuttingPath far = loop_around(1000, 1000);
    const CuttingPath line = line_through({{0, 0, -1}, {50, 0, -2}, {100, 0, -1}});
    // The projected point is 0.05 mm past the vertex at x = 50, within the snap distance of 0.1.
    // The split therefore falls on the vertex and both original segments survive unchanged,
    // heights included.
    auto r = order_paths(std::vector<CuttingPath>{line, far}, {50.05, 10}, {}, 0.1);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 3u);
    ASSERT_EQ((*r)[0].segments().size(), 1u);
    EXPECT_EQ((*r)[0].segments()[0], line.segments()[1]);
    EXPECT_EQ((*r)[1].segments()[0], line.segments()[0]);
    // Without snapping the same point splits the second segment.
    r = order_paths(std::vector<CuttingPath>{line, far}, {50.05, 10}, {}, 0.0);
    ASSERT_TRUE(r);
    EXPECT_NEAR((*r)[0].segments()[0].start.x, 50.05, 1e-9);
}

TEST(DistanceToStart, SquaredDistanceToTheFirstPoint) {
    // The root is not taken: 3 * 3 + 4 * 4 = 25, where the plain distance would be 5.
    EXPECT_EQ(distance_to_start(line_through({{3, 4, 0}, {9, 9, 0}}), 0, 0), 25.0);
}

}  // namespace
}  // namespace rid_uri::path::path_orderer_test
