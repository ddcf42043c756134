#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "lib_medial_axis/input.hpp"

namespace lib_medial_axis::input_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

Polygon polygon(std::vector<Vec2> points) {
    return *Polygon::create(std::move(points));
}

TEST(MedialAxisInputTest, TriangleBoundary) {
    MedialAxisInput input;
    ASSERT_TRUE(medial_axis_builder(input, polygon({{0, 0}, {10, 0}, {0, 10}}), true));
    ASSERT_EQ(input.segments.size(), 3U);
    EXPECT_EQ(input.boundary, input.segments);
    EXPECT_EQ(input.segments[2], (InputSegment{0, 10, 0, 0}));
    EXPECT_TRUE(input.bounds.valid);
    EXPECT_EQ(input.bounds.min_x, 0.0);
    EXPECT_EQ(input.bounds.min_y, 0.0);
    EXPECT_EQ(input.bounds.max_x, 10.0);
    EXPECT_EQ(input.bounds.max_y, 10.0);
    EXPECT_TRUE(input.arcs.empty());
    EXPECT_TRUE(input.segment_arcs.empty());
    EXPECT_TRUE(input.inner_rings.empty());
    // The defaults the computation reads.
    EXPECT_TRUE(input.split_at_vertices);
    EXPECT_FALSE(input.curved_as_arcs);
    EXPECT_EQ(input.circle_mode, CircleMode::Hybrid);
    EXPECT_EQ(input.exact_fallback_total, 0U);
}

TEST(MedialAxisInputTest, ClosingSegmentOnlyWhenTheRingIsOpen) {
    MedialAxisInput closed;
    const Vec2 repeated[] = {{1000, 0}, {1010, 0}, {1000, 10}, {1000.00000001, 0}};
    closed.add_ring(repeated, false);
    ASSERT_EQ(closed.segments.size(), 3U);
    // The last point stands for the first: the ring closes on the first.
    EXPECT_EQ(closed.segments[2], (InputSegment{1000, 10, 1000, 0}));
    ASSERT_EQ(closed.inner_rings.size(), 1U);
    EXPECT_EQ(closed.inner_rings[0], closed.segments);
    EXPECT_TRUE(closed.boundary.empty());

    MedialAxisInput open;
    const Vec2 apart[] = {{1000, 0}, {1010, 0}, {1000, 10}, {1000.000001, 0}};
    open.add_ring(apart, true);
    ASSERT_EQ(open.segments.size(), 4U);
    EXPECT_EQ(open.segments[3], (InputSegment{1000.000001, 0, 1000, 0}));

    // A ring 1e-4 across at 1e5 from the origin with 400 points: its last
    // point lies 7.9e-7 from its first, under a hundredth of the ring's size but
    // less than 1e-10 of the coordinates; the ring still closes.
    MedialAxisInput far;
    std::vector<Vec2> ring;
    for (int i = 0; i < 400; ++i) {
        const double a = 2 * M_PI * i / 400;
        ring.push_back({1e5 + 5e-5 * std::cos(a), -5e4 + 5e-5 * std::sin(a)});
    }
    far.add_ring(ring, true);
    ASSERT_EQ(far.segments.size(), 400U);
    EXPECT_EQ(far.segments.back(),
              (InputSegment{ring.back().x, ring.back().y, ring[0].x, ring[0].y}));
}

// A ring whose last vertex repeats the first closes on the first: the arc
// from that vertex (a chord of 1e-8 back to the first) is no segment of the
// ring, and marks none of the next ring's segments as its chord.
TEST(MedialAxisInputTest, ClosingArcOfARepeatedVertexMarksNoSegment) {
    const auto ring = Polygon::from_parts_unchecked(
        {{1000, 0}, {1010, 0}, {1000, 10}, {1000.00000001, 0}},
        {EdgeArc::straight(), EdgeArc::straight(), EdgeArc::straight(),
         EdgeArc::active({1000.000000005, -5}, false)});
    MedialAxisInput input;
    ASSERT_TRUE(medial_axis_builder(input, ring, true));
    ASSERT_TRUE(medial_axis_builder(input, polygon({{1002, 2}, {1002, 4}, {1004, 2}}), false));
    ASSERT_EQ(input.segments.size(), 6U);
    EXPECT_EQ(input.segments[2], (InputSegment{1000, 10, 1000, 0}));
    EXPECT_EQ(input.arcs.size(), 1U);
    EXPECT_TRUE(input.segment_arcs.empty());
    EXPECT_TRUE(input.arc_interior_vertices.empty());
}

TEST(MedialAxisInputTest, BuilderRefusals) {
    MedialAxisInput input;
    ASSERT_TRUE(medial_axis_builder(input, polygon({{0, 0}, {10, 0}, {0, 10}}), true));
    const auto second = medial_axis_builder(input, polygon({{0, 0}, {1, 0}, {0, 1}}), true);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, MedialAxisApiError::Kind::InvalidState);
    EXPECT_EQ(second.error().to_string(),
              "invalid state: boundary has already been added; call clear() first");

    const auto hole = medial_axis_builder(input, polygon({{1, 1}, {2, 2}}), false);
    ASSERT_FALSE(hole);
    EXPECT_EQ(hole.error().to_string(),
              "invalid argument: hole must have at least 3 points, got 2");

    MedialAxisInput fresh;
    const auto boundary = medial_axis_builder(fresh, polygon({{1, 1}, {2, 2}}), true);
    ASSERT_FALSE(boundary);
    EXPECT_EQ(boundary.error().message, "boundary must have at least 3 points, got 2");
    EXPECT_EQ(input.segments.size(), 3U);

    input.clear();
    EXPECT_TRUE(input.segments.empty());
    EXPECT_TRUE(medial_axis_builder(input, polygon({{0, 0}, {1, 0}, {0, 1}}), true));
}

TEST(MedialAxisInputTest, HoleBeforeBoundaryAndBoundsOverRings) {
    MedialAxisInput input;
    ASSERT_TRUE(medial_axis_builder(input, polygon({{2, 2}, {2, 4}, {4, 4}, {4, 2}}), false));
    ASSERT_TRUE(medial_axis_builder(input, polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), true));
    EXPECT_EQ(input.segments.size(), 8U);
    EXPECT_EQ(input.inner_rings.size(), 1U);
    EXPECT_EQ(input.boundary.size(), 4U);
    EXPECT_EQ(input.segments[0], (InputSegment{2, 2, 2, 4}));
    EXPECT_EQ(input.bounds.max_x, 10.0);
}

TEST(MedialAxisInputTest, BoundsFollowIeeeMinimumAndMaximum) {
    Bounds b;
    b.include(0.0, 1.0);
    b.include(-0.0, 1.0);
    EXPECT_TRUE(std::signbit(b.min_x));
    EXPECT_FALSE(std::signbit(b.max_x));
    b.include(std::nan(""), 2.0);
    b.include(5.0, 3.0);
    EXPECT_TRUE(std::isnan(b.min_x));
    EXPECT_TRUE(std::isnan(b.max_x));
    EXPECT_EQ(b.max_y, 3.0);
}

TEST(MedialAxisInputTest, CircleHoleIsOneArc) {
    MedialAxisInput input;
    const Polygon circle = *Polygon::circle(5, 5, 2);
    ASSERT_TRUE(medial_axis_builder(input, circle.reversed(), false));
    ASSERT_EQ(input.arcs.size(), 4U);
    EXPECT_EQ(input.arcs[0].center_x, 5.0);
    EXPECT_EQ(input.arcs[0].radius, 2.0);
    const size_t n = input.segments.size();
    ASSERT_GT(n, 100U);  // chords of at most 0.1 mm around 12.6 mm
    ASSERT_EQ(input.segment_arcs.size(), n);
    std::set<uint64_t> ids;
    for (const auto& [segment, id] : input.segment_arcs) {
        ids.insert(id);
        EXPECT_LT(segment, n);
    }
    EXPECT_EQ(ids.size(), 1U);
    EXPECT_EQ(input.next_arc_id, 1U);
    // Every vertex of the flattened ring, the four quarter points included.
    EXPECT_EQ(input.arc_interior_vertices.size(), n);
    for (const Vec2 quarter : {Vec2{7, 5}, Vec2{5, 7}, Vec2{3, 5}, Vec2{5, 3}}) {
        EXPECT_TRUE(input.arc_interior_vertices.contains(quarter)) << quarter.x << "," << quarter.y;
    }
}

TEST(MedialAxisInputTest, ArcsAboutDifferentCentresStayApart) {
    // A slot: two half circles joined by straight sides, plus a corner where
    // two arcs of different centres meet directly.
    const std::vector<Vec2> vertices{{0, 0}, {10, 0}, {10, 4}, {0, 4}, {-2, 2}};
    const std::vector<EdgeArc> arcs{EdgeArc::straight(), EdgeArc::active({10, 2}, false),
                                    EdgeArc::straight(), EdgeArc::active({-1, 3}, false),
                                    EdgeArc::active({-1, 1}, false)};
    MedialAxisInput input;
    ASSERT_TRUE(medial_axis_builder(input, *Polygon::with_arcs(vertices, arcs), true));
    EXPECT_EQ(input.arcs.size(), 3U);
    EXPECT_EQ(input.next_arc_id, 3U);
    std::set<uint64_t> ids;
    for (const auto& [segment, id] : input.segment_arcs) {
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 3U);
    // The joint of the two left arcs is an ordinary vertex.
    EXPECT_FALSE(input.arc_interior_vertices.contains(Vec2{-2, 2}));
    EXPECT_FALSE(input.arc_interior_vertices.contains(Vec2{10, 0}));
    EXPECT_FALSE(input.arc_interior_vertices.contains(Vec2{10, 4}));
    // Points are compared by their bits.
    EXPECT_FALSE(input.arc_interior_vertices.contains(Vec2{-0.0, 0}));
}

TEST(MedialAxisInputTest, FlatteningFailureKeepsTheArcsAlreadyRecorded) {
    // A huge circle would need more chords than flattening allows.
    MedialAxisInput input;
    const auto r = medial_axis_builder(input, *Polygon::circle(0, 0, 1e9), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MedialAxisApiError::Kind::InvalidArgument);
    EXPECT_TRUE(r.error().message.starts_with("invalid argument: an arc tessellation of "))
        << r.error().message;
    EXPECT_EQ(input.arcs.size(), 4U);
    EXPECT_TRUE(input.segments.empty());
}

}  // namespace
}  // namespace lib_medial_axis::input_test
