/*
 * Checks the voxel-space data that a cutter's straight or arc move is turned into, and the row and
 * neighbour lookups made with such data. The first argument of line and arc is voxels per
 * millimetre; positions are multiplied by it and lowered by half a voxel, while radii and heights
 * are only multiplied. The flags, squared radii, covering boxes and axis crossings are compared
 * with hand-worked values. Row extents are also compared with a fine scan of the same shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "lib_voxel/tool_sweep.hpp"

namespace lib_voxel::tool_sweep_test {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(ToolSweep, ProfileFlagsOfFlatBallAndBullNoseCutters) {
    struct Case {
        double corner;
        bool flat;
        bool ball;
        double inner2;
    };
    for (const Case c :
         {Case{0, true, false, 900}, Case{3, false, true, 0}, Case{1, false, false, 400}}) {
        const ToolSweep s = ToolSweep::line(10.0, 0, 0, 5, 0, -1, -1, {0, 10, 3, 3, c.corner});
        const LineSweep& l = s.as_line();
        EXPECT_EQ(l.flat, c.flat) << c.corner;
        EXPECT_EQ(l.ball, c.ball) << c.corner;
        EXPECT_DOUBLE_EQ(l.profile.max_radius2, 900);
        // The inner radius is the cutter radius less the corner radius, squared in voxels: corner
        // 1 gives (30 − 10)² = 400, corner 0 the full 900 and corner 3 nothing.
        EXPECT_DOUBLE_EQ(l.profile.inner_radius2, c.inner2);
        EXPECT_DOUBLE_EQ(l.profile.inverse_height, 0.01);
        EXPECT_DOUBLE_EQ(l.profile.height, 100);
    }
    // A tapered cutter: neither flag; the radii follow the heights.
    const ToolSweep v = ToolSweep::line(1.0, 0, 0, 1, 0, 0, 0, {4, 0, 2, 0.5, 0});
    EXPECT_FALSE(v.as_line().flat);
    EXPECT_FALSE(v.as_line().ball);
    // The heights are given top first, 4 with radius 2 and then 0 with radius 0.5. A radius must
    // stay with its height when the two are put in order.
    EXPECT_DOUBLE_EQ(v.profile().lower_radius, 0.5);
    EXPECT_DOUBLE_EQ(v.profile().upper_radius, 2);
    EXPECT_DOUBLE_EQ(v.profile().bottom, 0);
    EXPECT_DOUBLE_EQ(v.profile().top, 4);
}

TEST(ToolSweep, LineInVoxelUnitsWithItsCoveringBox) {
    const ToolSweep s = ToolSweep::line(10.0, 1.0, 2.0, 3.0, 2.0, -1.0, -2.0, {0, 5, 3, 3, 0});
    const LineSweep& l = s.as_line();
    EXPECT_DOUBLE_EQ(l.start_x, 9.5);
    EXPECT_DOUBLE_EQ(l.end_x, 29.5);
    EXPECT_DOUBLE_EQ(l.dx, 20);
    EXPECT_DOUBLE_EQ(l.dy, 0);
    EXPECT_DOUBLE_EQ(l.length2, 400);
    EXPECT_DOUBLE_EQ(l.z_start, -10.5);
    EXPECT_DOUBLE_EQ(l.z_end, -20.5);
    // The sides round outwards: 9.5 − 30 = −20.5 gives −21. The layers round inwards to centres
    // within the sweep, from the lowest tip, −20.5, to the highest top, −10.5 + 50 = 39.5: −20 to
    // 39.
    EXPECT_EQ(l.box, (VoxelBox{9 - 30, 19 - 30, -20, 30 + 30, 20 + 30, 39}));
    // No height: the heights become the layers holding them.
    const ToolSweep flat = ToolSweep::line(10.0, 0, 0, 1, 0, -1.0, -1.05, {2, 2, 3, 3, 0});
    // −1.0 mm is −10 voxels and lies in layer −10; −1.05 mm is −10.5 and lies in layer −11. The
    // usual half-voxel shift would leave the first at −10.5, midway between two layer centres.
    EXPECT_DOUBLE_EQ(flat.as_line().z_start, -10);
    EXPECT_DOUBLE_EQ(flat.as_line().z_end, -11);
    // Zero stands in for 1 / height, which has no value here.
    EXPECT_DOUBLE_EQ(flat.profile().inverse_height, 0);
}

TEST(ToolSweep, ArcPassesItsEndAxesAndSpansTheQuarter) {
    const ToolSweep s = ToolSweep::arc(1.0, {{0.5, 0.5}, 10, 0, kPi / 2}, 0, 0, {0, 1, 1, 1, 0});
    const ArcSweep& a = s.as_arc();
    // The axes follow the directions +x, +y, −x, −y. The quarter starts on the first and ends on
    // the second, and touching an axis at an end counts as passing it.
    EXPECT_TRUE(a.axes[0].passes);
    EXPECT_TRUE(a.axes[1].passes);
    EXPECT_FALSE(a.axes[2].passes);
    EXPECT_FALSE(a.axes[3].passes);
    EXPECT_EQ(a.axes[1].point, (lib_polygon::Vec2{0, 10}));
    // The cosine of a rounded pi / 2 is not quite zero, so this side is compared with a tolerance.
    // The far sides come from the axis points and are exact.
    EXPECT_NEAR(a.rect_min.x, 0, 1e-12);
    EXPECT_NEAR(a.rect_min.y, 0, 1e-12);
    EXPECT_DOUBLE_EQ(a.rect_max.x, 10);
    EXPECT_DOUBLE_EQ(a.rect_max.y, 10);
    EXPECT_FALSE(a.large);
    EXPECT_FALSE(a.full);
    EXPECT_NEAR(a.end_dir.x, 0, 1e-15);
    EXPECT_DOUBLE_EQ(a.end_dir.y, 1);
    // The arc's rectangle, 0 to 10, grows by the cutter radius of 1. The heights −0.5 to 0.5 hold
    // layer 0 alone.
    EXPECT_EQ(a.box, (VoxelBox{-1, -1, 0, 11, 11, 0}));
    // Clockwise from the top down the right side, and a full circle.
    const ToolSweep cw = ToolSweep::arc(1.0, {{0, 0}, 4, kPi / 2, -kPi}, 0, 0, {0, 1, 1, 1, 0});
    EXPECT_TRUE(cw.as_arc().axes[0].passes);
    EXPECT_TRUE(cw.as_arc().axes[1].passes);
    EXPECT_FALSE(cw.as_arc().axes[2].passes);
    EXPECT_TRUE(cw.as_arc().axes[3].passes);
    // The arc never passes the −x axis, so its left side comes from an end point. Either end may
    // be the smaller after rounding, hence the minimum of both.
    EXPECT_DOUBLE_EQ(cw.as_arc().rect_min.x, std::fmin(cw.as_arc().start.x, cw.as_arc().end.x));
    EXPECT_DOUBLE_EQ(cw.as_arc().rect_max.x, 3.5);
    // The circle starts at 1 radian, off the axes, so the four crossings all lie within the sweep.
    const ToolSweep full = ToolSweep::arc(1.0, {{0, 0}, 4, 1.0, 2 * kPi}, 0, 0, {0, 1, 1, 1, 0});
    EXPECT_TRUE(full.as_arc().full);
    EXPECT_TRUE(full.as_arc().large);
    for (const SweepAxis& axis : full.as_arc().axes)
        EXPECT_TRUE(axis.passes);
}

TEST(ToolSweep, RowExtentOfASweptDisk) {
    // From (0, 0) to (10, 0) in voxel space.
    const LineSweep h = ToolSweep::line(1.0, 0.5, 0.5, 10.5, 0.5, 0, 0, {0, 1, 2, 2, 0}).as_line();
    // The last argument is the squared radius, here 2².
    const auto row0 = sweep_row_extent(h, 0, 4);
    ASSERT_TRUE(row0);
    EXPECT_DOUBLE_EQ(row0->first, -2);
    EXPECT_DOUBLE_EQ(row0->second, 12);
    const auto row1 = sweep_row_extent(h, 1, 4);
    ASSERT_TRUE(row1);
    // One row off the axis, the round ends reach only sqrt(2² − 1²) beyond the end points.
    EXPECT_DOUBLE_EQ(row1->first, -std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(row1->second, 10 + std::sqrt(3.0));
    EXPECT_FALSE(sweep_row_extent(h, 3, 4));
    const LineSweep point =
        ToolSweep::line(1.0, 3.5, 3.5, 3.5, 3.5, 0, 0, {0, 1, 2, 2, 0}).as_line();
    // A sweep without length is a plain disk: 3 ± 2 on its centre row. Its squared length is zero,
    // so nothing may divide by it.
    EXPECT_EQ(sweep_row_extent(point, 3, 4), (std::pair{1.0, 5.0}));
    EXPECT_FALSE(sweep_row_extent(point, 6, 4));
}

// The extent matches a brute-force scan of the capsule for slanted and
// vertical segments.
TEST(ToolSweep, RowExtentMatchesTheCapsule) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> c(-10, 10), r(0.5, 4);
    for (int i = 0; i < 200; ++i) {
        // Every tenth segment is vertical, where dx is zero. The 0.5 added below cancels the
        // half-voxel shift, so these numbers are the voxel-space ends.
        const double x0 = c(rng), y0 = c(rng), x1 = i % 10 == 0 ? x0 : c(rng), y1 = c(rng);
        const LineSweep s =
            ToolSweep::line(1.0, x0 + 0.5, y0 + 0.5, x1 + 0.5, y1 + 0.5, 0, 0, {0, 1, 1, 1, 0})
                .as_line();
        const double rad = r(rng);
        for (double y = -15; y <= 15; y += 1.0) {
            double lo = 1e9, hi = -1e9;
            for (double x = -20; x <= 20; x += 0.01) {
                // The nearest point of the segment, with t held to 0 .. 1, so that the ends are
                // round.
                const double t = std::clamp(
                    ((x - s.start_x) * s.dx + (y - s.start_y) * s.dy) / s.length2, 0.0, 1.0);
                const double px = s.start_x + t * s.dx - x, py = s.start_y + t * s.dy - y;
                if (px * px + py * py <= rad * rad) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
            // The radius comes from the argument and not from the sweep's profile, whose radius is
            // 1 throughout.
            const auto e = sweep_row_extent(s, y, rad * rad);
            if (lo > hi) {
                // The scan steps by 0.01 and can miss a very narrow extent near the capsule's
                // edge, so a short one is accepted.
                EXPECT_TRUE(!e || e->second - e->first < 0.02) << i << " y " << y;
                continue;
            }
            ASSERT_TRUE(e) << i << " y " << y;
            // The scan's ends fall up to one step short of the true ones, hence a tolerance just
            // above 0.01.
            EXPECT_NEAR(e->first, lo, 0.011) << i << " y " << y;
            EXPECT_NEAR(e->second, hi, 0.011) << i << " y " << y;
        }
    }
}

// Neighbours are the voxel itself and the eight around it in the same layer. (4, 6) touches (5, 5)
// diagonally; (7, 5) is two away, and layer 3 does not see layer 2.
TEST(ToolSweep, NeighbourInKeySet) {
    const std::unordered_set<uint64_t> set{pack_key(5, 5, 2), pack_key(-3, 0, 0)};
    EXPECT_TRUE(has_neighbour_in_key_set(set, 4, 6, 2));
    EXPECT_TRUE(has_neighbour_in_key_set(set, 5, 5, 2));
    EXPECT_FALSE(has_neighbour_in_key_set(set, 5, 5, 3));
    EXPECT_FALSE(has_neighbour_in_key_set(set, 7, 5, 2));
    EXPECT_TRUE(has_neighbour_in_key_set(set, -2, -1, 0));
    // At the ends of the int32_t range a neighbour's coordinate, x + 1 here and y − 1 below, does
    // not fit the type; the lookup must still answer no.
    EXPECT_FALSE(has_neighbour_in_key_set(set, 2147483647, 5, 2));
    EXPECT_FALSE(has_neighbour_in_key_set(set, 5, -2147483647 - 1, 2));
}

}  // namespace
}  // namespace lib_voxel::tool_sweep_test
