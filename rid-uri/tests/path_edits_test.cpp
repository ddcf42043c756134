/*
 * Checks how reordered_from turns a closed path so that it begins at a chosen position while
 * covering the same outline. Each test builds a small path with the shared helpers, passes a
 * position made of a segment index, a parameter t within that segment and a distance along the
 * path, and inspects the segments that come back. Between them the cases cover cuts inside a
 * segment and at its ends, a gap in the outline, arcs, very short segments and refused input.
 */
#include "rid_uri/path/path_edits.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "path_test_support.hpp"

namespace rid_uri::path::path_edits_test {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;

// The size assertion returns from this helper before the loop can index past the shorter list, but
// the calling test carries on after it. Only end points are compared, so an arc with the same ends
// would pass too.
void expect_lines(const BasePath& path, const std::vector<std::pair<Point3D, Point3D>>& ends) {
    ASSERT_EQ(path.segments()->size(), ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        expect_point_near((*path.segments())[i].start, ends[i].first);
        expect_point_near((*path.segments())[i].end, ends[i].second);
    }
}

TEST(PathReorder, SplitsTheSegmentHoldingThePosition) {
    const BasePath path = square().with_attributes({{"layer", "0"}});
    // Segment 1 runs from (10, 0) to (10, 10), so t = 0.5 is (10, 5), at distance 10 + 5 = 15. Its
    // second half leads the result and its first half ends it, which turns four segments into
    // five.
    auto out = path.reordered_from({1, 0.5, 15});
    ASSERT_TRUE(out);
    expect_lines(*out, {{pt(10, 5), pt(10, 10)},
                        {pt(10, 10), pt(0, 10)},
                        {pt(0, 10), pt(0, 0)},
                        {pt(0, 0), pt(10, 0)},
                        {pt(10, 0), pt(10, 5)}});
    EXPECT_EQ(out->name(), "square_reordered");
    // The result counts as a new path with its own id, while the attributes carry over.
    EXPECT_NE(out->id(), path.id());
    EXPECT_TRUE(out->closed());
    EXPECT_EQ(out->attributes()->at("layer"), "0");
}

TEST(PathReorder, AtSegmentEndsTheSegmentStaysWhole) {
    const BasePath path = square();
    auto at_start = path.reordered_from({1, 0.0, 10});
    ASSERT_TRUE(at_start);
    expect_lines(*at_start, {{pt(10, 0), pt(10, 10)},
                             {pt(10, 10), pt(0, 10)},
                             {pt(0, 10), pt(0, 0)},
                             {pt(0, 0), pt(10, 0)}});
    // The end of segment 1 is the start of segment 2, so the result begins with segment 2 and no
    // empty piece of segment 1 is left over.
    auto at_end = path.reordered_from({1, 1.0, 20});
    ASSERT_TRUE(at_end);
    expect_lines(*at_end, {{pt(10, 10), pt(0, 10)},
                           {pt(0, 10), pt(0, 0)},
                           {pt(0, 0), pt(10, 0)},
                           {pt(10, 0), pt(10, 10)}});
}

TEST(PathReorder, ClosesAGapWithALine) {
    // The last segment stops 1 mm short of the first segment's start.
    const BasePath path =
        path_of(polyline({pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10), pt(0, 1)}, false), true);
    auto out = path.reordered_from({0, 0.0, 0});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->segments()->size(), 5u);
    // Starting at segment 0 leaves the order alone, so the added line can only come from the gap.
    EXPECT_EQ((*out->segments())[4], PathSegment::line(pt(0, 1), pt(0, 0)));
    EXPECT_EQ(out->name(), "null_reordered");
}

TEST(PathReorder, ArcsKeepCentreAndTurn) {
    // A closed clockwise circle of two half arcs, split a quarter into the first.
    const BasePath path =
        path_of({PathSegment::arc_from_end_points(pt(5, 0, -1), pt(-5, 0, -1), pt(0, 0, -1), true),
                 PathSegment::arc_from_end_points(pt(-5, 0, -1), pt(5, 0, -1), pt(0, 0, -1), true)},
                true);
    // The radius is 5, so a half arc is 5 pi long and its middle lies at 5 pi / 2. Going clockwise
    // from (5, 0), that middle is (0, -5). The three sweeps still add up to one full turn of -2
    // pi.
    auto out = path.reordered_from({0, 0.5, 5 * kPi / 2});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->segments()->size(), 3u);
    const auto& s = *out->segments();
    expect_point_near(s[0].start, pt(0, -5, -1));
    EXPECT_NEAR(s[0].sweep, -kPi / 2, 1e-9);
    EXPECT_NEAR(s[1].sweep, -kPi, 1e-9);
    expect_point_near(s[2].end, pt(0, -5, -1));
    EXPECT_NEAR(s[2].sweep, -kPi / 2, 1e-9);
    for (const PathSegment& seg : s)
        EXPECT_EQ(seg.center, pt(0, 0, -1));
}

TEST(PathReorder, AFullCircleSplitAtItsStartIsCutOnce) {
    const BasePath circle = path_of(
        {PathSegment::arc_from_end_points(pt(3, 0), pt(3, 0), pt(0, 0), false)}, true, "hole");
    // Start and end of this arc coincide, so only the sweep tells it from an empty segment.
    auto out = circle.reordered_from({0, 0.0, 0});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->segments()->size(), 1u);
    EXPECT_EQ((*out->segments())[0], (*circle.segments())[0]);

    // A segment shorter than 2e-4 mm between two long ones.
    const BasePath tiny =
        path_of(polyline({pt(0, 0), pt(10, 0), pt(10, 0.0001), pt(0, 5)}, true), true);
    // Halving segment 1 would leave pieces of 0.00005 mm, so it stays whole and comes first.
    auto split = tiny.reordered_from({1, 0.5, 10.00005});
    ASSERT_TRUE(split);
    EXPECT_EQ(split->segments()->size(), 4u);
    EXPECT_EQ((*split->segments())[0], (*tiny.segments())[1]);
}

TEST(PathReorder, Errors) {
    EXPECT_EQ(square(false).reordered_from({0, 0, 0}).error().message(),
              "Can only reorder closed paths");
    // The square has segments 0 to 3, so 4 is the first index refused.
    EXPECT_EQ(square().reordered_from({4, 0, 0}).error().message(),
              "Segment index 4 is out of bounds for path with 4 segments");
    const BasePath empty = path_of({}, true, "e");
    // Index 0 is already out of range here, yet the path comes back unchanged: emptiness is
    // settled before the index is checked.
    auto same = empty.reordered_from({0, 0, 0});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->id(), empty.id());
    EXPECT_EQ(same->name(), "e");
    EXPECT_TRUE(same->segments()->empty());
}

}  // namespace
}  // namespace rid_uri::path::path_edits_test
