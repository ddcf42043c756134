/*
 * Checks the conversion between distances, fractions, XY points and positions on a path, where a
 * position holds a segment index, a parameter t within that segment and the distance from the
 * start. The same logic is reached through members of BasePath and through free functions that
 * take the segments directly. Much of it concerns the ends: a closed path wraps to its start, an
 * open one stops at its end. Zero lengths, ties and empty paths have fixed answers as well.
 */
#include "rid_uri/path/path_position.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "path_test_support.hpp"

namespace rid_uri::path::path_position_test {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;

// distance_in is what the test asks for, and distance is what the position reports after wrapping
// or clamping. For 45 on the closed square these are 45 and 5.
struct Expected {
    double distance_in;
    std::size_t segment;
    double t;
    double distance;
};

TEST(PathPosition, AtDistanceOnTheSquare) {
    // The square is 40 long with 10 per side. So 85 wraps twice, 85 - 80 = 5, halfway along
    // segment 0, and 25 is 5 mm into segment 2.
    const Expected closed_cases[] = {
        {45, 0, 0.5, 5},   // wraps
        {40, 0, 0.0, 0},   // the full length lands at the start
        {-3, 0, 0.0, 0},   // negative distances clamp, never wrap
        {10, 0, 1.0, 10},  // a boundary belongs to the segment that ends there
        {25, 2, 0.5, 25}, {85, 0, 0.5, 5},
    };
    const BasePath closed = square(true);
    for (const Expected& e : closed_cases) {
        auto p = closed.position_at_distance(e.distance_in);
        ASSERT_TRUE(p) << e.distance_in;
        EXPECT_EQ(*p, (PathPosition{e.segment, e.t, e.distance})) << e.distance_in;
    }
    // The open path never wraps: 45 is cut back to 40, the end of the last segment.
    const Expected open_cases[] = {
        {45, 3, 1.0, 40},
        {40, 3, 1.0, 40},
        {0, 0, 0.0, 0},
    };
    const BasePath open = square(false);
    for (const Expected& e : open_cases) {
        auto p = open.position_at_distance(e.distance_in);
        ASSERT_TRUE(p) << e.distance_in;
        EXPECT_EQ(*p, (PathPosition{e.segment, e.t, e.distance})) << e.distance_in;
    }
    // A fraction is scaled by the total length and follows the same rules, so 1.0 means 40 and
    // wraps on the closed path.
    EXPECT_EQ(*closed.position_at_fraction(1.0), (PathPosition{0, 0.0, 0}));
    EXPECT_EQ(*open.position_at_fraction(1.0), (PathPosition{3, 1.0, 40}));
    // 0.25 * 40 = 10 falls on a corner, which is reported as the end of segment 0 and not as the
    // start of segment 1.
    EXPECT_EQ(*open.position_at_fraction(0.25), (PathPosition{0, 1.0, 10}));
}

TEST(PathPosition, ZeroLengthPathsStayAtTheStart) {
    // With a total length of 0, both wrapping and computing t would divide by zero. Whatever the
    // distance, the answer is the start.
    const SegmentList dots = polyline({pt(1, 1), pt(1, 1), pt(1, 1)}, false);
    for (bool closed : {false, true}) {
        for (double d : {0.0, 3.0, -1.0}) {
            auto p = position_at_distance(dots, closed, d);
            ASSERT_TRUE(p) << closed << " " << d;
            EXPECT_EQ(*p, (PathPosition{0, 0.0, 0.0}));
        }
    }
}

TEST(PathPosition, Errors) {
    EXPECT_EQ(position_at_distance({}, false, 1).error().message(), "Path cannot be empty");
    // NaN fails every ordered comparison, so clamping would not catch it and it has to be rejected
    // explicitly.
    const CamError nan_error =
        position_at_distance(square().segment_span(), true, std::nan("")).error();
    EXPECT_EQ(nan_error.kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(nan_error.message(), "Segment parameter must be between 0 and 1");

    EXPECT_EQ(point_on_path({}, {}).error().message(), "Path cannot be null or empty");
    const SegmentList three = polyline({pt(0, 0), pt(1, 0), pt(2, 0), pt(3, 0)}, false);
    // The list has segments 0 to 2. The index is checked before any segment is read.
    EXPECT_EQ(point_on_path({7, 0.5, 0}, three).error().message(),
              "Segment index 7 is out of bounds for path with 3 segments");
    EXPECT_EQ(closest_point_on_path({}, 0, 0).error().message(),
              "Path and point cannot be null/empty");
}

TEST(PathPosition, PointOnPath) {
    const BasePath path = square();
    expect_point_near(*path.point_at({1, 0.25, 12.5}), pt(10, 2.5));
    expect_point_near(*path.point_at({3, 1.0, 40}), pt(0, 0));
}

TEST(PathPosition, ClosestPointOnLinesAndArcs) {
    const BasePath path = square();
    // The nearest point is (10, 5), halfway up segment 1, which gives the distance 10 + 5 = 15.
    auto p = path.closest_position(12, 5);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (PathPosition{1, 0.5, 15}));
    // Equally near two segments: the first wins.
    EXPECT_EQ(path.closest_position(-1, -1)->segment_index, 0u);
    // The nearest point is the corner (10, 10), shared by segments 1 and 2, and the lower index is
    // reported.
    EXPECT_EQ(path.closest_position(11, 11)->segment_index, 1u);

    // A quarter turn from 0 to 90 degrees. Points whose angle lies outside it go to the nearer
    // end: (-1, 1.5) lies at about 124 degrees, some 34 past the end.
    const SegmentList quarter{
        PathSegment::arc_from_end_points(pt(1, 0), pt(0, 1), pt(0, 0), false)};
    // At the centre atan2 gives 0: the start.
    EXPECT_EQ(*closest_point_on_path(quarter, 0, 0), (PathPosition{0, 0.0, 0.0}));
    // Just before the start by angle: the start, not the far end.
    EXPECT_EQ(closest_point_on_path(quarter, std::cos(-0.1) * 2, std::sin(-0.1) * 2)->t, 0.0);
    // Past the end by a little: the end.
    EXPECT_EQ(closest_point_on_path(quarter, -1, 1.5)->t, 1.0);
    auto mid = closest_point_on_path(quarter, 3, 3);
    // (3, 3) lies at 45 degrees, halfway through the turn. Its distance from the centre does not
    // matter, and the arc length up to there is 1 * pi / 4.
    EXPECT_NEAR(mid->t, 0.5, 1e-12);
    EXPECT_NEAR(mid->distance, kPi / 4, 1e-12);

    const SegmentList clockwise{
        PathSegment::arc_from_end_points(pt(0, 1), pt(1, 0), pt(0, 0), true)};
    // Here the angle falls from 90 to 0 degrees, so progress has to be measured against a negative
    // sweep.
    EXPECT_NEAR(closest_point_on_path(clockwise, 1, 1)->t, 0.5, 1e-12);
    // A vertical step (same XY, other Z) is nearest at its start.
    const SegmentList step{PathSegment::line(pt(2, 2, 0), pt(2, 2, -5))};
    // In XY this segment has length 0, so projecting onto it would divide by zero.
    EXPECT_EQ(*closest_point_on_path(step, 0, 0), (PathPosition{0, 0.0, 0.0}));
}

TEST(PathPosition, EvenlySpaced) {
    const SegmentList line{PathSegment::line(pt(0, 0), pt(9, 0))};
    // On an open path both ends are included, so 4 positions leave 3 gaps of 9 / 3 = 3 mm.
    auto open = positions_along_segments(line, false, 4);
    ASSERT_TRUE(open);
    ASSERT_EQ(open->size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ((*open)[k].distance, 3.0 * k);

    // On a closed path the end is the start and is not repeated, so the step is 40 / 4 = 10 mm and
    // the last position is at 30.
    auto closed = square().evenly_spaced_positions(4);
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ((*closed)[k].distance, 10.0 * k);

    // Asking for no positions succeeds even on an empty path, because the count is looked at
    // first.
    EXPECT_TRUE(positions_along_segments({}, true, 0)->empty());
    // A single position is the start. The open spacing rule would divide by 1 - 1 = 0 here.
    EXPECT_EQ(positions_along_segments(line, false, 1)->front(), (PathPosition{0, 0.0, 0.0}));
    EXPECT_EQ(positions_along_segments({}, true, 1).error().message(), "Path cannot be empty");
    EXPECT_EQ(positions_along_segments({}, false, 3).error().message(), "Path cannot be empty");
}

}  // namespace
}  // namespace rid_uri::path::path_position_test
