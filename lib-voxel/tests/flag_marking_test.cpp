// Marking passes over a whole grid against the same marks on a dense byte
// array, and the chunk bookkeeping of a pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "lib_polygon/polygon.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "support/dense_grid.hpp"

namespace lib_voxel::flag_marking_test {
namespace {

using lib_polygon::Polygon;

using testing::Dense;

VoxelGrid make_grid(const std::array<double, 6>& box, double res) {
    auto g = VoxelGrid::create(box, res);
    EXPECT_TRUE(g);
    return std::move(*g);
}

VoxelBox random_box(std::mt19937& rng, const VoxelBox& b, int margin) {
    std::uniform_int_distribution<int> x(b.min_x - margin, b.max_x + margin);
    std::uniform_int_distribution<int> y(b.min_y - margin, b.max_y + margin);
    std::uniform_int_distribution<int> z(b.min_z - margin, b.max_z + margin);
    const int x0 = x(rng), x1 = x(rng), y0 = y(rng), y1 = y(rng), z0 = z(rng), z1 = z(rng);
    return {std::min(x0, x1), std::min(y0, y1), std::min(z0, z1),
            std::max(x0, x1), std::max(y0, y1), std::max(z0, z1)};
}

// Structure a reader relies on: no chunk holding only the background, no
// internal node of equal uniform children, no packed leaf of one value, and
// palette counts that match the cells.
void check_node(const OctreeNode& n) {
    using K = OctreeNode::Kind;
    if (n.kind() == K::Internal) {
        bool equal_uniform = true;
        for (const OctreeNode& c : n.children()) {
            check_node(c);
            equal_uniform =
                equal_uniform && c.kind() == K::Uniform && c.value() == n.children()[0].value();
        }
        ASSERT_FALSE(equal_uniform) << "internal node left uncollapsed";
    }
    if (n.kind() == K::PackedLeaf && !n.leaf().byte_mode()) {
        const PackedLeaf& leaf = n.leaf();
        std::array<int, 16> hist{};
        for (size_t c = 0; c < leaf.cell_count; ++c) {
            ++hist[leaf.cell(c) & 15u];
        }
        for (size_t j = 0; j < 16; ++j) {
            ASSERT_EQ(hist[j], leaf.counts[j]) << "palette count of entry " << j;
            ASSERT_NE(hist[j], leaf.cell_count) << "single-valued leaf left packed";
        }
    }
}

// Stock in every cell of each grid at or below layer `top`, and the dense
// array to match.
void stock_below(int32_t top, Dense& dense, std::initializer_list<VoxelGrid*> grids) {
    for (VoxelGrid* g : grids) {
        const VoxelBox b = g->bounds();
        g->fill_stock(StockRegion({b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, top}));
    }
    dense.each([&](int32_t x, int32_t y, int32_t z) { dense.at(x, y, z) = z <= top ? 1 : 0; });
}

void check_grid(const VoxelGrid& g, Dense& dense) {
    for (const auto& [key, chunk] : g.chunks()) {
        ASSERT_FALSE(chunk->root.kind() == OctreeNode::Kind::None && chunk->fill == 0)
            << "unpruned chunk " << key;
        check_node(chunk->root);
    }
    dense.each([&](int32_t x, int32_t y, int32_t z) {
        ASSERT_EQ(g.material_at_voxel(x, y, z), dense.at(x, y, z)) << x << "," << y << "," << z;
    });
}

std::unique_ptr<Volume> random_shape(std::mt19937& rng, const VoxelGrid& g, int kind) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const VoxelBox b = g.bounds();
    const double w = b.max_x - b.min_x;
    const double h = b.max_y - b.min_y;
    const auto px = [&] { return b.min_x - 8 + (w + 16) * u(rng); };
    const auto py = [&] { return b.min_y - 8 + (h + 16) * u(rng); };
    const double z0 = b.min_z + (b.max_z - b.min_z + 6) * u(rng);
    switch (kind) {
        case 0:
            return std::make_unique<BoxVolume>(random_box(rng, b, 6));
        case 1: {
            const SweepProfile p{0, 12, 2 + 6 * u(rng), 4 + 6 * u(rng), 0};
            return sweep_volume(
                ToolSweep::line(1.0, px(), py(), px(), py(), z0, z0 - 6 * u(rng), p));
        }
        case 2: {
            lib_polygon::CircularArc arc;
            arc.center = {px(), py()};
            arc.radius = 4 + 20 * u(rng);
            arc.start_angle = 6 * u(rng);
            arc.sweep = (u(rng) - 0.5) * 4 * std::numbers::pi;
            return sweep_volume(ToolSweep::arc(1.0, arc, z0, z0, SweepProfile{0, 10, 3, 3, 3}));
        }
        default: {
            // A ring (square with a round hole) or a triangle, between two
            // random heights; millimetres equal voxels at resolution 1.
            const double x = px(), y = py(), s = 10 + 40 * u(rng);
            std::vector<Polygon> region;
            if (rng() % 2) {
                region.push_back(
                    *Polygon::create({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}));
                region.push_back(Polygon::circle(x + s / 2, y + s / 2, s / 4)->reversed());
            } else {
                region.push_back(
                    *Polygon::create({{x, y}, {x + s, y + s / 3}, {x + s / 5, y + s}}));
            }
            const double za = b.min_z + (b.max_z - b.min_z) * u(rng);
            const double zb = b.min_z + (b.max_z - b.min_z + 4) * u(rng);
            return std::make_unique<OutlineVolume>(OutlineVolume::create(g, region, za, zb));
        }
    }
}

// Any sequence of set and clear passes over boxes, sweeps and outlines (in
// and beyond the grid) leaves the grid as the same marks leave a dense array,
// and each pass counts the voxels it changed under the states they had.
TEST(FlagMarking, PassesMatchADenseArray) {
    int changed = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Unaligned bounds: border chunks reach past the grid.
        VoxelGrid g = make_grid({-13.2, 4.0, -40.0, 69.6, 73.9, 0.0}, 1.0);
        const VoxelBox b = g.bounds();
        Dense dense(b);
        for (int i = 0; i < 3; ++i) {
            const VoxelBox box = random_box(rng, b, 0);
            g.fill_stock(StockRegion(box));
            dense.each([&](int32_t x, int32_t y, int32_t z) {
                if (BoxVolume(box).contains(x, y, z))
                    dense.at(x, y, z) = 1;
            });
        }
        constexpr std::array<uint8_t, 4> kMasks = {kMarkedBit, kWasteBit, kMarkedBit | kWasteBit,
                                                   kCollisionBit};
        for (int step = 0; step < 40; ++step) {
            const auto shape = random_shape(rng, g, step % 4);
            const uint8_t mask = kMasks[rng() % kMasks.size()];
            const FlagMode mode = rng() % 3 == 0 ? FlagMode::Clear : FlagMode::Set;
            StateCensus counted{};
            mark_flags_in_volume(g, *shape, mask, mode, &counted);
            StateCensus expected{};
            dense.each([&](int32_t x, int32_t y, int32_t z) {
                if (shape->contains(x, y, z)) {
                    uint8_t& v = dense.at(x, y, z);
                    const bool edits = apply_flag_mode(v, mask, mode) != v;
                    changed += edits;
                    expected[v] += edits ? 1 : 0;
                    v = apply_flag_mode(v, mask, mode);
                }
            });
            ASSERT_EQ(counted, expected) << "step " << step;
            if (step % 8 == 7) {
                check_grid(g, dense);
                ASSERT_FALSE(HasFatalFailure()) << "step " << step;
            }
        }
    }
    EXPECT_GT(changed, 100000);
}

// Passes whose floor or top lies inside a layer of leaves of untouched
// stock, as a pocket's floor or a pass's depth does: boxes and outlines
// wide enough to hold whole columns of leaves, their heights anywhere.
// Grid and counts match a dense array.
TEST(FlagMarking, PassesEndingInsideUntouchedLeavesMatchADenseArray) {
    int changed = 0;
    for (unsigned seed : {4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        VoxelGrid g = make_grid({-13.2, 4.0, -40.0, 69.6, 73.9, 0.0}, 1.0);
        const VoxelBox b = g.bounds();
        Dense dense(b);
        g.fill_stock(StockRegion(b));
        dense.each([&](int32_t x, int32_t y, int32_t z) { dense.at(x, y, z) = 1; });
        std::uniform_int_distribution<int32_t> z(b.min_z - 2, b.max_z + 2);
        for (int step = 0; step < 12; ++step) {
            const int32_t za = z(rng);
            const int32_t zb = std::max(za, z(rng));
            const int32_t x0 = b.min_x + static_cast<int32_t>(rng() % 20);
            const int32_t y0 = b.min_y + static_cast<int32_t>(rng() % 20);
            const int32_t x1 = b.max_x - static_cast<int32_t>(rng() % 20);
            const int32_t y1 = b.max_y - static_cast<int32_t>(rng() % 20);
            std::unique_ptr<Volume> shape;
            if (step % 2 == 0) {
                shape = std::make_unique<BoxVolume>(VoxelBox{x0, y0, za, x1, y1, zb});
            } else {
                const std::vector<Polygon> region{
                    *Polygon::create({{static_cast<double>(x0), static_cast<double>(y0)},
                                      {static_cast<double>(x1), static_cast<double>(y0) + 6},
                                      {static_cast<double>(x1) - 4, static_cast<double>(y1)},
                                      {static_cast<double>(x0), static_cast<double>(y1)}})};
                shape = std::make_unique<OutlineVolume>(OutlineVolume::create(g, region, za, zb));
            }
            const uint8_t mask = step % 3 == 2 ? kWasteBit : kMarkedBit;
            const FlagMode mode = step % 4 == 3 ? FlagMode::Clear : FlagMode::Set;
            StateCensus counted{};
            mark_flags_in_volume(g, *shape, mask, mode, &counted);
            StateCensus expected{};
            dense.each([&](int32_t x, int32_t y, int32_t z) {
                if (shape->contains(x, y, z)) {
                    uint8_t& v = dense.at(x, y, z);
                    const bool edits = apply_flag_mode(v, mask, mode) != v;
                    changed += edits;
                    expected[v] += edits ? 1 : 0;
                    v = apply_flag_mode(v, mask, mode);
                }
            });
            ASSERT_EQ(counted, expected) << "step " << step;
        }
        check_grid(g, dense);
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_GT(changed, 100000);
}

// Passes over ground that earlier passes changed in part, as a pocket's
// overlapping moves clear stock: each leaf beside an earlier pass holds cells
// a pass changes and cells it leaves, in leaves of one to eight bits a cell
// (high flag bits spread up to 256 states, beyond a palette's 16). Grid and
// counts match a dense array after every pass.
TEST(FlagMarking, OverlappingPassesOverPartlyChangedLeavesMatchADenseArray) {
    int changed = 0;
    for (unsigned seed : {7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        VoxelGrid g = make_grid({0.0, 0.0, -24.0, 64.0, 48.0, 0.0}, 1.0);
        const VoxelBox b = g.bounds();
        Dense dense(b);
        stock_below(-3, dense, {&g});
        const auto pass = [&](const Volume& shape, uint8_t mask, FlagMode mode) {
            StateCensus counted{};
            mark_flags_in_volume(g, shape, mask, mode, &counted);
            StateCensus expected{};
            dense.each([&](int32_t x, int32_t y, int32_t z) {
                if (shape.contains(x, y, z)) {
                    uint8_t& v = dense.at(x, y, z);
                    const bool edits = apply_flag_mode(v, mask, mode) != v;
                    changed += edits;
                    expected[v] += edits ? 1 : 0;
                    v = apply_flag_mode(v, mask, mode);
                }
            });
            ASSERT_EQ(counted, expected);
        };
        // Boxes of high flag bits first, so that some leaves hold more
        // states than a palette takes.
        if (seed == 8u) {
            for (int i = 0; i < 24; ++i) {
                pass(BoxVolume(random_box(rng, b, 0)), static_cast<uint8_t>(16u << (rng() % 4)),
                     FlagMode::Set);
                ASSERT_FALSE(HasFatalFailure());
            }
        }
        // Rows of overlapping moves at several depths, lines and arcs, each
        // a quarter of the tool from the last; now and then another bit set
        // or cleared under one.
        for (int depth = 0; depth < 3; ++depth) {
            const double z = -2.0 - 5.0 * depth;
            for (int i = 0; i < 14; ++i) {
                const double y = 2.0 + 3.0 * i + u(rng);
                const SweepProfile p{0, 12, 6, 6, 0};
                std::unique_ptr<Volume> shape;
                if (i % 3 == 2) {
                    lib_polygon::CircularArc arc;
                    arc.center = {32.0 + 4 * u(rng), y - 20.0};
                    arc.radius = 20.0;
                    arc.start_angle = 0.4;
                    arc.sweep = 2.2;
                    shape = sweep_volume(ToolSweep::arc(1.0, arc, z, z, p));
                } else {
                    shape =
                        sweep_volume(ToolSweep::line(1.0, -4.0 + 8 * u(rng), y, 68.0 - 8 * u(rng),
                                                     y + u(rng), z, z - u(rng), p));
                }
                pass(*shape, kMaterialBit, FlagMode::Clear);
                ASSERT_FALSE(HasFatalFailure()) << "depth " << depth << " move " << i;
                if (rng() % 4 == 0) {
                    pass(*shape, rng() % 2 ? kMarkedBit : kWasteBit,
                         rng() % 2 ? FlagMode::Set : FlagMode::Clear);
                    ASSERT_FALSE(HasFatalFailure()) << "depth " << depth << " move " << i;
                }
            }
            check_grid(g, dense);
            ASSERT_FALSE(HasFatalFailure()) << "depth " << depth;
        }
    }
    EXPECT_GT(changed, 20000);
}

// A batch of volumes marked as one union pass leaves the grid as the same
// volumes marked one after another, and counts each changed voxel once under
// the state it had: random boxes, sweeps and outlines in and beyond the grid,
// and rows of overlapping level and sloped moves of one pass (lines, arcs,
// helix turns) over leaves that earlier passes left holding several states.
TEST(FlagMarking, AUnionPassMatchesItsVolumesOneAfterAnother) {
    int changed = 0;
    int walked_together = 0;
    for (unsigned seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const std::array<double, 6> box = {-13.2, 4.0, -40.0, 69.6, 73.9, 0.0};
        VoxelGrid one = make_grid(box, 1.0);
        VoxelGrid batch = make_grid(box, 1.0);
        const VoxelBox b = one.bounds();
        Dense dense(b);
        stock_below(-3, dense, {&one, &batch});
        // Other bits set in boxes first: leaves of several states, some with
        // more than a palette's 16.
        for (int i = 0; i < 10; ++i) {
            const BoxVolume marked(random_box(rng, b, 0));
            const auto bit = static_cast<uint8_t>(seed % 2 ? 16u << (rng() % 4) : kMarkedBit);
            mark_flags_in_volume(one, marked, bit, FlagMode::Set);
            mark_flags_in_volume(batch, marked, bit, FlagMode::Set);
            dense.each([&](int32_t x, int32_t y, int32_t z) {
                if (marked.contains(x, y, z)) {
                    dense.at(x, y, z) |= bit;
                }
            });
        }
        const auto pocket_move = [&](int i, double z) -> std::unique_ptr<Volume> {
            const SweepProfile p{0, 12, 6, 6, 0};
            const double y = 2.0 + 3.0 * i + u(rng);
            if (i % 4 == 3) {
                // A helix turn, down by a voxel or two.
                lib_polygon::CircularArc arc;
                arc.center = {10.0 + 40 * u(rng), 10.0 + 50 * u(rng)};
                arc.radius = 2.0 + 4 * u(rng);
                arc.start_angle = 6 * u(rng);
                arc.sweep = (u(rng) < 0.5 ? -1.0 : 1.0) * (1.0 + 5.0 * u(rng));
                return sweep_volume(ToolSweep::arc(1.0, arc, z + 2 * u(rng), z, p));
            }
            if (i % 4 == 2) {
                lib_polygon::CircularArc arc;
                arc.center = {32.0 + 4 * u(rng), y - 20.0};
                arc.radius = 20.0;
                arc.start_angle = 0.4;
                arc.sweep = 2.2;
                return sweep_volume(ToolSweep::arc(1.0, arc, z, z, p));
            }
            return sweep_volume(ToolSweep::line(1.0, -4.0 + 8 * u(rng), y, 68.0 - 8 * u(rng),
                                                y + u(rng), z, z - (i % 2) * 2 * u(rng), p));
        };
        for (int round = 0; round < 12; ++round) {
            std::vector<std::unique_ptr<Volume>> shapes;
            const size_t count = 2 + rng() % 14;
            const bool pocket = round % 2 == 0;
            const double z = -2.0 - 4.0 * (round / 2);
            for (size_t i = 0; i < count; ++i) {
                shapes.push_back(pocket ? pocket_move(static_cast<int>(i), z)
                                        : random_shape(rng, one, static_cast<int>(rng() % 4)));
            }
            const uint8_t mask =
                pocket || rng() % 2 ? kMaterialBit : static_cast<uint8_t>(kMarkedBit);
            const FlagMode mode = pocket || rng() % 3 != 0 ? FlagMode::Clear : FlagMode::Set;
            StateCensus each{};
            for (const auto& shape : shapes) {
                mark_flags_in_volume(one, *shape, mask, mode, &each);
            }
            std::vector<const Volume*> volumes;
            for (const auto& shape : shapes) {
                volumes.push_back(shape.get());
            }
            StateCensus together{};
            mark_flags_in_volumes(batch, volumes, mask, mode, &together);
            ASSERT_EQ(together, each) << "round " << round;
            StateCensus expected{};
            dense.each([&](int32_t x, int32_t y, int32_t z) {
                const bool inside = std::any_of(shapes.begin(), shapes.end(), [&](const auto& s) {
                    return s->contains(x, y, z);
                });
                uint8_t& v = dense.at(x, y, z);
                if (inside && apply_flag_mode(v, mask, mode) != v) {
                    ++expected[v];
                    ++changed;
                    v = apply_flag_mode(v, mask, mode);
                }
            });
            ASSERT_EQ(together, expected) << "round " << round;
            walked_together += static_cast<int>(count);
            check_grid(batch, dense);
            ASSERT_FALSE(HasFatalFailure()) << "round " << round;
        }
        check_grid(one, dense);
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_GT(changed, 50000);
    EXPECT_GT(walked_together, 200);
}

// A pocket's levels cleared as union passes that share a memo of their
// footprints leave the grid and the counts as their moves one after
// another: the same lines and arcs (full circles among them) level after
// level at depths between the layers, where each level after the first takes
// its footprints over; a level whose moves differ from the last in one
// coordinate or the tool's radius, and ball-nosed and sloped moves, drawn
// anew.
TEST(FlagMarking, LevelsTakingOverFootprintsMatchTheirMovesOneAfterAnother) {
    uint64_t taken = 0;
    int changed = 0;
    for (unsigned seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const std::array<double, 6> box = {-13.2, 4.0, -40.0, 69.6, 73.9, 0.0};
        VoxelGrid one = make_grid(box, 1.0);
        VoxelGrid batch = make_grid(box, 1.0);
        const VoxelBox b = one.bounds();
        Dense dense(b);
        stock_below(-1, dense, {&one, &batch});
        // The XY of a level's moves: lines, arcs and full circles.
        struct Path {
            bool arc = false;
            double x0, y0, x1, y1;
            lib_polygon::CircularArc circle;
        };
        std::vector<Path> paths;
        for (int i = 0; i < 14; ++i) {
            Path p;
            if (i % 3 == 0) {
                p.x0 = -4.0 + 20 * u(rng);
                p.y0 = 8.0 + 60 * u(rng);
                p.x1 = p.x0 + 50 * u(rng);
                p.y1 = p.y0 + 10 * (u(rng) - 0.5);
            } else {
                p.arc = true;
                p.circle.center = {10.0 + 45 * u(rng), 12.0 + 50 * u(rng)};
                p.circle.radius = 1.0 + 18 * u(rng);
                p.circle.start_angle = 6 * u(rng);
                p.circle.sweep = i % 3 == 1 ? 2 * std::numbers::pi
                                            : (u(rng) < 0.5 ? -1.0 : 1.0) * (0.3 + 5 * u(rng));
            }
            paths.push_back(p);
        }
        const SweepProfile flat{0, 12, 3.5, 3.5, 0};
        const SweepProfile ball{0, 12, 3.0, 3.0, 3.0};
        LevelRowsMemo memo;
        for (int level = 0; level < 9; ++level) {
            SCOPED_TRACE(level);
            const double z = -1.3 - 2.7 * level;
            // Levels 4 and 7 move one path a little, level 6 widens the
            // tool: their footprints are drawn anew, and the next level's
            // taken over from them.
            const SweepProfile& profile = level == 6 ? SweepProfile{0, 12, 3.6, 3.6, 0} : flat;
            std::vector<std::unique_ptr<Volume>> shapes;
            for (size_t i = 0; i < paths.size(); ++i) {
                Path p = paths[i];
                if ((level == 4 || level == 7) && i == 3) {
                    p.circle.center.x += 1e-9;
                    p.x0 += 1e-9;
                }
                if (p.arc) {
                    shapes.push_back(sweep_volume(ToolSweep::arc(1.0, p.circle, z, z, profile)));
                } else {
                    shapes.push_back(
                        sweep_volume(ToolSweep::line(1.0, p.x0, p.y0, p.x1, p.y1, z, z, profile)));
                }
            }
            // Beside them a ball-nosed level move and a ramp.
            shapes.push_back(sweep_volume(ToolSweep::line(1.0, 0.0, 40.0, 30.0, 45.0, z, z, ball)));
            shapes.push_back(
                sweep_volume(ToolSweep::line(1.0, 40.0, 10.0, 60.0, 30.0, z + 2.0, z, flat)));
            StateCensus each{};
            for (const auto& shape : shapes) {
                mark_flags_in_volume(one, *shape, kMaterialBit, FlagMode::Clear, &each);
            }
            std::vector<const Volume*> volumes;
            for (const auto& shape : shapes) {
                volumes.push_back(shape.get());
            }
            StateCensus together{};
            mark_flags_in_volumes(batch, volumes, kMaterialBit, FlagMode::Clear, &together,
                                  lib_polygon::Execution::serial(), &memo);
            ASSERT_EQ(together, each);
            dense.each([&](int32_t x, int32_t y, int32_t zi) {
                const bool inside = std::any_of(shapes.begin(), shapes.end(), [&](const auto& s) {
                    return s->contains(x, y, zi);
                });
                uint8_t& v = dense.at(x, y, zi);
                if (inside && (v & kMaterialBit) != 0) {
                    ++changed;
                    v = apply_flag_mode(v, kMaterialBit, FlagMode::Clear);
                }
            });
            check_grid(batch, dense);
            ASSERT_FALSE(HasFatalFailure());
        }
        check_grid(one, dense);
        ASSERT_FALSE(HasFatalFailure());
        // Levels 1, 2, 3, 5 and 8 take over the footprint of their moves'
        // own layers at least; levels 4, 6 and 7 draw theirs.
        EXPECT_GE(memo.taken_over(), 5u);
        taken += memo.taken_over();
    }
    EXPECT_GT(changed, 20000);
    EXPECT_GE(taken, 15u);
}

TEST(FlagMarking, ChunksAreCreatedForASetAndPrunedWhenClearedAgain) {
    VoxelGrid g = make_grid({0, 0, -64, 128, 128, 0}, 1.0);  // chunks of 32
    const BoxVolume box({10, 10, -64, 100, 70, -3});
    mark_flags_in_volume(g, box, kWasteBit, FlagMode::Set);
    ASSERT_EQ(g.chunk_count(), 4u * 3u * 2u);
    // The chunk (1, 1) of the lower layer lies wholly inside: one value.
    const auto inner = g.find_chunk(VoxelGrid::chunk_key(1, 1, 0));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->root.kind(), OctreeNode::Kind::None);
    EXPECT_EQ(inner->fill, kWasteBit);
    EXPECT_EQ(g.material_at_voxel(10, 10, -64), kWasteBit);
    EXPECT_EQ(g.material_at_voxel(9, 10, -64), 0);
    EXPECT_EQ(g.material_at_voxel(100, 70, -3), kWasteBit);
    EXPECT_EQ(g.material_at_voxel(100, 70, -2), 0);

    // Clearing another bit changes nothing; clearing the bit removes all.
    mark_flags_in_volume(g, box, kMarkedBit, FlagMode::Clear);
    EXPECT_EQ(g.find_chunk(VoxelGrid::chunk_key(1, 1, 0)), inner);
    EXPECT_EQ(inner->fill, kWasteBit);
    mark_flags_in_volume(g, box, kWasteBit, FlagMode::Clear);
    EXPECT_EQ(g.chunk_count(), 0u);
}

// A pass over part of a leaf that takes every cell of one of its states and
// some of another, both changing to states the leaf does not hold: the leaf
// ends holding each cell's changed state, its palette counts right, and the
// pass counts what it changed.
TEST(FlagMarking, APassTakingEveryCellOfOneStateOfALeafAndPartOfAnother) {
    struct Case {
        const char* name;
        uint8_t flags;
        FlagMode mode;
    };
    const std::array<Case, 2> cases = {{{"material cleared", kMaterialBit, FlagMode::Clear},
                                        {"waste set", kWasteBit, FlagMode::Set}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoxelGrid g = make_grid({0, 0, -32, 32, 32, 0}, 1.0);  // one chunk, leaves of 16
        g.fill_stock(StockRegion(g.bounds()));
        Dense dense(g.bounds());
        dense.each([&](int32_t x, int32_t y, int32_t z) { dense.at(x, y, z) = kMaterialBit; });
        const auto pass = [&](const VoxelBox& box, uint8_t flags, FlagMode mode) {
            StateCensus counted{};
            mark_flags_in_volume(g, BoxVolume(box), flags, mode, &counted);
            StateCensus expected{};
            dense.each([&](int32_t x, int32_t y, int32_t z) {
                uint8_t& v = dense.at(x, y, z);
                if (BoxVolume(box).contains(x, y, z) && apply_flag_mode(v, flags, mode) != v) {
                    ++expected[v];
                    v = apply_flag_mode(v, flags, mode);
                }
            });
            EXPECT_EQ(counted, expected);
        };
        // The first leaf (x, y 0..15, z -32..-17) gets a second state in a
        // slab, then a box round the slab and part of the rest changes both.
        pass({0, 0, -32, 3, 15, -17}, kMarkedBit, FlagMode::Set);
        pass({0, 0, -32, 9, 15, -17}, c.flags, c.mode);
        check_grid(g, dense);
        // Again beside it, over a leaf that now holds three states.
        pass({0, 0, -32, 11, 15, -17}, kCollisionBit, FlagMode::Set);
        check_grid(g, dense);
    }
}

TEST(FlagMarking, PartlyCoveredLeavesGoBackToOneValueWhenTheRestIsMarked) {
    VoxelGrid g = make_grid({0, 0, -32, 32, 32, 0}, 1.0);  // one chunk, leaves of 16
    g.fill_stock(StockRegion(g.bounds()));
    // One octant of a leaf exactly, then the rest of the chunk.
    mark_flags_in_volume(g, BoxVolume({0, 0, -32, 7, 7, -25}), kMarkedBit, FlagMode::Set);
    const auto chunk = g.find_chunk(VoxelGrid::chunk_key(0, 0, 0));
    ASSERT_TRUE(chunk);
    ASSERT_NE(chunk->root.kind(), OctreeNode::Kind::None);
    EXPECT_EQ(g.material_at_voxel(7, 7, -25), kMaterialBit | kMarkedBit);
    EXPECT_EQ(g.material_at_voxel(8, 7, -25), kMaterialBit);
    mark_flags_in_volume(g, BoxVolume(g.bounds()), kMarkedBit, FlagMode::Set);
    EXPECT_EQ(chunk->root.kind(), OctreeNode::Kind::None);
    EXPECT_EQ(chunk->fill, kMaterialBit | kMarkedBit);
}

}  // namespace
}  // namespace lib_voxel::flag_marking_test
