#include "rid_uri/toolpath/plan/planning_stock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "lib_voxel/volume_query.hpp"
#include "rid_uri/toolpath/plan/height_probe.hpp"
#include "stock_paint_support.hpp"

namespace rid_uri::toolpath::plan::planning_stock_test {
namespace {

using lib_voxel::VoxelGrid;

std::shared_ptr<VoxelGrid> make_grid(const std::array<double, 6>& box, double resolution) {
    auto grid = VoxelGrid::create(box, resolution);
    EXPECT_TRUE(grid.has_value());
    return std::make_shared<VoxelGrid>(std::move(*grid));
}

// The grid's voxels, x fastest.
std::vector<uint8_t> dense_copy(const VoxelGrid& grid) {
    std::vector<uint8_t> out;
    const lib_voxel::VoxelBox b = grid.bounds();
    for (int32_t z = b.min_z; z <= b.max_z; ++z) {
        for (int32_t y = b.min_y; y <= b.max_y; ++y) {
            for (int32_t x = b.min_x; x <= b.max_x; ++x) {
                out.push_back(grid.material_at_voxel(x, y, z));
            }
        }
    }
    return out;
}

TEST(PlanningStock, CountsPartAndWasteOvercutButNeverMarkedStock) {
    struct Case {
        uint8_t state;
        bool part;
        bool waste;
    };
    // The collision bit is masked off; any other bit beside those a count
    // names keeps the voxel out of it.
    for (const Case c : {Case{1, true, false}, Case{5, true, false}, Case{9, false, true},
                         Case{13, false, true}, Case{3, false, false}, Case{11, false, false},
                         Case{7, false, false}, Case{0, false, false}, Case{8, false, false}}) {
        const auto grid = make_grid({0, 0, -10, 20, 20, 0}, 1.0);
        testing::paint_grid(*grid, [&](int32_t, int32_t, int32_t) { return c.state; });
        PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
        const Point3D a{4, 10, -3};
        const Point3D b{16, 10, -3};
        const ToolShape tool{3, 0, 0};
        const auto volume = tool_move_volume(*grid, false, a, b, std::nullopt, tool);
        uint64_t swept = 0;
        const lib_voxel::VoxelBox g = grid->bounds();
        for (int32_t z = g.min_z; z <= g.max_z; ++z) {
            for (int32_t y = g.min_y; y <= g.max_y; ++y) {
                for (int32_t x = g.min_x; x <= g.max_x; ++x) {
                    swept += volume->contains(x, y, z) ? 1 : 0;
                }
            }
        }
        ASSERT_GT(swept, 200u);
        stock.apply_move(a, b, std::nullopt, tool, false, 0);
        EXPECT_EQ(stock.overcut_part_voxels, c.part ? swept : 0u) << int{c.state};
        EXPECT_EQ(stock.overcut_waste_voxels, c.waste ? swept : 0u) << int{c.state};
        // Applied again: nothing left to count, nothing changes.
        const std::vector<uint8_t> once = dense_copy(*grid);
        stock.apply_move(a, b, std::nullopt, tool, false, 0);
        EXPECT_EQ(stock.overcut_part_voxels, c.part ? swept : 0u) << int{c.state};
        EXPECT_EQ(stock.overcut_waste_voxels, c.waste ? swept : 0u) << int{c.state};
        EXPECT_EQ(dense_copy(*grid), once) << int{c.state};
        EXPECT_EQ(grid->material_at_point(10, 10, -2),
                  static_cast<uint8_t>(c.state & ~lib_voxel::kMaterialBit));
    }
}

TEST(PlanningStock, MovesThatChangeNothing) {
    const auto grid = make_grid({0, 0, -10, 20, 20, 0}, 1.0);
    grid->fill_stock(lib_voxel::StockRegion(grid->bounds()));
    const std::vector<uint8_t> before = dense_copy(*grid);
    PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
    const ToolShape tool{3, 0, 0};
    // At or above the stock top, and without a tool.
    stock.apply_move({2, 2, 0}, {18, 18, 0}, std::nullopt, tool, false, 0);
    stock.apply_move({2, 2, 1}, {18, 18, 3}, std::nullopt, tool, false, 0);
    stock.apply_move({2, 2, -4}, {18, 18, -4}, std::nullopt, std::nullopt, false, 0);
    // A laser batch: not burning, or a power of 0 or below.
    PlanningStock laser = PlanningStock::create(grid, kLaserMode, 5.0);
    laser.apply_move({2, 2, 0}, {18, 18, 0}, std::nullopt, tool, false, 500);
    laser.apply_move({2, 2, 0}, {18, 18, 0}, std::nullopt, tool, true, 0);
    laser.apply_move({2, 2, 0}, {18, 18, 0}, std::nullopt, tool, true, -3);
    EXPECT_EQ(dense_copy(*grid), before);
    for (const PlanningStock* s : {&stock, &laser}) {
        EXPECT_EQ(s->overcut_part_voxels, 0u);
        EXPECT_EQ(s->overcut_waste_voxels, 0u);
        EXPECT_TRUE(s->laser_spots.empty());
        EXPECT_TRUE(s->laser_spot_index.empty());
    }
}

TEST(PlanningStock, LaserBurnsAreRecordedInHalfMillimetreCells) {
    const auto grid = make_grid({-10, -10, -5, 10, 10, 0}, 0.5);
    grid->fill_stock(lib_voxel::StockRegion(grid->bounds()));
    PlanningStock stock = PlanningStock::create(grid, kLaserMode, 5.0);
    stock.apply_move({0, 0, 0}, {0, 0, 0}, std::nullopt, ToolShape{1, 0, 0}, true, 300);
    ASSERT_EQ(stock.laser_spots.size(), 1u);
    EXPECT_EQ(stock.laser_spots[0].kind, LaserSpot::Kind::Straight);
    EXPECT_EQ(stock.laser_spots[0].spot_radius, 1.0);
    std::set<std::pair<int64_t, int64_t>> cells;
    for (const auto& [cell, spots] : stock.laser_spot_index) {
        cells.insert({cell.x, cell.y});
        EXPECT_EQ(spots, std::vector<size_t>{0});
    }
    std::set<std::pair<int64_t, int64_t>> want;
    for (int64_t x = -2; x <= 2; ++x) {
        for (int64_t y = -2; y <= 2; ++y) {
            want.insert({x, y});
        }
    }
    EXPECT_EQ(cells, want);
    // The burn cleared the spot down one voxel; material is counted as for
    // any cut.
    EXPECT_EQ(grid->material_at_point(0, 0, -0.2) & lib_voxel::kMaterialBit, 0);
    EXPECT_EQ(grid->material_at_point(0, 0, -1.2), 1);
    EXPECT_GT(stock.overcut_part_voxels, 0u);

    // An arc burn is indexed over its whole circle's box.
    stock.apply_move({3, 0, 0}, {0, 3, 0}, MoveArc{0, 0, false}, ToolShape{0.25, 0, 0}, true, 300);
    ASSERT_EQ(stock.laser_spots.size(), 2u);
    const LaserSpot& arc = stock.laser_spots[1];
    EXPECT_EQ(arc.kind, LaserSpot::Kind::Arc);
    EXPECT_DOUBLE_EQ(arc.radius, 3.0);
    EXPECT_NEAR(arc.sweep, std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(stock.spots_in_cell(-7, -7).size(), 1u);  // (−3.25, −3.25) lies in its box
    EXPECT_EQ(stock.spots_in_cell(-8, 0).size(), 0u);
}

// Random moves over a stock of every state: the grid and both counts follow
// a dense byte array cleared by asking each move's volume about every voxel.
TEST(PlanningStock, RandomMovesMatchADenseArray) {
    std::mt19937 rng(7);
    uint64_t part_total = 0;
    uint64_t waste_total = 0;
    for (int trial = 0; trial < 6; ++trial) {
        const auto grid = make_grid({0, 0, -12, 40, 30, 0}, 0.5);
        static constexpr std::array<uint8_t, 8> kStates = {1, 1, 3, 9, 11, 5, 0, 1};
        std::vector<uint8_t> block(1000);
        for (uint8_t& s : block) {
            s = kStates[rng() % kStates.size()];
        }
        const auto state = [&](int32_t x, int32_t y, int32_t z) {
            const size_t i = static_cast<size_t>((x / 7) + 13 * (y / 7) + 97 * ((z + 40) / 5));
            return block[i % block.size()];
        };
        testing::paint_grid(*grid, state);
        std::vector<uint8_t> dense = dense_copy(*grid);
        PlanningStock stock = PlanningStock::create(grid, 0, 5.0);
        const lib_voxel::VoxelBox g = grid->bounds();
        std::uniform_real_distribution<double> u(0.0, 1.0);
        uint64_t part = 0;
        uint64_t waste = 0;
        for (int m = 0; m < 25; ++m) {
            const Point3D a{-5 + 50 * u(rng), -5 + 40 * u(rng), -10 * u(rng) + 1};
            Point3D b{-5 + 50 * u(rng), -5 + 40 * u(rng), a.z - 3 * u(rng)};
            std::optional<MoveArc> arc;
            if (m % 3 == 0) {
                arc = MoveArc{a.x + 4 * (u(rng) - 0.5), a.y + 6, rng() % 2 == 0};
                // The end on the arc's circle.
                const double r = std::hypot(a.x - arc->center_x, a.y - arc->center_y);
                const double t = 6.3 * u(rng);
                b.x = arc->center_x + r * std::cos(t);
                b.y = arc->center_y + r * std::sin(t);
            }
            static constexpr std::array<ToolShape, 3> kTools = {
                ToolShape{1.5, 0, 0}, ToolShape{2, 0, 2}, ToolShape{0.2, 0.5, 0}};
            const ToolShape tool = kTools[static_cast<size_t>(m) % kTools.size()];
            const auto volume = tool_move_volume(*grid, false, a, b, arc, tool);
            stock.apply_move(a, b, arc, tool, false, 0);
            if (!volume) {
                continue;
            }
            size_t i = 0;
            for (int32_t z = g.min_z; z <= g.max_z; ++z) {
                for (int32_t y = g.min_y; y <= g.max_y; ++y) {
                    for (int32_t x = g.min_x; x <= g.max_x; ++x, ++i) {
                        if (!volume->contains(x, y, z)) {
                            continue;
                        }
                        const auto masked =
                            static_cast<uint8_t>(dense[i] & ~lib_voxel::kCollisionBit);
                        part += masked == 1 ? 1 : 0;
                        waste += masked == 9 ? 1 : 0;
                        dense[i] = static_cast<uint8_t>(dense[i] & ~lib_voxel::kMaterialBit);
                    }
                }
            }
            ASSERT_EQ(stock.overcut_part_voxels, part) << "trial " << trial << " move " << m;
            ASSERT_EQ(stock.overcut_waste_voxels, waste) << "trial " << trial << " move " << m;
        }
        EXPECT_EQ(dense_copy(*grid), dense) << "trial " << trial;
        // No chunk is left holding nothing but the background.
        for (const auto& [key, chunk] : grid->chunks()) {
            EXPECT_FALSE(chunk->root.kind() == lib_voxel::OctreeNode::Kind::None &&
                         chunk->fill == grid->background());
        }
        part_total += part;
        waste_total += waste;
    }
    EXPECT_GT(part_total, 20000u);
    EXPECT_GT(waste_total, 2000u);
}

// The voxels of the grid in the columns of the box, x fastest.
std::vector<uint8_t> dense_columns(const VoxelGrid& grid, const lib_voxel::VoxelBox& columns) {
    std::vector<uint8_t> out;
    const lib_voxel::VoxelBox b = grid.bounds();
    for (int32_t z = b.min_z; z <= b.max_z; ++z) {
        for (int32_t y = std::max(b.min_y, columns.min_y); y <= std::min(b.max_y, columns.max_y);
             ++y) {
            for (int32_t x = std::max(b.min_x, columns.min_x);
                 x <= std::min(b.max_x, columns.max_x); ++x) {
                out.push_back(grid.material_at_voxel(x, y, z));
            }
        }
    }
    return out;
}

// Moves held by a batch leave the grid untouched until it closes, it is
// settled or a probe reads it, then the grid and both counts as the same
// moves applied one at a time leave them, a batch of any length, moves that
// cut nothing among them. Probes between the moves clear the held moves only
// over the columns they read and answer as over the stock the moves one at a
// time leave, their kept column scans among them; a laser's burns change the
// stock at once even while a batch is open.
TEST(PlanningStock, HeldMovesLeaveTheStockAsMovesAppliedOneAtATime) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int held = 0;
    int probed = 0;
    int probes_that_cleared = 0;
    for (int trial = 0; trial < 4; ++trial) {
        static constexpr std::array<uint8_t, 6> kStates = {1, 1, 3, 9, 11, 0};
        std::vector<uint8_t> block(1000);
        for (uint8_t& s : block) {
            s = kStates[rng() % kStates.size()];
        }
        const auto state = [&](int32_t x, int32_t y, int32_t z) {
            const size_t i = static_cast<size_t>((x / 5) + 13 * (y / 5) + 97 * ((z + 40) / 3));
            return block[i % block.size()];
        };
        const auto grid_one = make_grid({0, 0, -12, 40, 30, 0}, 0.5);
        const auto grid_held = make_grid({0, 0, -12, 40, 30, 0}, 0.5);
        testing::paint_grid(*grid_one, state);
        testing::paint_grid(*grid_held, state);
        PlanningStock one = PlanningStock::create(grid_one, 0, 5.0);
        PlanningStock batch = PlanningStock::create(grid_held, 0, 5.0);
        // Half the trials clear every held move a probe reaches only over
        // the probe's blocks.
        if (trial % 2 == 0) {
            batch.whole_move_blocks = 0;
        }
        // A probe of a random kind on both stocks, half of them near an end
        // of the last move, where the stock has just changed, and half with a tool
        // of a voxel or two, whose answer the change decides; false when the
        // held stock's answer differs.
        const auto probe_agrees = [&](int kind, const Point3D& near) {
            const bool close = rng() % 2 == 0;
            const double x = close ? near.x + 8 * (u(rng) - 0.5) : -2 + 44 * u(rng);
            const double y = close ? near.y + 8 * (u(rng) - 0.5) : -2 + 34 * u(rng);
            const double r = rng() % 2 == 0 ? 0.5 + 0.6 * u(rng) : 4 * u(rng);
            const uint64_t counted = batch.overcut_part_voxels + batch.overcut_waste_voxels;
            bool same = true;
            if (kind == 0) {
                // A box settled: its columns as the moves one at a time
                // leave them.
                const double w = 12 * u(rng);
                const double h = 12 * u(rng);
                batch.settle_area(x, y, x + w, y + h);
                const double c = grid_held->voxels_per_mm();
                const lib_voxel::VoxelBox box{
                    lib_voxel::voxel_index(x, c),     lib_voxel::voxel_index(y, c),     0,
                    lib_voxel::voxel_index(x + w, c), lib_voxel::voxel_index(y + h, c), 0};
                same = dense_columns(*grid_held, box) == dense_columns(*grid_one, box);
            } else if (kind == 1) {
                same = stock_top_under_disc(batch, x, y, r) == stock_top_under_disc(one, x, y, r);
            } else if (kind == 2) {
                const lib_polygon::Vec2 a{x, y};
                const lib_polygon::Vec2 b{x + 10 * (u(rng) - 0.5), y + 10 * (u(rng) - 0.5)};
                const double r2 = u(rng) < 0.5 ? std::nan("") : 2 * u(rng);
                const bool marked = rng() % 2 == 0;
                same = highest_obstacle_along(batch, a, b, r, r2, marked) ==
                       highest_obstacle_along(one, a, b, r, r2, marked);
            } else {
                const double x1 = x + 10 * (u(rng) - 0.5);
                const double y1 = y + 10 * (u(rng) - 0.5);
                const double z = -6 * u(rng);
                const ToolShape tool{r / 2, 0, 0};
                same = probe_stock_along_move(batch.probe_context(), x, y, x1, y1, z, tool, 0) ==
                       probe_stock_along_move(one.probe_context(), x, y, x1, y1, z, tool, 0);
            }
            ++probed;
            probes_that_cleared +=
                batch.overcut_part_voxels + batch.overcut_waste_voxels != counted ? 1 : 0;
            return same;
        };
        for (int round = 0; round < 6; ++round) {
            const std::vector<uint8_t> before = dense_copy(*grid_held);
            // Every third round holds its moves without a probe between.
            const bool probes = round % 3 != 0;
            batch.open_batch();
            const int count = 1 + static_cast<int>(rng() % 12);
            Point3D at{40 * u(rng), 30 * u(rng), -8 * u(rng)};
            for (int m = 0; m < count; ++m, ++held) {
                // A pass of touching moves, now and then one without a tool
                // or one above the stock.
                Point3D to{at.x + 12 * (u(rng) - 0.5), at.y + 12 * (u(rng) - 0.5),
                           m % 5 == 4 ? 1.0 : at.z - 2 * u(rng)};
                std::optional<MoveArc> arc;
                if (m % 3 == 1) {
                    arc = MoveArc{at.x + 3, at.y - 2, rng() % 2 == 0};
                    const double r = std::hypot(at.x - arc->center_x, at.y - arc->center_y);
                    const double t = 6.3 * u(rng);
                    to.x = arc->center_x + r * std::cos(t);
                    to.y = arc->center_y + r * std::sin(t);
                }
                const std::optional<ToolShape> tool =
                    m % 7 == 6 ? std::nullopt : std::optional(ToolShape{1.5, 0, 0});
                one.apply_move(at, to, arc, tool, false, 0);
                batch.apply_move(at, to, arc, tool, false, 0);
                const Point3D from = at;
                at = to;
                while (probes && rng() % 4 != 0) {
                    const int kind = static_cast<int>(rng() % 4);
                    // Where the move started, the probes after the last
                    // one read again what they read before it.
                    ASSERT_TRUE(probe_agrees(kind, rng() % 2 == 0 ? from : to))
                        << "trial " << trial << " round " << round << " probe " << kind;
                }
            }
            if (!probes) {
                ASSERT_EQ(dense_copy(*grid_held), before) << "trial " << trial;
            }
            // Settling clears what the batch holds; the batch stays open
            // until it is closed.
            if (round % 2 == 1) {
                batch.settle();
                ASSERT_EQ(dense_copy(*grid_held), dense_copy(*grid_one)) << "trial " << trial;
                ASSERT_TRUE(batch.held_moves.open());
            }
            batch.close_batch();
            ASSERT_FALSE(batch.held_moves.open());
            ASSERT_EQ(dense_copy(*grid_held), dense_copy(*grid_one)) << "trial " << trial;
            ASSERT_EQ(batch.overcut_part_voxels, one.overcut_part_voxels);
            ASSERT_EQ(batch.overcut_waste_voxels, one.overcut_waste_voxels);
        }
        EXPECT_GT(one.overcut_part_voxels, 1000u);
        EXPECT_GT(one.overcut_waste_voxels, 100u);
    }
    EXPECT_GT(held, 100);
    EXPECT_GT(probed, 100);
    EXPECT_GT(probes_that_cleared, 20);

    // A probe at one end of a held move, then one at the other: the
    // second finds what the move cut there, the move cleared whole by the
    // first probe or only over its columns.
    for (const int64_t whole : {int64_t{0}, kWholeMoveBlocks}) {
        const auto long_grid = make_grid({0, 0, -6, 60, 20, 0}, 0.5);
        long_grid->fill_stock(lib_voxel::StockRegion(long_grid->bounds()));
        PlanningStock stock = PlanningStock::create(long_grid, 0, 5.0);
        stock.whole_move_blocks = whole;
        stock.open_batch();
        EXPECT_EQ(stock_top_under_disc(stock, 5, 10, 1.0), 0.0);
        stock.apply_move({5, 10, -2}, {55, 10, -2}, std::nullopt, ToolShape{1.5, 0, 0}, false, 0);
        EXPECT_EQ(stock_top_under_disc(stock, 55, 10, 1.0), -2.0) << whole;
        EXPECT_EQ(stock_top_under_disc(stock, 5, 10, 1.0), -2.0) << whole;
        stock.close_batch();
    }

    const auto grid = make_grid({0, 0, -4, 20, 20, 0}, 0.5);
    grid->fill_stock(lib_voxel::StockRegion(grid->bounds()));
    PlanningStock laser = PlanningStock::create(grid, kLaserMode, 5.0);
    laser.open_batch();
    laser.apply_move({2, 10, 0}, {18, 10, 0}, std::nullopt, ToolShape{0.5, 0, 0}, true, 100);
    EXPECT_EQ(grid->material_at_point(10, 10, -0.1), 0);
    EXPECT_EQ(laser.laser_spots.size(), 1u);
    laser.close_batch();
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::planning_stock_test
