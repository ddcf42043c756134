#include <gtest/gtest.h>

#include <numbers>
#include <optional>

#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/toolpath/plan/stock_probe.hpp"

namespace rid_uri::toolpath::plan::stock_probe_test {
namespace {

TEST(MaterialFilter, ByValueAndByBits) {
    struct Case {
        uint8_t material;
        uint8_t extra;
        bool passes;
    };
    // Value 1: 1 and 5 (collision bit) pass, 9 and 13 (waste) only without
    // the waste bit in the extra byte, 3 never.
    for (const Case c :
         {Case{1, 0, true}, Case{5, 0, true}, Case{9, 0, true}, Case{13, 0, true},
          Case{9, 8, false}, Case{13, 8, false}, Case{3, 0, false}, Case{1, 8, true}}) {
        EXPECT_EQ(MaterialFilter::by_value(1, c.extra).passes(c.material), c.passes)
            << int{c.material} << " extra " << int{c.extra};
    }
    const MaterialFilter bits = MaterialFilter::by_bits(1, 2, 8);
    EXPECT_TRUE(bits.passes(5));
    EXPECT_FALSE(bits.passes(3));
    EXPECT_FALSE(bits.passes(9));
    EXPECT_FALSE(bits.passes(4));
    PlannerStockContext context;
    context.avoid = 2;
    EXPECT_EQ(context.filter(8).form, MaterialFilter::Form::Bits);
    context.avoid = 0;
    EXPECT_EQ(context.filter(8).form, MaterialFilter::Form::Value);
}

TEST(StockProbe, FindsMaterialTheToolWouldMeet) {
    // 100 × 100 × 20 mm of stock at 0.5 mm, its top at z = 0; a pocket of
    // nothing in the grid's other corner is never filled.
    auto grid = lib_voxel::VoxelGrid::create({0, 0, -20, 100, 100, 0}, 0.5);
    ASSERT_TRUE(grid.has_value());
    grid->fill_stock(lib_voxel::StockRegion(lib_voxel::VoxelBox{0, 0, -40, 99, 99, -1}));
    PlannerStockContext context;
    context.grid = &*grid;
    const ToolShape endmill{3, 0, 0};
    // Inside the stock: met; above it: clear; a move too short: clear.
    EXPECT_FALSE(probe_stock_along_move(context, 20, 20, 40, 20, -2, endmill, 0));
    EXPECT_TRUE(probe_stock_along_move(context, 20, 20, 40, 20, 2, endmill, 0));
    EXPECT_TRUE(probe_stock_along_move(context, 20, 20, 20.0005, 20, -2, endmill, 0));
    // Past the model's side nothing is known of the stock: below its top a
    // move there is never clear, above it it is, and so it is at a laser's
    // fixed depth, which burns what it meets.
    EXPECT_FALSE(probe_stock_along_move(context, -10, 20, -10, 60, -5, endmill, 0));
    EXPECT_TRUE(probe_stock_along_move(context, -10, 20, -10, 60, 1, endmill, 0));
    EXPECT_FALSE(probe_stock_along_move(context, -2, 20, -2, 60, -5, endmill, 0));
    context.fixed_depth = true;
    EXPECT_TRUE(probe_stock_along_move(context, -10, 20, -10, 60, -5, endmill, 0));
    context.fixed_depth = false;
    // A filter that nothing passes finds nothing.
    context.want = 2;
    EXPECT_TRUE(probe_stock_along_move(context, 20, 20, 40, 20, -2, endmill, 0));
}

TEST(ToolMoveVolume, ShapesAndRefusals) {
    auto grid = lib_voxel::VoxelGrid::create({0, 0, -20, 100, 100, 0}, 0.5);
    ASSERT_TRUE(grid.has_value());
    const Point3D a{10, 10, -2};
    const Point3D b{30, 10, -2};
    EXPECT_EQ(tool_move_volume(*grid, false, a, b, std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(tool_move_volume(*grid, true, a, b, std::nullopt, ToolShape{0, 0, 0}), nullptr);
    EXPECT_EQ(
        tool_move_volume(*grid, false, {10, 10, 1}, {30, 10, 0}, std::nullopt, ToolShape{3, 0, 0}),
        nullptr);
    const auto line = tool_move_volume(*grid, false, a, b, std::nullopt, ToolShape{3, 0, 0});
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->contains(40, 20, -3));   // (20, 10, −1.5) mm
    EXPECT_FALSE(line->contains(40, 20, -6));  // below the tip
    EXPECT_FALSE(line->contains(40, 30, -3));  // 5 mm aside

    // A clockwise arc back to its start: a whole clockwise turn.
    const auto circle = tool_move_volume(*grid, false, {30, 20, -1}, {30, 20, -1},
                                         MoveArc{20, 20, true}, ToolShape{1, 0, 0});
    ASSERT_NE(circle, nullptr);
    const auto* arc = dynamic_cast<const lib_voxel::ArcSweepVolume*>(circle.get());
    ASSERT_NE(arc, nullptr);
    EXPECT_DOUBLE_EQ(arc->sweep().sweep, -2 * std::numbers::pi);
    EXPECT_TRUE(circle->contains(39, 60, -1));  // (20, 30) mm, on the path

    // Fixed depth: at least one voxel deep, the tip radius as the cylinder.
    const auto burn = tool_move_volume(*grid, true, {10, 10, 0}, {30, 10, 0}, std::nullopt,
                                       ToolShape{0.25, 0, 0});
    ASSERT_NE(burn, nullptr);
    EXPECT_TRUE(burn->contains(40, 20, -1));
    EXPECT_FALSE(burn->contains(40, 20, -3));
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::stock_probe_test
