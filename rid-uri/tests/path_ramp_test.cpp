/*
 * Tests ramps, made by taking the stretch of a path between two distances along it and replacing
 * its heights with an even descent from a start z to an end z. Distances count from the path's
 * start, and on a closed path the ramp may cross that start and takes the shorter way round. The
 * last two tests cover the check of how far a path gets from its start and the lookup of the
 * lowest start height of a closed cut.
 */
#include "rid_uri/path/path_ramp.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "path_test_support.hpp"

namespace rid_uri::path::path_ramp_test {
namespace {

using namespace testing;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
constexpr double kPi = std::numbers::pi;

TEST(PathRamp, StraightOpenPathNeverDescendsBelowThePath) {
    const BasePath path = path_of({PathSegment::line(pt(0, 0, -3), pt(10, 0, -3))}, false);
    auto ramp = ramp_along_path(path, 0, 10, 2, -3);
    ASSERT_TRUE(ramp);
    ASSERT_EQ(ramp->size(), 1u);
    EXPECT_EQ((*ramp)[0], PathSegment::line(pt(0, 0, 2), pt(10, 0, -3)));
    // The descent asked for goes to -5 but the path lies at -3, so the end is held at -3 and the
    // ramp does not cut below the path.
    auto deeper = ramp_along_path(path, 0, 10, 2, -5);
    EXPECT_EQ((*deeper)[0].end, pt(10, 0, -3));
    // Backwards on an open path.
    auto back = ramp_along_path(path, 8, 2, 0, -1);
    // From 8 to 2 the piece is turned round, and the height still falls in the direction of
    // travel, from 0 to -1. The path at -3 lies below both ends, so nothing is held back.
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].start, pt(8, 0, 0));
    EXPECT_EQ((*back)[0].end, pt(2, 0, -1));
}

// The counter-clockwise square of side 10 from (0,0), deep below the ramps.
BasePath deep_square() {
    // The perimeter is 40 with corners at distances 0, 10, 20 and 30. Distance 35 is therefore the
    // point (0, 5) and distance 25 the point (5, 10).
    return path_of(polyline({pt(0, 0, -9), pt(10, 0, -9), pt(10, 10, -9), pt(0, 10, -9)}, true),
                   true);
}

TEST(PathRamp, ClosedPathTakesTheShorterWay) {
    const BasePath path = deep_square();
    // 35 to 5: 10 forward against 30 backward.
    auto forward = ramp_along_path(path, 35, 5, 0, -2);
    ASSERT_TRUE(forward);
    ASSERT_EQ(forward->size(), 2u);
    // The ramp is split at the corner it crosses. There 5 of its 10 are done, so the height is
    // half way from 0 to -2, that is -1.
    EXPECT_EQ((*forward)[0], PathSegment::line(pt(0, 5, 0), pt(0, 0, -1)));
    EXPECT_EQ((*forward)[1], PathSegment::line(pt(0, 0, -1), pt(5, 0, -2)));
    // 5 to 35: 10 backward against 30 forward.
    auto backward = ramp_along_path(path, 5, 35, 0, -2);
    ASSERT_TRUE(backward);
    ASSERT_EQ(backward->size(), 2u);
    EXPECT_EQ((*backward)[0], PathSegment::line(pt(5, 0, 0), pt(0, 0, -1)));
    EXPECT_EQ((*backward)[1], PathSegment::line(pt(0, 0, -1), pt(0, 5, -2)));
    // Equal both ways: forward.
    auto tie = ramp_along_path(path, 5, 25, 0, -2);
    ASSERT_TRUE(tie);
    ASSERT_EQ(tie->size(), 3u);
    // Both ways are 20 long. The first corner comes after 5 of them, a quarter of the descent of
    // 2, hence -0.5; the piece in the middle is a whole side.
    EXPECT_EQ((*tie)[0].end, pt(10, 0, -0.5));
    EXPECT_EQ((*tie)[2].end, pt(5, 10, -2));
}

TEST(PathRamp, ArcsStayArcsAndTurnAboutBackwards) {
    // Counter-clockwise circle of radius 10 in two halves.
    const BasePath circle = path_of(
        {PathSegment::arc_from_end_points(pt(10, 0, -9), pt(-10, 0, -9), pt(0, 0, 4), false),
         PathSegment::arc_from_end_points(pt(-10, 0, -9), pt(10, 0, -9), pt(0, 0, 4), false)},
        true);
    // A quarter of the circumference, 20 pi, so the ramp ends exactly at (0, 10).
    const double quarter = 5 * kPi;
    auto forward = ramp_along_path(circle, 0, quarter, 1, -1);
    ASSERT_TRUE(forward);
    ASSERT_EQ(forward->size(), 1u);
    EXPECT_TRUE((*forward)[0].is_arc());
    // Only the end points take the heights of the ramp; the centre keeps its own z of 4.
    EXPECT_EQ((*forward)[0].center, pt(0, 0, 4));
    EXPECT_NEAR((*forward)[0].sweep, kPi / 2, 1e-9);
    expect_point_near((*forward)[0].end, pt(0, 10, -1));

    auto backward = ramp_along_path(circle, quarter, 0, 1, -1);
    ASSERT_TRUE(backward);
    ASSERT_EQ(backward->size(), 1u);
    // Going backwards reverses the sign of the sweep, so the arc now runs clockwise.
    EXPECT_NEAR((*backward)[0].sweep, -kPi / 2, 1e-9);
    expect_point_near((*backward)[0].start, pt(0, 10, 1));
    expect_point_near((*backward)[0].end, pt(10, 0, -1));

    // Across the seam of the halves, backwards: clockwise pieces of both.
    auto across = ramp_along_path(circle, 2 * quarter + 1, 2 * quarter - 1, 0, -1);
    ASSERT_TRUE(across);
    ASSERT_EQ(across->size(), 2u);
    for (const PathSegment& s : *across) {
        EXPECT_TRUE(s.clockwise());
    }
}

TEST(PathRamp, EmptyCasesAndErrors) {
    EXPECT_TRUE(ramp_along_path(square(), 3, 3, 0, -1)->empty());
    EXPECT_EQ(ramp_along_path(path_of({}, true), 0, 3, 0, -1).error().message(),
              "Path cannot be empty");
    // Equal distances give an empty ramp even on an empty path; the empty path is an error only
    // when there is a stretch to cover.
    EXPECT_TRUE(ramp_along_path(path_of({}, true), 3, 3, 0, -1)->empty());
}

TEST(PathRamp, StartWithinRadius) {
    // Equal end points make the arc a whole turn. Its farthest point is only 2 away from the
    // start, whatever length is sampled.
    const BasePath circle =
        path_of({PathSegment::arc_from_end_points(pt(1, 0), pt(1, 0), pt(0, 0), false)}, true);
    // Samples along 6 mm of a 2 pi circle: never 3 mm from the start.
    EXPECT_TRUE(path_start_within_radius(circle, 3, 0));
    // Along 1 mm the last sample lies about 0.959 mm away.
    EXPECT_FALSE(path_start_within_radius(circle, 0.5, 0));
    // When the second argument is not a number the third decides: 3 gives the same answer as
    // above, and if that is not a number either the answer is false.
    EXPECT_TRUE(path_start_within_radius(circle, std::nan(""), 3));
    EXPECT_FALSE(path_start_within_radius(circle, std::nan(""), std::nan("")));
    EXPECT_FALSE(path_start_within_radius(path_of({}, true), 3, 3));
    EXPECT_FALSE(path_start_within_radius(square(), 0, 0));
}

TEST(PathRamp, LowestStartOfAClosedCut) {
    auto loop = CuttingLoop::create({CutSegment::line(pt(0, 0, -1), pt(1, 0, -3)),
                                     CutSegment::line(pt(1, 0, std::nan("")), pt(0, 0, -1)),
                                     CutSegment::line(pt(0, 0, -2), pt(0, 0, -1))});
    ASSERT_TRUE(loop);
    // The starts are -1, not a number and -2, so the lowest is -2. The -3 does not count because
    // it is the end of a segment, and the start that is not a number is passed over.
    EXPECT_EQ(cut_lowest_start_z(*loop, 5), -2.0);
    auto nan_loop = CuttingLoop::create({CutSegment::line(pt(0, 0, std::nan("")), pt(1, 0))});
    // With no usable start the result is not a number, and not the 5 passed in. It needs isnan,
    // since such a value is not equal even to itself.
    EXPECT_TRUE(std::isnan(cut_lowest_start_z(*nan_loop, 5)));
    auto line = CuttingLine::create({CutSegment::line(pt(0, 0, -9), pt(1, 0, -9))});
    // An open line gives back the value passed in, although its own start lies at -9.
    EXPECT_EQ(cut_lowest_start_z(*line, 5), 5.0);
}

}  // namespace
}  // namespace rid_uri::path::path_ramp_test
