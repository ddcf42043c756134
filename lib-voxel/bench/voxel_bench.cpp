// The voxel stock model against a dense byte array: filling a 300 × 300 ×
// 20 mm stock at 10 voxels/mm, marking 10,000 line sweeps of a 6 mm flat end
// mill into it, and the memory each takes per million voxels. Then the cost
// of one cell test of a sloped arc sweep (a helical entry) against that of a
// sloped line sweep (a ramp) of the same tool, per cell of their bounds; and
// a pocket's two passes of overlapping rows cleared from a stock move by
// move against each pass cleared as one union.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/execution.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace {

using lib_voxel::LineSweep;
using lib_voxel::OctreeNode;
using lib_voxel::StockRegion;
using lib_voxel::SweepProfile;
using lib_voxel::ToolSweep;
using lib_voxel::VoxelBox;
using lib_voxel::VoxelGrid;

constexpr std::array<double, 6> kStock{0, 0, 0, 300, 300, 20};
constexpr double kResolution = 0.1;
constexpr uint8_t kMarked = 3;  // stock with a marking bit
constexpr int kSweeps = 10000;

size_t heap_in_use() {
    return mallinfo2().uordblks;
}

VoxelGrid make_grid() {
    return std::move(*VoxelGrid::create(kStock, kResolution));
}

// 20 mm moves of a 6 mm flat end mill cutting 0.5 mm below the top.
std::vector<LineSweep> make_sweeps() {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> pos(15, 285);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    const SweepProfile tool{0, 0.5, 3, 3, 0};
    std::vector<LineSweep> out;
    out.reserve(kSweeps);
    for (int i = 0; i < kSweeps; ++i) {
        const double x = pos(rng), y = pos(rng), a = angle(rng);
        out.push_back(ToolSweep::line(1 / kResolution, x, y, x + 20 * std::cos(a),
                                      y + 20 * std::sin(a), 19.5, 19.5, tool)
                          .as_line());
    }
    return out;
}

// Calls f(y, z, x0, x1) for each voxel run of the sweep inside `bounds`.
template <typename F>
void for_each_run(const LineSweep& s, const VoxelBox& bounds, F&& f) {
    const int32_t y0 = std::max(s.box.min_y, bounds.min_y),
                  y1 = std::min(s.box.max_y, bounds.max_y);
    const int32_t z0 = std::max(s.box.min_z, bounds.min_z),
                  z1 = std::min(s.box.max_z, bounds.max_z);
    for (int32_t y = y0; y <= y1; ++y) {
        const auto e = lib_voxel::sweep_row_extent(s, y, s.profile.max_radius2);
        if (!e)
            continue;
        const int32_t x0 = std::max(static_cast<int32_t>(std::ceil(e->first)), bounds.min_x);
        const int32_t x1 = std::min(static_cast<int32_t>(std::floor(e->second)), bounds.max_x);
        if (x0 > x1)
            continue;
        for (int32_t z = z0; z <= z1; ++z)
            f(y, z, x0, x1);
    }
}

// Marks a sweep the way the marking passes do: each chunk it meets is locked
// once and its octree descended cube by cube; cubes wholly inside the sweep
// become uniform, cubes outside it are skipped, and leaves are written row by
// row from the sweep's row extents, then compacted once.
struct SweepMarker {
    const LineSweep& s;
    VoxelBox bounds;  // grid bounds
    std::array<int64_t, 3> origin;
    int32_t leaf_size;
    int32_t leaf_shift;
    uint64_t leaf_cells;

    double distance2_to_segment(double x, double y) const {
        const double t =
            std::clamp(((x - s.start_x) * s.dx + (y - s.start_y) * s.dy) / s.length2, 0.0, 1.0);
        const double px = s.start_x + t * s.dx - x, py = s.start_y + t * s.dy - y;
        return px * px + py * py;
    }

    // 0 outside, 1 inside, 2 partly: the capsule is convex, so a rectangle
    // whose corners it holds lies inside it.
    int classify(const VoxelBox& c) const {
        const VoxelBox& b = s.box;
        if (c.max_x < b.min_x || c.min_x > b.max_x || c.max_y < b.min_y || c.min_y > b.max_y ||
            c.max_z < b.min_z || c.min_z > b.max_z || c.max_x < bounds.min_x ||
            c.min_x > bounds.max_x || c.max_y < bounds.min_y || c.min_y > bounds.max_y ||
            c.max_z < bounds.min_z || c.min_z > bounds.max_z) {
            return 0;
        }
        const bool z_in = c.min_z >= b.min_z && c.max_z <= b.max_z;
        const bool in_bounds = c.min_x >= bounds.min_x && c.max_x <= bounds.max_x &&
                               c.min_y >= bounds.min_y && c.max_y <= bounds.max_y &&
                               c.min_z >= bounds.min_z && c.max_z <= bounds.max_z;
        const double r2 = s.profile.max_radius2;
        const bool corners_in = distance2_to_segment(c.min_x, c.min_y) <= r2 &&
                                distance2_to_segment(c.max_x, c.min_y) <= r2 &&
                                distance2_to_segment(c.min_x, c.max_y) <= r2 &&
                                distance2_to_segment(c.max_x, c.max_y) <= r2;
        return z_in && in_bounds && corners_in ? 1 : 2;
    }

    void run(OctreeNode& node, int32_t x, int32_t y, int32_t z, int32_t edge) const {
        const VoxelBox cube{static_cast<int32_t>(origin[0] + x),
                            static_cast<int32_t>(origin[1] + y),
                            static_cast<int32_t>(origin[2] + z),
                            static_cast<int32_t>(origin[0] + x + edge - 1),
                            static_cast<int32_t>(origin[1] + y + edge - 1),
                            static_cast<int32_t>(origin[2] + z + edge - 1)};
        const int c = classify(cube);
        if (c == 0 || (node.kind() == OctreeNode::Kind::Uniform && node.value() == kMarked)) {
            return;
        }
        if (c == 1) {
            node.set_uniform(kMarked);
            return;
        }
        if (edge > leaf_size) {
            node.subdivide();
            const int32_t half = edge / 2;
            for (int i = 0; i < 8; ++i) {
                run(node.children()[static_cast<size_t>(i)], x + (i & 1) * half,
                    y + ((i >> 1) & 1) * half, z + (i >> 2) * half, half);
            }
            node.collapse();
            return;
        }
        node.into_packed_leaf(leaf_cells);
        lib_voxel::PackedLeaf& leaf = node.leaf();
        const uint8_t slot = leaf.reserve_palette(kMarked);
        const VoxelBox part{std::max(cube.min_x, bounds.min_x), std::max(cube.min_y, bounds.min_y),
                            std::max(cube.min_z, bounds.min_z), std::min(cube.max_x, bounds.max_x),
                            std::min(cube.max_y, bounds.max_y), std::min(cube.max_z, bounds.max_z)};
        for_each_run(s, part, [&](int32_t ry, int32_t rz, int32_t x0, int32_t x1) {
            const size_t row = (static_cast<size_t>(ry - cube.min_y) << leaf_shift) +
                               (static_cast<size_t>(rz - cube.min_z) << (2 * leaf_shift));
            leaf.set_range(row + static_cast<size_t>(x0 - cube.min_x),
                           row + static_cast<size_t>(x1 - cube.min_x) + 1, slot);
        });
        node.compact();
    }
};

void mark(VoxelGrid& g, const LineSweep& s) {
    const VoxelBox b = g.bounds();
    const VoxelBox box{std::max(s.box.min_x, b.min_x), std::max(s.box.min_y, b.min_y),
                       std::max(s.box.min_z, b.min_z), std::min(s.box.max_x, b.max_x),
                       std::min(s.box.max_y, b.max_y), std::min(s.box.max_z, b.max_z)};
    if (box.min_x > box.max_x || box.min_y > box.max_y || box.min_z > box.max_z)
        return;
    for (int64_t cz = g.chunk_coord(2, box.min_z); cz <= g.chunk_coord(2, box.max_z); ++cz)
        for (int64_t cy = g.chunk_coord(1, box.min_y); cy <= g.chunk_coord(1, box.max_y); ++cy)
            for (int64_t cx = g.chunk_coord(0, box.min_x); cx <= g.chunk_coord(0, box.max_x);
                 ++cx) {
                const uint64_t key = VoxelGrid::chunk_key(cx, cy, cz);
                g.find_or_insert_chunk(key);
                {
                    auto map_lock = g.lock_map_shared();
                    const auto chunk = g.find_chunk(key, map_lock);
                    std::unique_lock lock(chunk->lock);
                    if (chunk->root.kind() == OctreeNode::Kind::None)
                        chunk->root.set_uniform(chunk->fill);
                    const SweepMarker m{
                        s,
                        b,
                        {g.chunk_origin(0, cx), g.chunk_origin(1, cy), g.chunk_origin(2, cz)},
                        chunk->leaf_size,
                        chunk->leaf_shift,
                        chunk->leaf_cells};
                    m.run(chunk->root, 0, 0, 0, chunk->size);
                    if (chunk->root.kind() == OctreeNode::Kind::Uniform) {
                        chunk->fill = chunk->root.value();
                        chunk->root.set_none();
                    }
                }
                g.prune_chunk(key);
            }
}

struct Dense {
    VoxelBox b;
    int64_t nx, ny, nz;
    std::unique_ptr<uint8_t[]> v;
    explicit Dense(const VoxelBox& box)
        : b(box),
          nx(box.max_x - box.min_x + 1),
          ny(box.max_y - box.min_y + 1),
          nz(box.max_z - box.min_z + 1),
          v(new uint8_t[static_cast<size_t>(nx * ny * nz)]) {}
    size_t size() const { return static_cast<size_t>(nx * ny * nz); }
    uint8_t* row(int32_t y, int32_t z) {
        return v.get() + (int64_t{y} - b.min_y) * nx + (int64_t{z} - b.min_z) * nx * ny;
    }
};

void BM_FillStock_Octree(benchmark::State& state) {
    for (auto _ : state) {
        VoxelGrid g = make_grid();
        g.fill_stock(StockRegion(g.bounds()));
        benchmark::DoNotOptimize(g.chunk_count());
    }
}

void BM_FillStock_Dense(benchmark::State& state) {
    const VoxelGrid g = make_grid();
    for (auto _ : state) {
        Dense d(g.bounds());
        std::memset(d.v.get(), 1, d.size());
        benchmark::DoNotOptimize(d.v.get());
    }
}

void BM_MarkLineSweeps_Octree(benchmark::State& state) {
    const auto sweeps = make_sweeps();
    for (auto _ : state) {
        state.PauseTiming();
        VoxelGrid g = make_grid();
        g.fill_stock(StockRegion(g.bounds()));
        state.ResumeTiming();
        for (const LineSweep& s : sweeps)
            mark(g, s);
        benchmark::DoNotOptimize(g.chunk_count());
    }
}

void BM_MarkLineSweeps_Dense(benchmark::State& state) {
    const auto sweeps = make_sweeps();
    const VoxelGrid g = make_grid();
    Dense d(g.bounds());
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(d.v.get(), 1, d.size());
        state.ResumeTiming();
        for (const LineSweep& s : sweeps) {
            for_each_run(s, g.bounds(), [&](int32_t y, int32_t z, int32_t x0, int32_t x1) {
                std::memset(d.row(y, z) + (x0 - d.b.min_x), kMarked,
                            static_cast<size_t>(x1 - x0 + 1));
            });
        }
        benchmark::DoNotOptimize(d.v.get());
    }
}

// Heap bytes per million voxels of the stock: after the fill, and after the
// 10,000 sweeps are marked. A dense array takes 1,000,000.
void BM_MemoryPerMillionVoxels(benchmark::State& state) {
    const auto sweeps = make_sweeps();
    double filled = 0, marked = 0, voxels = 0;
    for (auto _ : state) {
        const size_t before = heap_in_use();
        VoxelGrid g = make_grid();
        g.fill_stock(StockRegion(g.bounds()));
        const size_t after_fill = heap_in_use();
        for (const LineSweep& s : sweeps)
            mark(g, s);
        const size_t after_mark = heap_in_use();
        const VoxelBox b = g.bounds();
        voxels = double(b.max_x - b.min_x + 1) * (b.max_y - b.min_y + 1) * (b.max_z - b.min_z + 1);
        filled = double(after_fill - before) / (voxels / 1e6);
        marked = double(after_mark - before) / (voxels / 1e6);
    }
    state.counters["voxels"] = voxels;
    state.counters["bytes_per_Mvoxel_filled"] = filled;
    state.counters["bytes_per_Mvoxel_marked"] = marked;
    state.counters["dense_bytes_per_Mvoxel"] = 1e6;
}

// Sloped moves of a 6.35 mm flat end mill at 10 voxels/mm, 1.5875 mm down:
// helices of several radii and turns, and ramps of like lengths.
std::vector<ToolSweep> sloped_sweeps(bool arcs) {
    const SweepProfile tool{0, 8, 3.175, 3.175, 0};
    std::vector<ToolSweep> out;
    for (const double radius : {1.5, 3.0, 6.0}) {
        for (const double turns : {0.5, 1.0, 2.0}) {
            const double sweep = turns * 2 * std::numbers::pi;
            if (arcs) {
                lib_polygon::CircularArc a;
                a.center = {50.0 + radius, 40.0};
                a.radius = radius;
                a.start_angle = 0.3;
                a.sweep = radius < 3.0 ? -sweep : sweep;
                out.push_back(ToolSweep::arc(10.0, a, 10.0, 10.0 - 1.5875 * turns, tool));
            } else {
                const double length = radius * sweep;
                out.push_back(ToolSweep::line(10.0, 50.0, 40.0, 50.0 + length, 40.0, 10.0,
                                              10.0 - 1.5875 * turns, tool));
            }
        }
    }
    return out;
}

// Every cell of each sweep's bounds tested with contains; the rate is cells
// per second.
void classify_cells(benchmark::State& state, bool arcs) {
    std::vector<std::unique_ptr<lib_voxel::Volume>> volumes;
    for (const ToolSweep& s : sloped_sweeps(arcs)) {
        volumes.push_back(lib_voxel::sweep_volume(s));
    }
    int64_t cells = 0;
    for (auto _ : state) {
        int64_t inside = 0;
        for (const auto& v : volumes) {
            const VoxelBox b = v->bounds();
            for (int32_t z = b.min_z; z <= b.max_z; ++z) {
                for (int32_t y = b.min_y; y <= b.max_y; ++y) {
                    for (int32_t x = b.min_x; x <= b.max_x; ++x) {
                        inside += v->contains(x, y, z) ? 1 : 0;
                    }
                }
            }
            cells +=
                int64_t{b.max_x - b.min_x + 1} * (b.max_y - b.min_y + 1) * (b.max_z - b.min_z + 1);
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(cells);
    state.counters["time_per_cell"] = benchmark::Counter(
        static_cast<double>(cells), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClassifyCells_LineSweep(benchmark::State& state) {
    classify_cells(state, false);
}

void BM_ClassifyCells_ArcSweep(benchmark::State& state) {
    classify_cells(state, true);
}

// Two passes (1.5875 mm each) of a 6.35 mm end mill clearing a 80 × 60 mm
// pocket of a 100 × 80 × 12 mm stock at 0.2 mm in rows 1.5875 mm apart (a
// quarter of the tool), the material bit cleared and the cleared voxels
// counted by state as the planner does: argument 0 clears the moves one
// after another, 1 each pass's moves as one union; the second argument is
// the thread count of the walk (wall time, and the CPU time of every
// thread).
void BM_ClearPocketPasses(benchmark::State& state) {
    const std::array<double, 6> box{0, 0, -12, 100, 80, 0};
    const SweepProfile tool{0, 12, 3.175, 3.175, 0};
    std::vector<std::vector<std::unique_ptr<lib_voxel::Volume>>> passes;
    for (const double z : {-1.5875, -3.175}) {
        std::vector<std::unique_ptr<lib_voxel::Volume>> moves;
        double y = 13.175;
        for (int row = 0; y <= 66.825; ++row, y += 1.5875) {
            const double x0 = row % 2 == 0 ? 13.175 : 86.825;
            const double x1 = row % 2 == 0 ? 86.825 : 13.175;
            moves.push_back(
                lib_voxel::sweep_volume(ToolSweep::line(5.0, x0, y, x1, y, z, z, tool)));
            if (y + 1.5875 <= 66.825) {
                moves.push_back(lib_voxel::sweep_volume(
                    ToolSweep::line(5.0, x1, y, x1, y + 1.5875, z, z, tool)));
            }
        }
        passes.push_back(std::move(moves));
    }
    const bool together = state.range(0) == 1;
    const int64_t threads = state.range(1);
    const lib_polygon::Execution execution =
        threads <= 1 ? lib_polygon::Execution::serial()
                     : lib_polygon::Execution::with_threads(static_cast<uint64_t>(threads));
    uint64_t cleared = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VoxelGrid g = std::move(*VoxelGrid::create(box, 0.2, lib_voxel::ChunkAnchor::LeafTop));
        g.fill_stock(StockRegion(g.whole_leaf_bounds()));
        state.ResumeTiming();
        lib_voxel::StateCensus removed{};
        for (const auto& moves : passes) {
            if (together) {
                std::vector<const lib_voxel::Volume*> each;
                for (const auto& m : moves) {
                    each.push_back(m.get());
                }
                lib_voxel::mark_flags_in_volumes(g, each, lib_voxel::kMaterialBit,
                                                 lib_voxel::FlagMode::Clear, &removed, execution);
                continue;
            }
            for (const auto& m : moves) {
                lib_voxel::mark_flags_in_volume(g, *m, lib_voxel::kMaterialBit,
                                                lib_voxel::FlagMode::Clear, &removed, execution);
            }
        }
        cleared = removed[1];
        benchmark::DoNotOptimize(cleared);
    }
    state.SetLabel(std::string(together ? "each pass as one union" : "move by move") +
                   (threads <= 1 ? "" : ", " + std::to_string(threads) + " threads"));
    state.counters["cleared_voxels"] = static_cast<double>(cleared);
}

BENCHMARK(BM_FillStock_Octree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillStock_Dense)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MarkLineSweeps_Octree)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MarkLineSweeps_Dense)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MemoryPerMillionVoxels)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClassifyCells_LineSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyCells_ArcSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearPocketPasses)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
