// Counting and clearing the stock under one tool move, against a loop that
// asks the move's volume about every voxel of its bounds.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <shared_mutex>

#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/toolpath/plan/stock_probe.hpp"

namespace {

using rid_uri::Point3D;
using rid_uri::toolpath::plan::MoveArc;
using rid_uri::toolpath::plan::ToolShape;

// 80 × 60 × 10 mm of stock at 0.1 mm.
lib_voxel::VoxelGrid stock() {
    auto grid = lib_voxel::VoxelGrid::create({0, 0, -10, 80, 60, 0}, 0.1).value();
    grid.fill_stock(lib_voxel::StockRegion(grid.bounds()));
    return grid;
}

ToolShape tool_of(int64_t i) {
    switch (i) {
        case 0:
            return {3.0, 0.0, 0.0};  // 6 mm flat
        case 1:
            return {1.5, 0.0, 1.5};  // 3 mm ball
        default:
            return {0.0, std::tan(std::numbers::pi / 6), 0.0};  // 60° V-bit
    }
}

std::unique_ptr<lib_voxel::Volume> move_of(const lib_voxel::VoxelGrid& grid, int64_t tool,
                                           int64_t move) {
    const ToolShape t = tool_of(tool);
    switch (move) {
        case 0:  // level
            return rid_uri::toolpath::plan::tool_move_volume(grid, false, {10, 20, -3},
                                                             {60, 35, -3}, std::nullopt, t);
        case 1:  // sloped
            return rid_uri::toolpath::plan::tool_move_volume(grid, false, {10, 20, -1},
                                                             {60, 35, -5}, std::nullopt, t);
        default:  // helix: one turn of radius 12 mm down 3 mm
            return rid_uri::toolpath::plan::tool_move_volume(
                grid, false, {52, 30, -1}, {52, 30, -4}, MoveArc{40, 30, false}, t);
    }
}

uint64_t count_under(const lib_voxel::VoxelGrid& grid, const lib_voxel::Volume& v) {
    const lib_voxel::VolumeQuery query = lib_voxel::VolumeQuery::in_grid(v, grid);
    uint64_t n = 0;
    for (const lib_voxel::ChunkPosition& at : lib_voxel::voxel_blocks_in_box(grid, query)) {
        if (const auto chunk = grid.find_chunk(at.key)) {
            n += lib_voxel::count_voxels_in_chunk(*chunk, {&query, at.origin},
                                                  lib_voxel::kMaterialBit);
        }
    }
    return n;
}

void clear_under(lib_voxel::VoxelGrid& grid, const lib_voxel::Volume& v) {
    const lib_voxel::VolumeQuery query = lib_voxel::VolumeQuery::in_grid(v, grid);
    for (const lib_voxel::ChunkPosition& at : lib_voxel::voxel_blocks_in_box(grid, query)) {
        const auto chunk = grid.find_chunk(at.key);
        if (!chunk) {
            continue;
        }
        std::unique_lock<std::shared_mutex> lock(chunk->lock);
        if (chunk->root.kind() == lib_voxel::OctreeNode::Kind::None) {
            chunk->root = lib_voxel::OctreeNode::uniform(chunk->fill);
        }
        lib_voxel::clear_flags_in_volume(lib_voxel::LeafSizes::of(*chunk), chunk->root,
                                         {0, 0, 0, chunk->size}, {&query, at.origin},
                                         lib_voxel::kMaterialBit, lock);
    }
}

uint64_t contains_loop(const lib_voxel::Volume& v) {
    const lib_voxel::VoxelBox b = v.bounds();
    uint64_t n = 0;
    for (int32_t z = b.min_z; z <= b.max_z; ++z) {
        for (int32_t y = b.min_y; y <= b.max_y; ++y) {
            for (int32_t x = b.min_x; x <= b.max_x; ++x) {
                n += v.contains(x, y, z) ? 1 : 0;
            }
        }
    }
    return n;
}

void BM_CountUnderMove(benchmark::State& state) {
    const lib_voxel::VoxelGrid grid = stock();
    const auto v = move_of(grid, state.range(0), state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(count_under(grid, *v));
    }
}

void BM_ClearUnderMove(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        lib_voxel::VoxelGrid grid = stock();
        const auto v = move_of(grid, state.range(0), state.range(1));
        state.ResumeTiming();
        clear_under(grid, *v);
        benchmark::ClobberMemory();
    }
}

void BM_ContainsEveryVoxel(benchmark::State& state) {
    const lib_voxel::VoxelGrid grid = stock();
    const auto v = move_of(grid, state.range(0), state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(contains_loop(*v));
    }
}

// Tools 0 flat, 1 ball, 2 V-bit; moves 0 level, 1 sloped, 2 helix.
void tools_and_moves(benchmark::internal::Benchmark* b) {
    for (int64_t move = 0; move < 3; ++move) {
        for (int64_t tool = 0; tool < 3; ++tool) {
            b->Args({tool, move});
        }
    }
}

}  // namespace

BENCHMARK(BM_CountUnderMove)->Apply(tools_and_moves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearUnderMove)->Apply(tools_and_moves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainsEveryVoxel)->Apply(tools_and_moves)->Unit(benchmark::kMillisecond);
