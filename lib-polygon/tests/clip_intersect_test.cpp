/*
 * Checks where a segment meets a circular arc, then compares clip::stable_sort with
 * std::stable_sort and with hand-worked orders. The arc cases cover full crossings, tangency and
 * near misses; the sort cases carry each element's starting position as a tag, so a swap of equal
 * elements shows up.
 */
#include "lib_polygon/clip/intersect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "clip/stable_sort.hpp"

namespace lib_polygon::clip_intersect_test {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(SegmentArcCrossingsTest, HalfCircles) {
    const CircularArc upper{{0, 0}, 1, 0, kPi};
    const CircularArc lower_cw{{0, 0}, 1, 0, -kPi};

    // Both arcs start at (1, 0), yet x = -1 is expected first: hits are ordered along the segment,
    // not along the arc.
    auto through = segment_arc_crossings(upper, {-2, 0}, {2, 0});
    ASSERT_EQ(through.size(), 2u);
    EXPECT_NEAR(through[0].x, -1, 1e-15);
    EXPECT_NEAR(through[1].x, 1, 1e-15);

    auto tangent = segment_arc_crossings(upper, {-2, 1}, {2, 1});
    ASSERT_EQ(tangent.size(), 1u);
    EXPECT_NEAR(tangent[0].x, 0, 1e-15);
    EXPECT_EQ(tangent[0].y, 1);

    auto cw = segment_arc_crossings(lower_cw, {-2, 0}, {2, 0});
    ASSERT_EQ(cw.size(), 2u);
    EXPECT_NEAR(cw[0].x, -1, 1e-15);
    EXPECT_NEAR(cw[1].x, 1, 1e-15);
    // y = 1 touches the circle only at (0, 1), which the lower half does not contain.
    EXPECT_TRUE(segment_arc_crossings(lower_cw, {-2, 1}, {2, 1}).empty());

    EXPECT_TRUE(segment_arc_crossings(upper, {0.5, 0.5}, {0.5, 0.5 + 5e-10}).empty());
}

TEST(SegmentArcCrossingsTest, EndJustShortOfTheCircleIsClamped) {
    const CircularArc arc{{0, 0}, 1, 0, kPi / 2};
    const double a = kPi / 4;
    // The end stops 5e-10 inside the circle, yet a hit is expected, and it must equal the end
    // exactly.
    const Vec2 end{(1 - 5e-10) * std::cos(a), (1 - 5e-10) * std::sin(a)};
    auto points = segment_arc_crossings(arc, {0, 0}, end);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], end);
}

TEST(ClipStableSortTest, IntersectOrderAcrossBothPaths) {
    struct Node {
        double x, y;
        int tag;
    };
    const auto before = [](const Node& a, const Node& b) {
        const double dy = a.y - b.y;
        if (std::fabs(dy) < 1e-9) {
            return a.x < b.x;
        }
        return a.y > b.y;
    };
    // The y gap of 5e-10 is under 1e-9, so x decides and 2 precedes 5; below, 2e-9 exceeds it and
    // the higher y wins.
    std::vector<Node> two{{5, 1.0, 0}, {2, 1.0 + 5e-10, 1}};
    clip::stable_sort(two, before);
    EXPECT_EQ(two[0].tag, 1);
    std::vector<Node> higher{{5, 1.0, 0}, {2, 1.0 + 2e-9, 1}};
    clip::stable_sort(higher, before);
    EXPECT_EQ(higher[0].tag, 1);

    std::mt19937_64 rng(5);
    for (size_t n : {3u, 17u, 31u, 32u, 33u, 100u}) {
        std::vector<Node> v;
        for (size_t i = 0; i < n; ++i) {
            // Whole-number coordinates keep the tolerance from making the order intransitive, and
            // only 20 distinct positions force ties at the larger sizes.
            v.push_back({static_cast<double>(rng() % 4), static_cast<double>(rng() % 5),
                         static_cast<int>(i)});
        }
        std::vector<Node> expected = v;
        std::stable_sort(expected.begin(), expected.end(), before);
        clip::stable_sort(v, before);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(v[i].tag, expected[i].tag) << n << " at " << i;
        }
    }
}

TEST(ClipStableSortTest, DescendingRunIsReversedAndEqualsKeepOrder) {
    // 5, 4, 3 descends strictly, but reversing the second 3 along with it would put {3, 3} before
    // {3, 2}.
    std::vector<std::pair<int, int>> v{{5, 0}, {4, 1}, {3, 2}, {3, 3}, {1, 4}, {2, 5}};
    clip::stable_sort(v, [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::vector<std::pair<int, int>> expected{{1, 4}, {2, 5}, {3, 2}, {3, 3}, {4, 1}, {5, 0}};
    EXPECT_EQ(v, expected);
}

}  // namespace
}  // namespace lib_polygon::clip_intersect_test
