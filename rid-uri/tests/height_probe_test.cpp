#include "rid_uri/toolpath/plan/height_probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "planner_test_support.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_polygon::PolygonSet;
using lib_polygon::Vec2;
using lib_voxel::VoxelGrid;

constexpr double kNone = -std::numeric_limits<double>::infinity();

std::shared_ptr<VoxelGrid> painted(double resolution, const testing::VoxelState& state) {
    return testing::painted_grid({0, 0, -10, 20, 20, 0}, resolution, state);
}

using testing::rectangle;

// 1 mm voxels; column (10, 10) is cut down to Z −3, the column east of it is
// full to the top, every other column is cut down to Z −6.
uint8_t stepped(int32_t x, int32_t y, int32_t z) {
    if (x == 10 && y == 10) {
        return z < -3 ? 1 : 0;
    }
    if (x == 11 && y == 10) {
        return 1;
    }
    return z < -6 ? 1 : 0;
}

TEST(StockTopUnderDisc, SamplesTheShrunkDiscAndNeverReadsAboveTheTop) {
    const auto grid = painted(1.0, stepped);
    struct Case {
        double radius;
        double top;
    };
    // A radius of one voxel or less looks at the centre column alone; a
    // wider disc reaches the full column beside it, whose top is the stock
    // top, never above it.
    for (const Case c : {Case{0.0, -3.0}, Case{0.5, -3.0}, Case{1.0, -3.0}, Case{2.5, 0.0}}) {
        EXPECT_EQ(stock_top_under_disc(*grid, 1, 10.5, 10.5, c.radius), c.top) << c.radius;
    }
    // The mask picks the bits that count.
    EXPECT_EQ(stock_top_under_disc(*grid, 2, 10.5, 10.5, 3.0), kNone);
    const auto empty = painted(1.0, [](int32_t, int32_t, int32_t) { return uint8_t{0}; });
    EXPECT_EQ(stock_top_under_disc(*empty, 1, 10.5, 10.5, 4.0), kNone);
    // Outside the model the fill value holds: nothing.
    EXPECT_EQ(stock_top_under_disc(*grid, 1, 50.0, 50.0, 2.0), kNone);
}

TEST(StockTopUnderDisc, ColumnsThroughManyChunksMatchAVoxelWalk) {
    // 0.1 mm voxels, 100 layers deep: columns whose top lies in every chunk
    // layer, so that uniform and absent chunks above the material are skipped.
    auto grid =
        testing::painted_grid({0, 0, -10, 8, 8, 0}, 0.1, [](int32_t x, int32_t y, int32_t z) {
            const int32_t top = -1 - (x * 7 + y * 13) % 100;
            return static_cast<uint8_t>(z <= top && (x + y) % 5 != 0 ? 1 : 0);
        });
    int checked = 0;
    for (double x = 0.05; x < 8.0; x += 0.7) {
        for (double y = 0.05; y < 8.0; y += 0.3) {
            double expected = kNone;
            for (int n = 0; n < 100; ++n) {
                const double z = -(n + 0.5) * 0.1;
                if ((grid->material_at_point(x, y, z) & 1) != 0) {
                    expected = std::min(z + 0.05, 0.0);
                    break;
                }
            }
            EXPECT_DOUBLE_EQ(stock_top_under_disc(*grid, 1, x, y, 0.0), expected) << x << "," << y;
            checked += expected != kNone ? 1 : 0;
        }
    }
    EXPECT_GT(checked, 200);
}

TEST(HighestObstacleAlong, TakesTheStadiumOfTheToolLessOneVoxel) {
    const auto grid = painted(1.0, stepped);
    PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
    // Along y = 12.5 the stadium of radius 1.5 − 1 never reaches row y = 10.
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 12.5}, {18.5, 12.5}, 1.5, 0.0, false), -6.0);
    // A radius of 3.5 (or a corner radius of 3.5) reaches the full column.
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 12.5}, {18.5, 12.5}, 3.5, 0.0, false), 0.0);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 12.5}, {18.5, 12.5}, 1.0, 3.5, false), 0.0);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 12.5}, {18.5, 12.5}, 1.0, std::nan(""), false),
              -6.0);
    // Past the end of a zero-length move the disc still counts.
    EXPECT_EQ(highest_obstacle_along(stock, {11.5, 12.5}, {11.5, 12.5}, 3.5, 0.0, false), 0.0);
}

TEST(HighestObstacleAlong, KeepOutsAndMarkedMaterialAtTheTop) {
    // Every column full and marked for removal down to Z −2, plain material
    // below.
    const auto grid = painted(
        1.0, [](int32_t, int32_t, int32_t z) { return static_cast<uint8_t>(z >= -2 ? 3 : 1); });
    PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
    // Marked material in the top voxel is no obstacle unless asked for.
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 5.5}, {18.5, 5.5}, 2.0, 0.0, false), kNone);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 5.5}, {18.5, 5.5}, 2.0, 0.0, true), 0.0);
    // A keep-out taller than the stock wins where the stadium enters it; one
    // beside the move does not count.
    stock.obstacle_regions.push_back({rectangle(9, 0, 11, 5), 7.0});
    stock.obstacle_regions.push_back({rectangle(9, 12, 11, 14), 20.0});
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 5.5}, {18.5, 5.5}, 2.0, 0.0, true), 7.0);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 5.5}, {18.5, 5.5}, 2.0, 0.0, false), 7.0);
    EXPECT_EQ(highest_obstacle_along(stock, {2.5, 8.5}, {18.5, 8.5}, 2.0, 0.0, false), kNone);
}

TEST(SegmentInsideRegion, CentreLineBandAndStartAlone) {
    const std::optional<PolygonSet> region = rectangle(0, 0, 10, 4);
    struct Case {
        Vec2 a;
        Vec2 b;
        double half_width;
        bool inside;
    };
    for (const Case c : {
             Case{{1, 2}, {9, 2}, 0.0, true},
             Case{{1, 2}, {9, 2}, 2.0, true},      // the band's edges on the boundary
             Case{{1, 2}, {9, 2}, 2.5, false},     // the band leaves the region
             Case{{1, 3.9}, {9, 3.9}, 0.0, true},  // half width 0: only the centre line
             Case{{1, 2}, {12, 2}, 0.0, false},
             Case{{5, 2}, {5, 2}, 9.0, true},  // zero length: the start alone
             Case{{11, 2}, {11, 2}, 0.0, false},
             Case{{-3, -3}, {13, 7}, -1.0, false},
         }) {
        EXPECT_EQ(segment_inside_region(c.a, c.b, c.half_width, region), c.inside)
            << c.a.x << "," << c.a.y << " → " << c.b.x << "," << c.b.y << " w " << c.half_width;
    }
    EXPECT_TRUE(segment_inside_region({-100, 0}, {100, 0}, 5.0, std::nullopt));
}

}  // namespace
}  // namespace rid_uri::toolpath::plan
