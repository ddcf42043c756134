/*
 * Pins medial_axis_compute to answers that can be worked out by hand: an input without rings and a
 * 10 by 10 square. Results are compared exactly, with no tolerance, and the counter of exact
 * fallbacks on the input is checked as well as the returned pieces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib_medial_axis/medial_axis.hpp"

namespace lib_medial_axis::medial_axis_test {
namespace {

using lib_polygon::Vec2;

MedialAxisInput ring_input(std::vector<Vec2> ring, std::vector<std::vector<Vec2>> holes = {}) {
    MedialAxisInput input;
    input.add_ring(ring, true);
    for (const auto& h : holes) {
        input.add_ring(h, false);
    }
    return input;
}

TEST(MedialAxisComputeTest, EmptyInputGivesNothing) {
    MedialAxisInput input;
    // A nonzero start value shows that an empty run neither resets the counter nor adds to it.
    input.exact_fallback_total = 7;
    const auto r = medial_axis_compute(input);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(input.exact_fallback_total, 7U);
}

TEST(MedialAxisComputeTest, SquareGivesFourSpokes) {
    for (bool parallel : {false, true}) {
        MedialAxisInput input = ring_input({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        input.parallel = parallel;
        const auto r = medial_axis_compute(input);
        ASSERT_TRUE(r) << r.error().to_string();
        ASSERT_EQ(r->size(), 4U);
        std::vector<Vec2> corners;
        for (const MedialEdge& e : *r) {
            EXPECT_EQ(e.kind, MedialEdgeKind::Straight);
            // One end at a corner with radius 0, the other at the centre with 5.
            const bool start_is_centre = e.start == Vec2{5, 5};
            // Pieces have no fixed direction, so the ends are sorted out first. If neither end is
            // the centre, e.end is taken for it and the next check fails.
            const Vec2 corner = start_is_centre ? e.end : e.start;
            const Vec2 centre = start_is_centre ? e.start : e.end;
            EXPECT_EQ(centre, (Vec2{5, 5}));
            EXPECT_EQ(start_is_centre ? e.end_radius : e.start_radius, 0.0);
            EXPECT_EQ(start_is_centre ? e.start_radius : e.end_radius, 5.0);
            corners.push_back(corner);
        }
        // Sorting by x, then y, makes the comparison independent of piece order, while a repeated
        // or absent corner still fails.
        std::sort(corners.begin(), corners.end(),
                  [](Vec2 a, Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
        EXPECT_EQ(corners, (std::vector<Vec2>{{0, 0}, {0, 10}, {10, 0}, {10, 10}}));
        // Every double circle of a square touches its sites.
        EXPECT_EQ(input.exact_fallback_total, 0U);
    }
}

}  // namespace
}  // namespace lib_medial_axis::medial_axis_test
