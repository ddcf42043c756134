#include "rid_uri/part/simplify_paths.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/move_to_origin.hpp"

namespace rid_uri::part::simplify_paths_test {
namespace {

using path::BasePath;
using path::PathSegment;
using path::SegmentList;
using path::testing::expect_point_near;
using path::testing::path_of;
using path::testing::polyline;
using path::testing::pt;
constexpr double kPi = std::numbers::pi;

PathSegment arc(double cx, double cy, double r, double a0, double sweep) {
    const Point3D c = pt(cx, cy);
    const Point3D s = pt(cx + r * std::cos(a0), cy + r * std::sin(a0));
    const Point3D e = pt(cx + r * std::cos(a0 + sweep), cy + r * std::sin(a0 + sweep));
    return PathSegment::arc_from_end_points(s, e, c, sweep < 0);
}

// The arc of radius r starting at `start` at angle a0 about its centre.
PathSegment arc_at(const Point3D& start, double r, double a0, double sweep) {
    return arc(start.x - r * std::cos(a0), start.y - r * std::sin(a0), r, a0, sweep);
}

SegmentList simplified(const SegmentList& segments, bool closed) {
    auto out = simplify_segments(segments, closed);
    EXPECT_TRUE(out.has_value());
    return out.value_or(SegmentList{});
}

TEST(SimplifyPaths, FiveLineRectangleMergesAcrossTheSeam) {
    const SegmentList five =
        polyline({pt(5, 0), pt(10, 0), pt(10, 10), pt(0, 10), pt(0, 0)}, /*closed=*/true);
    const SegmentList out = simplified(five, true);
    ASSERT_EQ(out.size(), 4u);
    // The path now starts where the last line began.
    expect_point_near(out.front().start, pt(0, 0));
    expect_point_near(out.front().end, pt(10, 0));
    expect_point_near(out.back().end, pt(0, 0));
}

TEST(SimplifyPaths, ArcRunsMergeOnlyOnOneCircleAndTurn) {
    const SegmentList two45 = {arc(0, 0, 10, 0, -kPi / 4), arc(0, 0, 10, -kPi / 4, -kPi / 4)};
    // Two arcs are never refitted on their own; three lines around make room.
    SegmentList with_lines = {PathSegment::line(pt(-20, 10), pt(-10, 10)),
                              PathSegment::line(pt(-10, 10), pt(10, 0))};
    with_lines.insert(with_lines.end(), two45.begin(), two45.end());
    const SegmentList out = simplified(with_lines, false);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[2].is_arc());
    EXPECT_NEAR(out[2].sweep, -kPi / 2, 1e-9);
    EXPECT_NEAR(out[2].radius, 10, 1e-9);
    expect_point_near(out[2].end, pt(0, -10), 1e-9);

    const SegmentList lead = {PathSegment::line(pt(-20, 10), pt(-10, 10)),
                              PathSegment::line(pt(-10, 10), pt(10, 0))};
    struct Case {
        const char* name;
        SegmentList arcs;
    };
    const Case kept[] = {
        {"200 degrees",
         {arc(0, 0, 10, 0, -kPi * 100 / 180), arc(0, 0, 10, -kPi * 100 / 180, -kPi * 100 / 180)}},
        {"radius 10 then 25",
         {arc(0, 0, 10, 0, -kPi / 4),
          arc_at(arc(0, 0, 10, 0, -kPi / 4).end, 25, -kPi / 4, -kPi / 4)}},
        {"opposite turns", {arc(0, 0, 10, 0, -kPi / 4), arc(0, 0, 10, -kPi / 4, kPi / 4)}},
    };
    for (const Case& c : kept) {
        SegmentList in = lead;
        in.insert(in.end(), c.arcs.begin(), c.arcs.end());
        EXPECT_EQ(simplified(in, false).size(), 4u) << c.name;
    }
}

TEST(SimplifyPaths, ShortSegmentsGapsAndCollinearLines) {
    // Three lines along one direction become one; a turn back is not merged.
    EXPECT_EQ(simplified(polyline({pt(0, 0), pt(1, 0), pt(2, 0), pt(3, 0)}, false), false).size(),
              1u);
    EXPECT_EQ(simplified(polyline({pt(0, 0), pt(2, 0), pt(1, 0)}, false), false).size(), 2u);
    // A cross product of 0.1 keeps both lines.
    EXPECT_EQ(simplified(polyline({pt(0, 0), pt(100, 0), pt(200, 0.001)}, false), false).size(),
              2u);
    // A 1 mm gap is closed by moving the later start; 1e-5 stays.
    const SegmentList gap = {PathSegment::line(pt(0, 0), pt(10, 0)),
                             PathSegment::line(pt(10, 1), pt(10, 10))};
    const SegmentList closed_gap = simplified(gap, false);
    ASSERT_EQ(closed_gap.size(), 2u);
    expect_point_near(closed_gap[1].start, pt(10, 0));
    const SegmentList tiny = {PathSegment::line(pt(0, 0), pt(10, 0)),
                              PathSegment::line(pt(10, 0.00001), pt(10, 10))};
    expect_point_near(simplified(tiny, false)[1].start, pt(10, 0.00001));
    // Nothing longer than 1e-4 leaves nothing.
    EXPECT_TRUE(simplified(polyline({pt(0, 0), pt(0.00005, 0)}, false), false).empty());
    // A closed single arc with a gap becomes a full turn.
    const SegmentList one = {arc(0, 0, 5, 0, kPi)};
    const SegmentList full = simplified(one, true);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_NEAR(full[0].sweep, 2 * kPi, 1e-12);
}

TEST(SimplifyPaths, MapKeepsIdsAndDropsEmptyPaths) {
    PathMap map;
    BasePath keep = path_of(polyline({pt(0, 0), pt(1, 0), pt(2, 0)}, false), false, "a");
    BasePath gone = path_of(polyline({pt(0, 0), pt(0, 0)}, false), false, "b");
    map.emplace(keep.id(), std::make_shared<BasePath>(keep));
    map.emplace(gone.id(), std::make_shared<BasePath>(gone));
    const auto out = simplify_paths(map);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ(out->begin()->first, keep.id());
    EXPECT_EQ(out->begin()->second->name(), std::optional<std::string>("a"));
    EXPECT_EQ(out->begin()->second->segments()->size(), 1u);

    auto first = BasePart::from_paths("p", map);
    auto second = BasePart::from_paths("p", map);
    ASSERT_TRUE(first && second);
    EXPECT_NE((*first)->id(), (*second)->id());
    EXPECT_EQ((*first)->name(), "p");
    EXPECT_TRUE((*first)->path_groups().empty());
}

TEST(MovePathsToOrigin, ClockwiseHalfCircleUsesItsTrueExtent) {
    // Clockwise from (-10, 0) to (10, 0) about the origin passes (0, 10).
    const PathSegment half =
        PathSegment::arc_from_end_points(pt(-10, 0), pt(10, 0), pt(0, 0), true);
    const auto moved = path::move_paths_to_origin({path_of({half}, false, "h")});
    ASSERT_EQ(moved.size(), 1u);
    const PathSegment& s = moved[0].segment_span()[0];
    expect_point_near(s.start, pt(0, 0));
    expect_point_near(s.end, pt(20, 0));
    expect_point_near(s.center, pt(10, 0));
    EXPECT_NEAR(s.radius, 10, 1e-12);
    EXPECT_NEAR(s.start_angle, kPi, 1e-12);
    EXPECT_NEAR(s.sweep, -kPi, 1e-12);
    EXPECT_EQ(moved[0].name(), std::optional<std::string>("h"));
}

TEST(MovePathsToOrigin, NearOriginIsLeftAloneAndZIsDroppedOtherwise) {
    const BasePath near =
        path_of({PathSegment::line(pt(0.0000000005, -0.0000000005, 3), pt(5, 5, 3))}, false);
    const auto same = path::move_paths_to_origin({near});
    EXPECT_EQ(same[0].segment_span()[0], near.segment_span()[0]);

    const BasePath far = path_of({PathSegment::line(pt(2, 3, 7), pt(5, 5, 7))}, false);
    const auto moved = path::move_paths_to_origin({far});
    expect_point_near(moved[0].segment_span()[0].start, pt(0, 0, 0));
    expect_point_near(moved[0].segment_span()[0].end, pt(3, 2, 0));
    EXPECT_EQ(moved[0].id(), far.id());
    // A degenerate arc counts with its ends and is still moved.
    PathSegment zero = PathSegment::line(pt(4, 4), pt(6, 4));
    zero.kind = path::SegmentKind::Arc;
    zero.center = pt(5, 4);
    zero.radius = 0;
    zero.sweep = kPi;
    const auto z = path::move_paths_to_origin({path_of({zero}, false)});
    EXPECT_NEAR(z[0].segment_span()[0].radius, 1, 1e-12);
    expect_point_near(z[0].segment_span()[0].center, pt(1, 0));
}

TEST(PathSegmentMovedEnd, LinesKeepZAndArcsKeepTheirCentre) {
    const PathSegment line = PathSegment::line(pt(0, 0, 1), pt(5, 0, 1));
    const PathSegment moved = line.with_moved_end(pt(7, 1, 2), true);
    expect_point_near(moved.start, pt(0, 0, 1));
    expect_point_near(moved.end, pt(7, 1, 2));
    const PathSegment half = arc(0, 0, 5, 0, kPi);
    const PathSegment full = half.with_moved_end(half.start, true);
    EXPECT_NEAR(full.sweep, 2 * kPi, 1e-12);
    expect_point_near(full.center, pt(0, 0));
}

}  // namespace
}  // namespace rid_uri::part::simplify_paths_test
