// The overcut footprint of a 2000 × 2000-cell stock (the voxel walk, the
// cells and the one union) against Boost.Polygon's polygon_90_set_data
// uniting the same cells as unit squares, for scattered and banded marks.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <boost/polygon/polygon.hpp>

#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "velloran_server/http/toolpaths/stock_footprint.hpp"

namespace {

constexpr int32_t kCells = 2000;

// The same marks in two forms: cleared material bits in `grid` for the voxel walk, and a list of
// (x, y) columns for Boost.Polygon. Both must describe the same shape, or the two benchmarks no
// longer compare like with like.
struct MarkedStock {
    std::shared_ptr<lib_voxel::VoxelGrid> grid;
    std::vector<std::pair<int32_t, int32_t>> cells;
};

// A 1 mm stock of kCells × kCells × 2 voxels whose listed columns are
// carved through without being claimed.
MarkedStock make_stock(bool banded) {
    auto created = lib_voxel::VoxelGrid::create({0, 0, -2, kCells, kCells, 0}, 1.0);
    MarkedStock out;
    out.grid = std::make_shared<lib_voxel::VoxelGrid>(std::move(*created));
    out.grid->fill_stock(lib_voxel::StockRegion(out.grid->bounds()));
    // Corners are inclusive, so carve(x, y, x, y) marks one column. The z range -2 to -1 covers
    // both voxel layers.
    const auto carve = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        lib_voxel::mark_flags_in_volume(*out.grid, lib_voxel::BoxVolume({x0, y0, -2, x1, y1, -1}),
                                        lib_voxel::kMaterialBit, lib_voxel::FlagMode::Clear);
        for (int32_t x = x0; x <= x1; ++x)
            for (int32_t y = y0; y <= y1; ++y)
                out.cells.emplace_back(x, y);
    };
    // The fixed seed repeats the same pattern from run to run, which keeps timings comparable.
    std::mt19937 rng(42);
    if (banded) {
        // Bands 3 to 8 cells wide along x, broken every so often, with
        // islands left standing inside them.
        std::uniform_int_distribution<int32_t> width(3, 8), gap(2, 12), run(40, 400);
        for (int32_t y = 0; y < kCells;) {
            // Clamped to the stock's edge: at y = 1995 a drawn width of 8 becomes 5, and the band
            // ends at row 1999.
            const int32_t w = std::min(width(rng), kCells - y);
            for (int32_t x = 0; x < kCells;) {
                const int32_t len = std::min(run(rng), kCells - x);
                carve(x, y, x + len - 1, y + w - 1);
                // The gap is at least 2, so neighbouring runs never touch and no cell is listed
                // twice.
                x += len + gap(rng);
            }
            y += w + gap(rng);
        }
    } else {
        // About 200,000 of the 4,000,000 columns.
        std::bernoulli_distribution marked(0.05);
        for (int32_t x = 0; x < kCells; ++x)
            for (int32_t y = 0; y < kCells; ++y)
                if (marked(rng))
                    carve(x, y, x, y);
    }
    return out;
}

const MarkedStock& stock(bool banded) {
    // Both stocks are built on the first call, whichever is asked for, and then shared by both
    // benchmarks. Callers fetch theirs ahead of the timed loop to keep the building out of the
    // figures.
    static const MarkedStock scattered = make_stock(false);
    static const MarkedStock bands = make_stock(true);
    return banded ? bands : scattered;
}

void BM_Footprint(benchmark::State& state) {
    const MarkedStock& marked = stock(state.range(0) != 0);
    size_t polygons = 0;
    for (auto _ : state) {
        auto footprint = velloran_server::http::toolpaths::overcut_footprint(*marked.grid);
        // A result without a value is reported as 0 polygons.
        polygons = footprint ? footprint->size() : 0;
        benchmark::DoNotOptimize(footprint);
    }
    state.counters["cells"] = static_cast<double>(marked.cells.size());
    state.counters["polygons"] = static_cast<double>(polygons);
}

void BM_BoostPolygon90(benchmark::State& state) {
    namespace bp = boost::polygon;
    const MarkedStock& marked = stock(state.range(0) != 0);
    size_t polygons = 0;
    for (auto _ : state) {
        bp::polygon_90_set_data<int> set;
        // Cell (3, 4) becomes the square from (3, 4) to (4, 5), so adjacent cells share an edge
        // and merge.
        for (const auto& [x, y] : marked.cells)
            set.insert(bp::rectangle_data<int>(x, y, x + 1, y + 1));
        std::vector<bp::polygon_90_with_holes_data<int>> united;
        // Insertion mainly gathers edges; the union is resolved here, and both steps are timed.
        set.get(united);
        polygons = united.size();
        // Holes count too: one outline with two holes adds 3.
        for (const auto& p : united)
            polygons += p.size_holes();
        benchmark::DoNotOptimize(united);
    }
    state.counters["cells"] = static_cast<double>(marked.cells.size());
    state.counters["polygons"] = static_cast<double>(polygons);
}

// 0: scattered, 1: banded.
BENCHMARK(BM_Footprint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BoostPolygon90)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
