// Clearing flags in the column spans of a model against the same clearing on
// a dense byte array, and slicing a surface against sampling its heights.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "lib_voxel/octree.hpp"
#include "rid_uri/operation/region_clear.hpp"
#include "rid_uri/operation/surface_slice.hpp"

namespace {

using rid_uri::operation::ChunkRegionQuery;
using rid_uri::operation::ColumnSpanRegion;

// Two unrelated pairs are timed here. The first clears one flag inside a sphere, either in eight
// octree roots that together cover a cube of 128 voxels a side or in a flat byte array of the same
// size, and both read the sphere from the same column spans. The second slices a triangulated
// height surface and, for comparison, samples its height at every grid point. State changed by
// clearing is restored with the clock paused.
constexpr int32_t kChunk = 64;
constexpr int32_t kSide = 2 * kChunk;  // 2 × 2 × 2 chunks
constexpr double kRadius = 58.0;
// In binary 1001, of which the mask 1000 takes the upper bit, so a cleared voxel ends as 1.
constexpr uint8_t kMarked = 9;
constexpr uint8_t kMask = 8;

// A sphere's columns over the whole 128 × 128 area.
std::shared_ptr<const ColumnSpanRegion> sphere_region() {
    // Columns are stored row by row, and column y * 128 + x owns the spans from its offset up to
    // the next one. That takes one offset more than there are columns, 16,385, the first being 0.
    auto r = std::make_shared<ColumnSpanRegion>();
    r->columns_per_row = kSide;
    r->span_offsets.push_back(0);
    // 63.5, the middle of the indices 0 to 127, so the sphere is symmetric in the grid.
    const double c = kSide / 2.0 - 0.5;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const double d2 = kRadius * kRadius - (x - c) * (x - c) - (y - c) * (y - c);
            // A negative value means the column misses the sphere. Otherwise it is at least 1.5
            // with these constants, so rounding inwards never yields a reversed span. At x = y =
            // 63 the half height is about 57.996 and the span is 6 to 121.
            if (d2 >= 0) {
                const double h = std::sqrt(d2);
                r->spans.emplace_back(static_cast<int32_t>(std::ceil(c - h)),
                                      static_cast<int32_t>(std::floor(c + h)));
            }
            // Appended for empty columns too, which then repeat the previous offset. Skipping them
            // would shift every later column.
            r->span_offsets.push_back(r->spans.size());
        }
    }
    r->bounds = {0, 0, 0, kSide - 1, kSide - 1, kSide - 1};
    return r;
}

void BM_ClearSphereSpansInChunks(benchmark::State& state) {
    const auto region = sphere_region();
    const rid_uri::operation::LeafLayout layout{4096, 4, 16};
    // The roots stand for chunks' trees, each cleared under its chunk's lock.
    std::shared_mutex chunk_mutex;
    // Taken once before the loop, so locking is not part of the measured time, and passed to each
    // clearing call.
    const std::unique_lock chunk_lock(chunk_mutex);
    for (auto _ : state) {
        state.PauseTiming();
        // New roots are needed each time, because clearing changes them and a second pass would
        // find no flags left.
        std::vector<lib_voxel::OctreeNode> roots;
        for (int i = 0; i < 8; ++i) {
            roots.push_back(lib_voxel::OctreeNode::uniform(kMarked));
        }
        state.ResumeTiming();
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i choose the chunk's origin in x, y and z: i = 5 gives (64, 0,
            // 64).
            const ChunkRegionQuery q{region, std::nullopt, (i & 1) * kChunk,
                                     ((i >> 1) & 1) * kChunk, ((i >> 2) & 1) * kChunk};
            rid_uri::operation::clear_flags_in_region(layout, roots[static_cast<size_t>(i)],
                                                      {0, 0, 0, kChunk}, q, kMask, chunk_lock);
        }
        benchmark::DoNotOptimize(roots.data());
    }
}

void BM_ClearSphereSpansDense(benchmark::State& state) {
    const auto region = sphere_region();
    std::vector<uint8_t> dense(static_cast<size_t>(kSide) * kSide * kSide);
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(dense.begin(), dense.end(), kMarked);
        state.ResumeTiming();
        // The loop ends one short of the offsets because each column reads its successor's. Column
        // 300 is x = 44, y = 2.
        for (uint64_t c = 0; c + 1 < region->span_offsets.size(); ++c) {
            const uint64_t x = c % kSide;
            const uint64_t y = c / kSide;
            for (uint64_t k = region->span_offsets[c]; k < region->span_offsets[c + 1]; ++k) {
                for (int32_t z = region->spans[k].first; z <= region->spans[k].second; ++z) {
                    // Consecutive z values lie 128 × 128 = 16,384 bytes apart, so walking up a
                    // column jumps through memory.
                    uint8_t& v = dense[(static_cast<size_t>(z) * kSide + y) * kSide + x];
                    v = static_cast<uint8_t>(v & ~kMask);
                }
            }
        }
        benchmark::DoNotOptimize(dense.data());
    }
}

// Rolling hills over 100 × 100 mm, triangulated every 0.5 mm; sampled every
// 0.1 mm (1001 × 1001 samples).
const lib_mesh::Heightfield& hills() {
    static const lib_mesh::Heightfield field = [] {
        std::vector<lib_mesh::Triangle> t;
        // The heights stay between 2 and 10, within the z range of 0 to 10 that the slice is
        // given.
        const auto h = [](double x, double y) {
            return 5.0 + 3.0 * std::sin(x * 0.15) * std::cos(y * 0.11) + 0.02 * x;
        };
        for (int j = 0; j < 200; ++j) {
            for (int i = 0; i < 200; ++i) {
                // Multiples of 0.5 are exact in binary, so neighbouring cells compute identical
                // corners and the surface has no cracks.
                const double x0 = i * 0.5;
                const double x1 = x0 + 0.5;
                const double y0 = j * 0.5;
                const double y1 = y0 + 0.5;
                const lib_mesh::Vec3 a{x0, y0, h(x0, y0)};
                const lib_mesh::Vec3 b{x1, y0, h(x1, y0)};
                const lib_mesh::Vec3 c{x1, y1, h(x1, y1)};
                const lib_mesh::Vec3 d{x0, y1, h(x0, y1)};
                // Both triangles share the diagonal from a to c and wind counterclockwise seen
                // from above. The whole field has 80,000 of them.
                t.push_back({a, b, c});
                t.push_back({a, c, d});
            }
        }
        return lib_mesh::Heightfield(t);
    }();
    return field;
}

void BM_SliceSurface(benchmark::State& state) {
    const rid_uri::operation::SurfaceBounds bounds{{0, 0, 0}, {100, 100, 10}};
    for (auto _ : state) {
        auto slice = rid_uri::operation::surface_slice_region(hills(), 0, bounds, 0.1, 5.5);
        benchmark::DoNotOptimize(slice);
    }
}

void BM_SampleSurfaceHeights(benchmark::State& state) {
    // One list serves both axes, since the area is square.
    const auto xs = rid_uri::operation::stepped_positions(0, 100, 0.1).value();
    for (auto _ : state) {
        double sum = 0;
        for (const double y : xs) {
            for (const double x : xs) {
                sum += hills().height_at(x, y);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_ClearSphereSpansInChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearSphereSpansDense)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleSurfaceHeights)->Unit(benchmark::kMillisecond);
