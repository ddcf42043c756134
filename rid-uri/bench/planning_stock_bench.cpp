// Replaying a pocket's moves through the planning stock (count the overcut,
// clear the swept material) against a dense byte array of the same stock
// cleared by asking each move's volume about every voxel of its bounds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"

namespace {

using rid_uri::Point3D;
using rid_uri::toolpath::plan::PlanningStock;
using rid_uri::toolpath::plan::ToolShape;

// 300 × 200 × 20 mm at 0.2 mm.
constexpr std::array<double, 6> kStockBox = {0, 0, -20, 300, 200, 0};
// At this cell the stock is about 1500 x 1000 x 100 voxels, 150 million, which is also roughly the
// byte count of the dense array. Halving the cell multiplies both by eight.
constexpr double kStockResolution = 0.2;
constexpr size_t kStockMoves = 10000;
constexpr ToolShape kStockTool{3.0, 0.0, 0.0};  // 6 mm flat

struct Move {
    Point3D start;
    Point3D end;
};

// A zigzag pocket over the whole stock, 3 mm stepover, 2 mm depth passes,
// its rows cut in 5 mm moves; the first kStockMoves moves.
std::vector<Move> pocket_moves() {
    std::vector<Move> moves;
    // Only the move count ends this loop. A full pass has 64 rows of 58 moves and 63 links, 3775
    // in all, so 10,000 moves end during the third pass at z = -6, well inside the 20 mm stock. A
    // much larger count would go below it.
    for (double z = -2; moves.size() < kStockMoves; z -= 2) {
        bool forward = true;
        // The count is tested at every level, so the list stops at exactly kStockMoves, even in
        // the middle of a row. Each pass starts again at (5, 5) with no move joining it to the one
        // before; this works because every move holds its own start.
        for (double y = 5; y <= 195 && moves.size() < kStockMoves; y += 3, forward = !forward) {
            for (double s = 0; s < 290 && moves.size() < kStockMoves; s += 5) {
                // Forward rows run from 5 to 295 and the others back. The limits on x1 matter only
                // if the step stops dividing the 290 mm row evenly.
                const double x0 = forward ? 5 + s : 295 - s;
                const double x1 = forward ? std::min(295.0, x0 + 5) : std::max(5.0, x0 - 5);
                moves.push_back({{x0, y, z}, {x1, y, z}});
            }
            // The link to the next row starts at the x where this row ended. The last row, y =
            // 194, gets none because 197 is past the limit.
            if (moves.size() < kStockMoves && y + 3 <= 195) {
                const double x = forward ? 295 : 5;
                moves.push_back({{x, y, z}, {x, y + 3, z}});
            }
        }
    }
    return moves;
}

std::shared_ptr<lib_voxel::VoxelGrid> stock_grid() {
    auto grid = std::make_shared<lib_voxel::VoxelGrid>(
        lib_voxel::VoxelGrid::create(kStockBox, kStockResolution).value());
    grid->fill_stock(lib_voxel::StockRegion(grid->bounds()));
    return grid;
}

void BM_PlanningStockApplyMove(benchmark::State& state) {
    const std::vector<Move> moves = pocket_moves();
    // Kept outside the loop so that the last replay's count can be reported. Both benchmarks give
    // this counter, so their results can be compared as well as their times.
    uint64_t overcut = 0;
    for (auto _ : state) {
        // A replay removes material, so each iteration needs a full stock again. Building it is
        // kept out of the time.
        state.PauseTiming();
        PlanningStock stock = PlanningStock::create(stock_grid(), 0, 5.0);
        state.ResumeTiming();
        for (const Move& m : moves) {
            stock.apply_move(m.start, m.end, std::nullopt, kStockTool, false, 0);
        }
        overcut = stock.overcut_part_voxels;
        benchmark::DoNotOptimize(overcut);
    }
    state.counters["overcut_voxels"] = static_cast<double>(overcut);
}

// The baseline: one byte per voxel, every voxel of each move's bounds asked.
void BM_DenseArrayContains(benchmark::State& state) {
    const std::vector<Move> moves = pocket_moves();
    // Supplies the bounds and the grid that the move volumes are made for. The material is tracked
    // in the dense array instead.
    const std::shared_ptr<lib_voxel::VoxelGrid> shape = stock_grid();
    const lib_voxel::VoxelBox g = shape->bounds();
    // The bounds are inclusive, hence the + 1: indices 0 to 1499 are 1500 voxels.
    const int64_t nx = g.max_x - g.min_x + 1;
    const int64_t ny = g.max_y - g.min_y + 1;
    const int64_t nz = g.max_z - g.min_z + 1;
    std::vector<uint8_t> dense(static_cast<size_t>(nx * ny * nz));
    uint64_t overcut = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Refilled along with the count, untimed, so every iteration starts from uncut stock.
        std::fill(dense.begin(), dense.end(), lib_voxel::kMaterialBit);
        overcut = 0;
        state.ResumeTiming();
        for (const Move& m : moves) {
            const auto volume = rid_uri::toolpath::plan::tool_move_volume(
                *shape, false, m.start, m.end, std::nullopt, kStockTool);
            const lib_voxel::VoxelBox b = volume->bounds();
            // The three loops cover the overlap of the move's box with the grid. Voxels outside
            // the grid have no byte, and their index would fall on another row or outside the
            // array.
            for (int32_t z = std::max(b.min_z, g.min_z); z <= std::min(b.max_z, g.max_z); ++z) {
                for (int32_t y = std::max(b.min_y, g.min_y); y <= std::min(b.max_y, g.max_y); ++y) {
                    // x varies fastest, then y, then z. With nx = 1500 and ny = 1000, the voxel at
                    // offsets x 2, y 3, z 1 has index (1 * 1000 + 3) * 1500 + 2 = 1,504,502.
                    const size_t row =
                        static_cast<size_t>(((z - g.min_z) * ny + (y - g.min_y)) * nx);
                    for (int32_t x = std::max(b.min_x, g.min_x); x <= std::min(b.max_x, g.max_x);
                         ++x) {
                        if (!volume->contains(x, y, z)) {
                            continue;
                        }
                        uint8_t& v = dense[row + static_cast<size_t>(x - g.min_x)];
                        // Tested before the bit is cleared, so a voxel counts once, for the first
                        // move that reaches it, however much later moves overlap.
                        overcut += lib_voxel::state_matches(v, lib_voxel::kMaterialBit) ? 1 : 0;
                        v = static_cast<uint8_t>(v & ~lib_voxel::kMaterialBit);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(overcut);
    }
    state.counters["overcut_voxels"] = static_cast<double>(overcut);
}

// The iteration count is fixed because a single replay is long; otherwise the library would choose
// the number itself.
BENCHMARK(BM_DenseArrayContains)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlanningStockApplyMove)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
