// The stock stage: the voxel size a generation uses and the stock model
// built at it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/project/stock_stage.hpp"

namespace rid_uri::project::stock_model_test {
namespace {

using generation::create_stock_model;
using generation::StockModel;
using test_support::TestOperation;

std::shared_ptr<Project> project_of(Vec3 stock, std::optional<OptimizationConfig> config = {},
                                    double accuracy = 0.0) {
    Machine machine = Machine::create("M");
    machine.accuracy_mm = accuracy;
    auto p = Project::create("P", "Oak", stock, std::move(machine));
    if (config) {
        p->set_optimization(*config);
    }
    return p;
}

OptimizationConfig explicit_config(double resolution) {
    OptimizationConfig c;
    c.voxel_resolution = resolution;
    return c;
}

OptimizationConfig automatic() {
    OptimizationConfig c;
    c.auto_voxel_resolution = true;
    return c;
}

void add_operation(Project& p, std::optional<double> start, double end, bool enabled = true) {
    auto op = TestOperation::create("cut");
    op->core().set_start_depth(start);
    op->core().set_end_depth(end);
    op->core().set_enabled(enabled);
    ASSERT_TRUE(p.root_group()->add_child(op));
}

TEST(EffectiveVoxelResolution, ExplicitModeTakesASetValueOrLetsTheStockDecide) {
    struct Case {
        Vec3 stock;
        std::optional<OptimizationConfig> config;
        double want;
    };
    const std::vector<Case> cases = {
        {{600, 400, 18}, explicit_config(0.1), 0.1},
        {{100, 100, 3}, explicit_config(0.2), 0.05},
        {{600, 400, 18}, explicit_config(0.0), 0.2},
        {{600, 400, 18}, explicit_config(-1.0), 0.2},
        {{600, 400, 18}, explicit_config(std::numeric_limits<double>::quiet_NaN()), 0.2},
        {{160, 160, 4}, std::nullopt, 0.05},
        {{160, 161, 4}, std::nullopt, 0.2},
        {{160, 160, 4.5}, std::nullopt, 0.2},
        {{3000, 1500, 200}, std::nullopt, std::cbrt(9e8 / 1e11)},
        // An explicit value as fine as 1e-6 is taken as given; the stock
        // stage then refuses the grid it would need (below).
        {{600, 400, 18}, explicit_config(1e-6), 1e-6},
    };
    for (const Case& c : cases) {
        const auto p = project_of(c.stock, c.config);
        EXPECT_DOUBLE_EQ(effective_voxel_resolution(*p), c.want)
            << c.stock.x << " x " << c.stock.y << " x " << c.stock.z;
    }
    EXPECT_NEAR(effective_voxel_resolution(*project_of({3000, 1500, 200})), 0.208, 1e-3);
}

TEST(EffectiveVoxelResolution, AutomaticModeFollowsTheShallowestCutTheBudgetAndTheMachine) {
    // An engraving from 0 to −0.2: max(0, 600 / 4000, 0.2 / 4) = 0.15.
    auto p = project_of({600, 400, 18}, automatic());
    add_operation(*p, std::nullopt, -0.2);
    EXPECT_DOUBLE_EQ(effective_voxel_resolution(*p), 0.15);

    // A small stock: the quarter of the shallowest enabled span rules; a
    // disabled shallower one and a zero span are left out.
    auto small = project_of({60, 40, 10}, automatic());
    add_operation(*small, -1.0, -1.4);
    add_operation(*small, -2.0, -2.0);
    add_operation(*small, std::nullopt, -0.1, /*enabled=*/false);
    EXPECT_DOUBLE_EQ(effective_voxel_resolution(*small), 0.1);

    // No enabled operation: at least the default.
    EXPECT_DOUBLE_EQ(effective_voxel_resolution(*project_of({60, 40, 10}, automatic())), 0.2);
    // Never finer than the machine's accuracy.
    auto coarse = project_of({60, 40, 10}, automatic(), 0.3);
    add_operation(*coarse, std::nullopt, -0.2);
    EXPECT_DOUBLE_EQ(effective_voxel_resolution(*coarse), 0.3);
    // A tiny stock: the budget floor.
    auto tiny = project_of({20, 20, 2}, automatic());
    add_operation(*tiny, std::nullopt, -0.04);
    EXPECT_DOUBLE_EQ(effective_voxel_resolution(*tiny), 0.02);
}

TEST(EffectiveVoxelResolution, AutomaticModeKeepsALargeStockWithinTheVoxelBudget) {
    // A thick block: 0.2 mm would be 37.5 G voxels; the edge grows until the
    // block holds the budget.
    auto block = project_of({1000, 1000, 300}, automatic());
    add_operation(*block, std::nullopt, -0.2);
    const double r = effective_voxel_resolution(*block);
    EXPECT_DOUBLE_EQ(r, std::cbrt(1000.0 * 1000.0 * 300.0 / kAutoVoxelCellBudget));
    EXPECT_NEAR(1000.0 * 1000.0 * 300.0 / (r * r * r), kAutoVoxelCellBudget, 1.0);
    // Explicit mode is not held to the budget.
    EXPECT_DOUBLE_EQ(
        effective_voxel_resolution(*project_of({1000, 1000, 300}, explicit_config(0.1))), 0.1);
}

TEST(EffectiveVoxelResolution, AutomaticModeKeepsASheetAtTheDefaultCell) {
    // The extent budget stops at the default and a full sheet is within the
    // voxel budget: a coarser cell would move the planner's air-cut, entry
    // and link decisions (1/4000 of the longest side gave 0.61 mm, 2^31
    // voxels 0.26 mm; a nested sheet's zigzag cut length moved by 0.8 % and
    // 2.4 %). A pass of 1.5 mm leaves the quarter of the shallowest cut
    // above the default.
    struct Case {
        Vec3 stock;
        double want;
    };
    const Case cases[] = {
        {{1220, 2440, 12}, 0.2},
        {{2440, 1220, 18}, 0.2},
        {{1760, 1360, 12}, 0.2},
        {{1220, 2440, 23}, 0.2},
        // Past the budget the edge grows with the thickness.
        {{1220, 2440, 40}, std::cbrt(1220.0 * 2440.0 * 40.0 / kAutoVoxelCellBudget)},
        // An axis that is not a number is left out of every bound.
        {{std::numeric_limits<double>::quiet_NaN(), 1220, 18}, 0.2},
    };
    for (const Case& c : cases) {
        auto sheet = project_of(c.stock, automatic());
        add_operation(*sheet, std::nullopt, -1.5);
        EXPECT_DOUBLE_EQ(effective_voxel_resolution(*sheet), c.want)
            << c.stock.x << " x " << c.stock.y << " x " << c.stock.z;
    }
    // The machine's accuracy still coarsens it.
    auto coarse = project_of({1220, 2440, 12}, automatic(), 0.5);
    add_operation(*coarse, std::nullopt, -1.5);
    EXPECT_DOUBLE_EQ(effective_voxel_resolution(*coarse), 0.5);
}

TEST(StockModelStage, FillsTheStockBoxAndItsMarginWithMaterial) {
    auto made = create_stock_model(100, 50, 10, 0, 0, 0.5, 0.0);
    ASSERT_TRUE(made) << made.error().to_string();
    const StockModel& m = *made;
    EXPECT_EQ(m.resolution_mm, 0.5);
    EXPECT_EQ(m.voxels_per_mm, 2.0);
    EXPECT_EQ(m.box_min_x, -6.0);
    EXPECT_EQ(m.box_max_x, 106.0);
    EXPECT_EQ(m.box_min_y, -6.0);
    EXPECT_EQ(m.box_max_y, 56.0);
    EXPECT_EQ(m.box_min_z, -10.0);
    EXPECT_EQ(m.box_max_z, 0.0);
    const lib_voxel::VoxelGrid& g = *m.grid;
    EXPECT_EQ(g.bounds(), (lib_voxel::VoxelBox{-12, -12, -20, 211, 111, -1}));
    EXPECT_EQ(g.chunk_shift(), 5);
    EXPECT_EQ(g.background(), 0);
    // Every voxel of the box reads material; one step outside reads air.
    const lib_voxel::VoxelBox b = g.bounds();
    uint64_t stock = 0;
    for (int32_t z = b.min_z - 1; z <= b.max_z + 1; ++z) {
        for (int32_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
            for (int32_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
                const bool inside = x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y &&
                                    z >= b.min_z && z <= b.max_z;
                const uint8_t want = inside ? lib_voxel::kMaterialBit : 0;
                ASSERT_EQ(g.material_at_voxel(x, y, z), want) << x << "," << y << "," << z;
                stock += inside;
            }
        }
    }
    EXPECT_EQ(stock, 224u * 124u * 20u);
}

TEST(StockModelStage, TheMarginFollowsTheWidestToolOfTheProject) {
    auto p = project_of({100, 50, 10}, explicit_config(0.5));
    EXPECT_EQ(build_stock_volume(*p, 0, 0)->box_min_x, -6.0);  // 2 · 0.5 + 5
    auto dims = tool::EndmillDims::create(6, 20, 50, 8, 2);
    ASSERT_TRUE(dims);
    auto mill = tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "6 mm", *dims);
    ASSERT_TRUE(mill);
    p->add_tool(*mill);
    const auto m = build_stock_volume(*p, 10, -20);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->box_min_x, 10 - 5.0);  // 2 · 0.5 + 8 / 2
    EXPECT_EQ(m->box_max_y, -20 + 50 + 5.0);
    EXPECT_EQ(m->box_min_z, -10.0);
}

TEST(StockModelStage, RefusesWhatCannotBeAStock) {
    struct Case {
        double sz;
        double resolution;
        const char* message;
    };
    const std::vector<Case> cases = {
        {10, 0.0, "resolution must be positive, got: 0"},
        {10, -0.5, "resolution must be positive, got: -0.5"},
        {-1, 0.5, "inverted bounds: max must be >= min"},
    };
    for (const Case& c : cases) {
        const auto m = create_stock_model(100, 50, c.sz, 0, 0, c.resolution, 0.0);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().kind(), CamError::Kind::InvalidState);
        EXPECT_EQ(m.error().message(), c.message);
    }
    // An explicit resolution far too fine fails the stage on the budget
    // instead of allocating.
    const auto fine = build_stock_volume(*project_of({600, 400, 18}, explicit_config(1e-6)), 0, 0);
    ASSERT_FALSE(fine);
    EXPECT_EQ(fine.error().kind(), CamError::Kind::InvalidState);
    EXPECT_NE(fine.error().message().find("stock grid too large"), std::string::npos);
}

}  // namespace
}  // namespace rid_uri::project::stock_model_test
