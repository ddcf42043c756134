// The footprint of a batch's level moves against the moves themselves: every
// voxel, row and box it answers as their union answers it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "internal/level_footprint.hpp"
#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/volume_query.hpp"

namespace lib_voxel::level_footprint_test {
namespace {

VoxelGrid make_grid(const std::array<double, 6>& box, double res) {
    auto g = VoxelGrid::create(box, res);
    EXPECT_TRUE(g);
    return std::move(*g);
}

bool in_box(const VoxelBox& b, int32_t x, int32_t y, int32_t z) {
    return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y && z >= b.min_z &&
           z <= b.max_z;
}

// Rows of level moves of one tool at one height, lines and arcs, some
// running past the grid's sides (so that their queries are clipped), drawn
// into one footprint: each voxel is in it exactly when it is in one of the
// moves drawn (within the grid and the moves' alike layers); a row's Span or
// Empty answer holds voxel for voxel; a box it calls outside holds none of
// them and one it calls inside only theirs; a square within one tile reads
// off it as those voxels.
TEST(LevelFootprint, AnswersEveryVoxelRowAndBoxAsTheUnionOfItsMoves) {
    int inside_boxes = 0;
    int outside_boxes = 0;
    int spans = 0;
    int tested = 0;
    int drawn_moves = 0;
    int squares = 0;
    int refused_squares = 0;
    for (unsigned seed : {3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const VoxelGrid grid = make_grid({-7.0, 2.0, -20.0, 61.0, 58.0, 0.0}, 1.0);
        const VoxelBox g = grid.bounds();
        const SweepProfile tool{0, 12, 4, 4, 0};
        const double z = -6.0 - 3.0 * seed;
        std::vector<std::unique_ptr<Volume>> moves;
        for (int i = 0; i < 14; ++i) {
            if (i % 3 == 2) {
                lib_polygon::CircularArc arc;
                arc.center = {-5.0 + 70 * u(rng), 60 * u(rng)};
                arc.radius = 3.0 + 15 * u(rng);
                arc.start_angle = 6 * u(rng);
                arc.sweep = (u(rng) - 0.5) * 2.5 * std::numbers::pi;
                moves.push_back(sweep_volume(ToolSweep::arc(1.0, arc, z, z, tool)));
                continue;
            }
            // Short rows any way round, so that rows of the footprint hold
            // several runs with gaps on both sides of tile edges.
            const double x0 = -12.0 + 80 * u(rng);
            const double y0 = -4.0 + 66 * u(rng);
            const double angle = 2 * std::numbers::pi * u(rng);
            const double length = 6 + 30 * u(rng);
            moves.push_back(
                sweep_volume(ToolSweep::line(1.0, x0, y0, x0 + length * std::cos(angle),
                                             y0 + length * std::sin(angle), z, z, tool)));
        }
        // Long rows along x, whose bands cover whole tiles in every row they
        // hold of a row of tiles, and together draw tiles whole.
        for (const double y : {20.0, 27.0, 34.0, 41.5, 48.5}) {
            moves.push_back(
                sweep_volume(ToolSweep::line(1.0, -5.0, y, 58.0, y + 2.0 * u(rng), z, z, tool)));
        }
        std::vector<VolumeQuery> queries;
        for (const auto& m : moves) {
            queries.push_back(VolumeQuery::in_grid(*m, grid));
        }
        const std::optional<LayerRange> layers = LevelFootprint::level_layers(queries.front());
        ASSERT_TRUE(layers);
        LevelFootprint footprint({g.min_x - 4, g.min_y - 4, 0, g.max_x + 4, g.max_y + 4, 0},
                                 *layers, grid.anchor()[0], grid.anchor()[1]);
        std::vector<const VolumeQuery*> drawn;
        for (const VolumeQuery& q : queries) {
            // A move off the grid reaches no layer.
            if (LevelFootprint::level_layers(q) != layers) {
                continue;
            }
            if (footprint.add(q)) {
                drawn.push_back(&q);
            }
        }
        drawn_moves += static_cast<int>(drawn.size());
        // The whole tiles noted, as the marking passes note them, but for one
        // seed: classify answers alike either way.
        if (seed != 4) {
            footprint.note_whole_tiles();
        }
        const auto in_union = [&](int32_t x, int32_t y, int32_t z) {
            if (z < layers->from || z > layers->to) {
                return false;
            }
            for (const VolumeQuery* q : drawn) {
                if ((!q->clip || in_box(*q->clip, x, y, z)) && q->volume->contains(x, y, z)) {
                    return true;
                }
            }
            return false;
        };
        const VoxelBox around{g.min_x - 3, g.min_y - 3, layers->from - 2,
                              g.max_x + 3, g.max_y + 3, layers->to + 2};
        for (int32_t z = around.min_z; z <= around.max_z; ++z) {
            for (int32_t y = around.min_y; y <= around.max_y; ++y) {
                for (int32_t x = around.min_x; x <= around.max_x; ++x) {
                    ASSERT_EQ(footprint.contains(x, y, z), in_union(x, y, z))
                        << x << "," << y << "," << z;
                }
            }
        }
        for (int i = 0; i < 1500; ++i) {
            const int32_t y = around.min_y + static_cast<int32_t>(rng() % 66);
            const int32_t z = around.min_z + static_cast<int32_t>(rng() % 12);
            const int32_t a = around.min_x + static_cast<int32_t>(rng() % 76);
            const int32_t b = a + static_cast<int32_t>(rng() % 70);
            const RowSpan span = footprint.row_span(y, z, a, b);
            if (span.kind == RowSpan::Test) {
                ++tested;
                continue;
            }
            spans += span.kind == RowSpan::Span ? 1 : 0;
            for (int32_t x = a; x <= b; ++x) {
                const bool in_span = span.kind == RowSpan::Span && x >= span.start && x <= span.end;
                ASSERT_EQ(in_span, in_union(x, y, z)) << x << "," << y << "," << z;
            }
        }
        for (int i = 0; i < 300; ++i) {
            const int32_t edge = 1 + static_cast<int32_t>(rng() % 20);
            const int32_t x0 = around.min_x + static_cast<int32_t>(rng() % 76);
            const int32_t y0 = around.min_y + static_cast<int32_t>(rng() % 66);
            const int32_t z0 = around.min_z + static_cast<int32_t>(rng() % 12);
            const VoxelBox box{x0, y0, z0, x0 + edge - 1, y0 + edge - 1, z0 + (edge - 1) / 4};
            const int c = footprint.classify(box);
            if (c == kPartial) {
                continue;
            }
            (c == kInside ? inside_boxes : outside_boxes) += 1;
            for (int32_t z = box.min_z; z <= box.max_z; ++z) {
                for (int32_t y = box.min_y; y <= box.max_y; ++y) {
                    for (int32_t x = box.min_x; x <= box.max_x; ++x) {
                        ASSERT_EQ(in_union(x, y, z), c == kInside) << x << "," << y << "," << z;
                    }
                }
            }
        }
        // Squares of 4, 8 and 16 voxels on a side, half of them laid on the
        // tiles' grid as a leaf of the stock lies: one within a tile is
        // answered bit for bit, one across a tile's edge is refused.
        for (int i = 0; i < 600; ++i) {
            const int32_t n = int32_t{4} << (rng() % 3);
            int32_t x0 = around.min_x + static_cast<int32_t>(rng() % 76);
            int32_t y0 = around.min_y + static_cast<int32_t>(rng() % 66);
            if (i % 2 == 0) {
                const auto on_grid = [n](int32_t v, int32_t anchor) {
                    return anchor +
                           static_cast<int32_t>(std::floor((v - anchor) / static_cast<double>(n))) *
                               n;
                };
                x0 = on_grid(x0, grid.anchor()[0]);
                y0 = on_grid(y0, grid.anchor()[1]);
            }
            const int32_t z = around.min_z + static_cast<int32_t>(rng() % 12);
            std::array<uint32_t, 16> rows{};
            if (!footprint.square_cells(x0, y0, z, n, rows)) {
                ++refused_squares;
                continue;
            }
            ++squares;
            for (int32_t ly = 0; ly < n; ++ly) {
                for (int32_t lx = 0; lx < n; ++lx) {
                    ASSERT_EQ((rows[static_cast<size_t>(ly)] >> lx & 1u) != 0,
                              in_union(x0 + lx, y0 + ly, z))
                        << x0 + lx << "," << y0 + ly << "," << z;
                }
            }
        }
    }
    EXPECT_GT(squares, 600);
    EXPECT_GT(refused_squares, 100);
    EXPECT_GT(drawn_moves, 25);
    EXPECT_GT(spans, 300);
    EXPECT_GT(tested, 100);
    EXPECT_GT(inside_boxes, 30);
    EXPECT_GT(outside_boxes, 30);
}

}  // namespace
}  // namespace lib_voxel::level_footprint_test
