// The census of a 300 × 200 × 20 mm stock at 0.2 mm after a 120 × 80 × 6 mm
// pocket was claimed and cut (one voxel left uncut along its walls and
// floor, as a tool's sweep leaves): the three counts one by one and in one
// walk, against a dense loop that reads every voxel of the stock box
// through a chunk cursor and looks round each uncut one.

#include <benchmark/benchmark.h>

#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/voxel_cursor.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/generation/voxel_census.hpp"

namespace {

namespace generation = rid_uri::generation;
using lib_voxel::FlagMode;
using lib_voxel::VoxelBox;

constexpr double kResolution = 0.2;

// The stock with the pocket claimed over x 100 .. 220, y 60 .. 140, z −6 .. 0
// mm and cut but for its walls' and floor's outer voxel layer.
const generation::StockModel& pocket_stock() {
    static const generation::StockModel stock = [] {
        generation::StockModel s =
            generation::create_stock_model(300, 200, 20, 0, 0, kResolution, 3.0).value();
        const lib_voxel::BoxVolume claim(VoxelBox{500, 300, -30, 1099, 699, -1});
        lib_voxel::mark_flags_in_volume(*s.grid, claim, lib_voxel::kMarkedBit, FlagMode::Set);
        const lib_voxel::BoxVolume cut(VoxelBox{501, 301, -29, 1098, 698, -1});
        lib_voxel::mark_flags_in_volume(*s.grid, cut, lib_voxel::kMaterialBit, FlagMode::Clear);
        return s;
    }();
    return stock;
}

generation::VoxelRegion stock_region(const generation::StockModel& s) {
    return generation::voxel_region_from_box(*s.grid, {s.box_min_x, s.box_min_y, s.box_min_z},
                                             {s.box_max_x, s.box_max_y, s.box_max_z});
}

struct Counts {
    uint64_t uncut = 0;
    uint64_t cut = 0;
    uint64_t isolated = 0;
};

bool is_cut(uint8_t s) {
    return (s & 3) == lib_voxel::kMarkedBit;
}

// Every voxel of the region read through the cursor of its chunk.
Counts dense_census(const lib_voxel::VoxelGrid& grid, const generation::VoxelRegion& region) {
    Counts c;
    for (const lib_voxel::ChunkPosition& at : generation::chunk_positions_in_region(grid, region)) {
        lib_voxel::VoxelCursor cursor(grid, grid.chunk_coord(0, at.origin[0]),
                                      grid.chunk_coord(1, at.origin[1]),
                                      grid.chunk_coord(2, at.origin[2]));
        const VoxelBox& b = region.box;
        const int32_t edge = grid.chunk_size();
        for (int32_t z = std::max(at.origin[2], b.min_z);
             z <= std::min(at.origin[2] + edge - 1, b.max_z); ++z) {
            for (int32_t y = std::max(at.origin[1], b.min_y);
                 y <= std::min(at.origin[1] + edge - 1, b.max_y); ++y) {
                for (int32_t x = std::max(at.origin[0], b.min_x);
                     x <= std::min(at.origin[0] + edge - 1, b.max_x); ++x) {
                    cursor.seek(x, y, z);
                    const uint8_t s = cursor.value();
                    if (is_cut(s)) {
                        ++c.cut;
                    } else if ((s & 3) == 3) {
                        ++c.uncut;
                        c.isolated += generation::has_cut_neighbour(cursor) ? 0 : 1;
                    }
                }
            }
        }
    }
    return c;
}

void BM_CensusOfPocketStock(benchmark::State& state) {
    const generation::StockModel& stock = pocket_stock();
    const generation::VoxelRegion region = stock_region(stock);
    Counts c;
    for (auto _ : state) {
        c.uncut =
            generation::count_voxels_in_region(*stock.grid, region, generation::CensusState::Uncut);
        c.cut =
            generation::count_voxels_in_region(*stock.grid, region, generation::CensusState::Cut);
        c.isolated = generation::count_isolated_uncut(*stock.grid, region);
        benchmark::DoNotOptimize(c);
    }
    state.counters["uncut"] = static_cast<double>(c.uncut);
    state.counters["cut"] = static_cast<double>(c.cut);
    state.counters["isolated"] = static_cast<double>(c.isolated);
}
BENCHMARK(BM_CensusOfPocketStock)->Unit(benchmark::kMillisecond);

// The three counts of one walk, as the statistics take them.
void BM_CensusOfPocketStockOneWalk(benchmark::State& state) {
    const generation::StockModel& stock = pocket_stock();
    const generation::VoxelRegion region = stock_region(stock);
    generation::CensusCounts c;
    for (auto _ : state) {
        c = generation::take_census(*stock.grid, region);
        benchmark::DoNotOptimize(c);
    }
    state.counters["uncut"] = static_cast<double>(c.uncut);
    state.counters["cut"] = static_cast<double>(c.cut);
    state.counters["isolated"] = static_cast<double>(c.isolated);
}
BENCHMARK(BM_CensusOfPocketStockOneWalk)->Unit(benchmark::kMillisecond);

void BM_CensusOfPocketStockDense(benchmark::State& state) {
    const generation::StockModel& stock = pocket_stock();
    const generation::VoxelRegion region = stock_region(stock);
    Counts c;
    for (auto _ : state) {
        c = dense_census(*stock.grid, region);
        benchmark::DoNotOptimize(c);
    }
    state.counters["uncut"] = static_cast<double>(c.uncut);
    state.counters["cut"] = static_cast<double>(c.cut);
    state.counters["isolated"] = static_cast<double>(c.isolated);
}
BENCHMARK(BM_CensusOfPocketStockDense)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
