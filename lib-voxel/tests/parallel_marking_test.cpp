// Marking passes whose walk is spread over threads against the same passes
// on one thread: the grids node for node and word for word, the counts, and
// the voxels against the moves marked one after another.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "internal/walk_workers.hpp"
#include "lib_polygon/execution.hpp"
#include "lib_polygon/worker_pool.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tool_sweep.hpp"

namespace lib_voxel::parallel_marking_test {
namespace {

using lib_polygon::Execution;

VoxelGrid make_grid(const std::array<double, 6>& box, double res) {
    auto g = VoxelGrid::create(box, res);
    EXPECT_TRUE(g);
    return std::move(*g);
}

// Whether two subtrees are the same node for node: kinds, values, and the
// leaves' words, palettes and counts.
bool same_tree(const OctreeNode& a, const OctreeNode& b) {
    using K = OctreeNode::Kind;
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case K::Uniform:
            return a.value() == b.value();
        case K::EightValues:
            return std::ranges::equal(a.values(), b.values());
        case K::PackedLeaf: {
            const PackedLeaf& x = a.leaf();
            const PackedLeaf& y = b.leaf();
            return x.words == y.words && x.palette == y.palette && x.counts == y.counts &&
                   x.bits == y.bits && x.cell_count == y.cell_count &&
                   x.palette_len == y.palette_len;
        }
        case K::Internal:
            for (size_t k = 0; k < 8; ++k) {
                if (!same_tree(a.children()[k], b.children()[k])) {
                    return false;
                }
            }
            return true;
        default:
            return true;
    }
}

// The chunks of a grid by key.
std::map<uint64_t, std::shared_ptr<VoxelChunk>> by_key(const VoxelGrid& g) {
    std::map<uint64_t, std::shared_ptr<VoxelChunk>> out;
    for (auto& [key, chunk] : g.chunks()) {
        out.emplace(key, chunk);
    }
    return out;
}

void expect_same_grid(const VoxelGrid& a, const VoxelGrid& b) {
    const auto x = by_key(a);
    const auto y = by_key(b);
    ASSERT_EQ(x.size(), y.size());
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        ASSERT_EQ(i->first, j->first);
        ASSERT_EQ(i->second->fill, j->second->fill) << "chunk " << i->first;
        ASSERT_TRUE(same_tree(i->second->root, j->second->root)) << "chunk " << i->first;
    }
}

void expect_same_voxels(const VoxelGrid& a, const VoxelGrid& b) {
    const VoxelBox box = a.bounds();
    int64_t differ = 0;
    for (int32_t z = box.min_z; z <= box.max_z; ++z) {
        for (int32_t y = box.min_y; y <= box.max_y; ++y) {
            for (int32_t x = box.min_x; x <= box.max_x; ++x) {
                differ += a.material_at_voxel(x, y, z) != b.material_at_voxel(x, y, z) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(differ, 0);
}

// A move of a router's tool along the strip: a long row, a row that steps
// down, a helix turn or an arc round a pocket's corner, as a clearing pass
// makes them, most crossing several subtrees of the split.
std::unique_ptr<Volume> random_move(std::mt19937& rng, const VoxelBox& b, double z) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double length = b.max_x - b.min_x;
    const SweepProfile tool{0, 12, 2 + 4 * u(rng), 3 + 4 * u(rng), 0};
    const double x0 = b.min_x - 4 + (length + 8) * u(rng);
    const double y0 = b.min_y - 4 + (b.max_y - b.min_y + 8) * u(rng);
    switch (rng() % 4) {
        case 0:
        case 1: {
            const double x1 = x0 + (u(rng) < 0.5 ? -1 : 1) * (300 + 600 * u(rng));
            const double y1 = y0 + (u(rng) - 0.5) * 10;
            return sweep_volume(ToolSweep::line(1.0, x0, y0, x1, y1, z, z - 3 * u(rng), tool));
        }
        case 2: {
            lib_polygon::CircularArc arc;
            arc.center = {x0, y0};
            arc.radius = 3 + 20 * u(rng);
            arc.start_angle = 6 * u(rng);
            arc.sweep = (u(rng) - 0.5) * 4 * std::numbers::pi;
            return sweep_volume(ToolSweep::arc(1.0, arc, z + 2 * u(rng), z, tool));
        }
        default: {
            const auto x1 = static_cast<int32_t>(x0 + 300 + 300 * u(rng));
            return std::make_unique<BoxVolume>(VoxelBox{static_cast<int32_t>(x0), b.min_y,
                                                        static_cast<int32_t>(z) - 2, x1,
                                                        static_cast<int32_t>(y0), b.max_z});
        }
    }
}

// Rounds of random moves over a 1,040 mm strip at 1 mm (chunks of 256
// voxels, so the walk of each chunk is split) marked three ways: as one
// union on one thread, as one union on several, and one after another. The
// union on threads leaves the grid node for node as on one thread, every way
// counts the same voxels under the same states, and the moves one after
// another leave the same voxels. Leaves hold several states from boxes of
// other bits marked first; some rounds set a bit instead of clearing one,
// and some hold a single move.
TEST(ParallelMarking, AWalkOnThreadsMatchesItOnOneThreadAndTheMovesOneAfterAnother) {
    const std::array<double, 6> box = {0.0, 0.0, -24.0, 1040.0, 40.0, 0.0};
    uint64_t changed = 0;
    for (const uint64_t threads : {2u, 5u}) {
        SCOPED_TRACE(threads);
        std::mt19937 rng(static_cast<unsigned>(40 + threads));
        const Execution parallel = Execution::with_threads(threads);
        VoxelGrid serial = make_grid(box, 1.0);
        VoxelGrid spread = make_grid(box, 1.0);
        VoxelGrid each = make_grid(box, 1.0);
        ASSERT_EQ(serial.chunk_size(), 256);
        const VoxelBox b = serial.bounds();
        for (VoxelGrid* g : {&serial, &spread, &each}) {
            g->fill_stock(StockRegion({b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, -2}));
        }
        for (int i = 0; i < 6; ++i) {
            const auto x = static_cast<int32_t>(rng() % 900);
            const BoxVolume marked({x, 0, -20, x + 90, 30, -4});
            const auto bit = static_cast<uint8_t>(16u << (i % 4));
            for (VoxelGrid* g : {&serial, &spread, &each}) {
                mark_flags_in_volume(*g, marked, bit, FlagMode::Set);
            }
        }
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(round);
            const size_t count = round % 4 == 3 ? 1 : 64 + rng() % 32;
            const double z = -1.0 - 3.0 * round;
            std::vector<std::unique_ptr<Volume>> moves;
            std::vector<const Volume*> volumes;
            for (size_t i = 0; i < count; ++i) {
                moves.push_back(random_move(rng, b, z));
                volumes.push_back(moves.back().get());
            }
            const bool set = round % 3 == 2;
            const uint8_t mask = set ? kWasteBit : kMaterialBit;
            const FlagMode mode = set ? FlagMode::Set : FlagMode::Clear;
            StateCensus on_one{};
            StateCensus on_threads{};
            StateCensus one_by_one{};
            mark_flags_in_volumes(serial, volumes, mask, mode, &on_one);
            mark_flags_in_volumes(spread, volumes, mask, mode, &on_threads, parallel);
            for (const Volume* v : volumes) {
                mark_flags_in_volume(each, *v, mask, mode, &one_by_one);
            }
            ASSERT_EQ(on_threads, on_one);
            ASSERT_EQ(one_by_one, on_one);
            for (const uint64_t n : on_one) {
                changed += n;
            }
            expect_same_grid(spread, serial);
            ASSERT_FALSE(HasFatalFailure());
        }
        expect_same_voxels(each, spread);
    }
    EXPECT_GT(changed, 300000u);
}

// Two stock updates on threads at once, each on its own grid: on the
// module's kept threads, a walk that finds them serving the other walks on
// its own thread; on one installed pool that both share (a generation
// run's), the two walks split over it. Both grids come out node for node as
// on one thread either way.
TEST(ParallelMarking, TwoWalksOnThreadsAtOnceMatchOneThread) {
    const std::array<double, 6> box = {0.0, 0.0, -24.0, 1040.0, 40.0, 0.0};
    std::mt19937 rng(7);
    VoxelGrid serial = make_grid(box, 1.0);
    const VoxelBox b = serial.bounds();
    serial.fill_stock(StockRegion({b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, -2}));
    std::vector<std::vector<std::unique_ptr<Volume>>> rounds(4);
    for (size_t r = 0; r < rounds.size(); ++r) {
        for (int i = 0; i < 48; ++i) {
            rounds[r].push_back(random_move(rng, b, -1.0 - 4.0 * static_cast<double>(r)));
        }
    }
    const auto mark_all = [&](VoxelGrid& g, const Execution& execution, StateCensus& census) {
        for (const auto& moves : rounds) {
            std::vector<const Volume*> volumes;
            for (const auto& m : moves) {
                volumes.push_back(m.get());
            }
            mark_flags_in_volumes(g, volumes, kMaterialBit, FlagMode::Clear, &census, execution);
        }
    };
    StateCensus on_one{};
    mark_all(serial, Execution::serial(), on_one);
    EXPECT_GT(std::accumulate(on_one.begin(), on_one.end(), uint64_t{0}), 100000u);
    for (const bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "on one installed pool" : "on the kept threads");
        VoxelGrid first = make_grid(box, 1.0);
        VoxelGrid second = make_grid(box, 1.0);
        for (VoxelGrid* g : {&first, &second}) {
            g->fill_stock(StockRegion({b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, -2}));
        }
        lib_polygon::WorkerPool pool(5);
        const auto walk = [&](VoxelGrid& g, StateCensus& census) {
            std::optional<lib_polygon::WorkerPool::Scope> scope;
            if (pooled) {
                scope.emplace(pool);
            }
            mark_all(g, Execution::with_threads(4), census);
        };
        StateCensus in_first{};
        StateCensus in_second{};
        {
            std::thread other([&] { walk(second, in_second); });
            walk(first, in_first);
            other.join();
        }
        EXPECT_EQ(in_first, on_one);
        EXPECT_EQ(in_second, on_one);
        expect_same_grid(first, serial);
        expect_same_grid(second, serial);
        EXPECT_EQ(pool.started() > 0, pooled);
    }
}

// The kept threads run every item of a call once, call after call, and a
// failure of one item leaves the call after the others have stopped, with
// the next call served as before.
TEST(ParallelMarking, KeptThreadsRunEachItemOnceAndPassOnAFailure) {
    for (const size_t workers : {size_t{1}, size_t{3}, size_t{8}}) {
        SCOPED_TRACE(workers);
        for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{100}}) {
            std::vector<std::atomic<int>> runs(count);
            run_on_walk_workers(count, workers, [&](size_t i) { runs[i].fetch_add(1); });
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i].load(), 1) << "item " << i << " of " << count;
            }
        }
        EXPECT_THROW(run_on_walk_workers(64, workers,
                                         [](size_t i) {
                                             if (i == 17) {
                                                 throw std::runtime_error("item 17");
                                             }
                                         }),
                     std::runtime_error);
        std::atomic<size_t> sum{0};
        run_on_walk_workers(64, workers, [&](size_t i) { sum.fetch_add(i); });
        EXPECT_EQ(sum.load(), 64u * 63u / 2u);
    }
}

}  // namespace
}  // namespace lib_voxel::parallel_marking_test
