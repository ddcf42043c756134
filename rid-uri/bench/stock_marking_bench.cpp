// Marking what a pocket removes and a waste area into a filled 600 × 400 ×
// 18 mm stock at 0.2 mm, against setting the same bits voxel by voxel in
// the same grid (each voxel inside looked up, tested and written alone).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../../lib-voxel/tests/support/row_writer.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/generation/stock_marking.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/volume_marking.hpp"
#include "rid_uri/project/waste_region.hpp"

namespace {

using lib_base::Uuid;
using rid_uri::Point3D;
namespace project = rid_uri::project;
namespace path = rid_uri::path;

// Both benchmarks put a pocket and a waste area into a new stock model, one through the library's
// marking functions and the other by visiting single voxels. A shared driver builds the project
// once, makes a fresh stock for each iteration with the clock paused, creates the pocket volume
// and hands all three to a callback. The callback does the marking and returns false on failure,
// which ends the run. Stock and project use this same resolution.
constexpr double kMarkingResolution = 0.2;

// At 0.2 mm the stock spans 3000 × 2000 × 90 voxels. A new one is needed for each iteration
// because marks stay in the grid.
rid_uri::generation::StockModel fresh_stock() {
    return rid_uri::generation::create_stock_model(600, 400, 18, 0, 0, kMarkingResolution, 3.0)
        .value();
}

// A 120 × 80 mm pocket with corners rounded at 10 mm, 6 mm deep.
std::vector<lib_polygon::Polygon> pocket_region() {
    using lib_polygon::EdgeArc;
    // Edge i runs from vertex i to the next, and the last one returns to vertex 0, so the list of
    // edges must match the vertices in number and order. Every odd edge is a corner arc: edge 1
    // goes from (210, 100) to (220, 110) around the centre (210, 110).
    const double x0 = 100, y0 = 100, x1 = 220, y1 = 180, r = 10;
    return {lib_polygon::Polygon::with_arcs(
                {{x0 + r, y0},
                 {x1 - r, y0},
                 {x1, y0 + r},
                 {x1, y1 - r},
                 {x1 - r, y1},
                 {x0 + r, y1},
                 {x0, y1 - r},
                 {x0, y0 + r}},
                {EdgeArc::straight(), EdgeArc::active({x1 - r, y0 + r}, false), EdgeArc::straight(),
                 EdgeArc::active({x1 - r, y1 - r}, false), EdgeArc::straight(),
                 EdgeArc::active({x0 + r, y1 - r}, false), EdgeArc::straight(),
                 EdgeArc::active({x0 + r, y0 + r}, false)})
                .value()};
}

// A project whose one waste area is a 100 × 60 mm offcut through the stock.
std::shared_ptr<project::Project> waste_project() {
    auto p = project::Project::create("Bench", "Birch", project::Vec3{600, 400, 18},
                                      project::Machine::create("M"));
    project::OptimizationConfig config;
    config.voxel_resolution = kMarkingResolution;
    p->set_optimization(config);
    path::SegmentList segments;
    const std::vector<Point3D> corners = {
        {450, 300, 0}, {550, 300, 0}, {550, 360, 0}, {450, 360, 0}};
    // The modulo joins the last corner to the first, which makes the outline closed as the path's
    // last argument declares.
    for (size_t i = 0; i < corners.size(); ++i) {
        segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % corners.size()]));
    }
    auto offcut = std::make_shared<path::BasePath>(Uuid::new_v4(), "offcut", segments, true);
    rid_uri::part::PathMap paths;
    // The waste area below names its outline by id only, so the path has to be part of the project
    // under that same id.
    paths.emplace(offcut->id(), offcut);
    p->add_part(std::make_shared<rid_uri::part::BasePart>(Uuid::new_v4(), "Part", paths));
    // The depth of -18 is the full thickness of the stock, and the baseline repeats it when it
    // builds its own waste volume.
    p->set_waste_areas({project::WasteArea{{offcut->id()}, -18.0, project::WasteSide::Inside}});
    return p;
}

// The baseline: every voxel of the volume's box asked, and each one inside
// given its bits alone.
uint64_t mark_voxel_by_voxel(lib_voxel::VoxelGrid& grid, const lib_voxel::Volume& volume,
                             uint8_t mask) {
    const lib_voxel::VoxelBox b = volume.bounds();
    const lib_voxel::VoxelBox g = grid.bounds();
    uint64_t marked = 0;
    // Both boxes include their upper limits. The larger minimum and smaller maximum give their
    // overlap; if they do not meet, the loops do not run and the result is 0.
    for (int32_t z = std::max(b.min_z, g.min_z); z <= std::min(b.max_z, g.max_z); ++z) {
        for (int32_t y = std::max(b.min_y, g.min_y); y <= std::min(b.max_y, g.max_y); ++y) {
            for (int32_t x = std::max(b.min_x, g.min_x); x <= std::min(b.max_x, g.max_x); ++x) {
                // The box is larger than a rounded outline, so voxels in its corners must be asked
                // one by one.
                if (!volume.contains(x, y, z)) {
                    continue;
                }
                // The present value is read first and the mask added to it, so bits set earlier
                // survive the write. The run from x to x is a single voxel.
                const uint8_t state = grid.material_at_voxel(x, y, z);
                lib_voxel::testing::write_run(grid, y, z, x, x, static_cast<uint8_t>(state | mask));
                // Counts every voxel inside, including those that already carried the bit.
                ++marked;
            }
        }
    }
    return marked;
}

// Each iteration marks a fresh stock (made outside the timing) with `mark`
// (stock, pocket volume, project).
template <typename Mark>
void run_marking(benchmark::State& state, Mark mark) {
    const auto p = waste_project();
    for (auto _ : state) {
        state.PauseTiming();
        rid_uri::generation::StockModel stock = fresh_stock();
        state.ResumeTiming();
        // Building the pocket volume is timed in both benchmarks. It reaches from 6 mm below the
        // top surface at z = 0 up to that surface.
        const lib_voxel::OutlineVolume pocket =
            lib_voxel::OutlineVolume::create(*stock.grid, pocket_region(), -6.0, 0.0);
        // A callback that returns false has already called SkipWithError, after which the
        // benchmark must leave its loop without doing more work.
        if (!mark(stock, pocket, *p)) {
            return;
        }
    }
}

void BM_MarkPocketAndWaste(benchmark::State& state) {
    run_marking(state, [&](const rid_uri::generation::StockModel& stock,
                           const lib_voxel::Volume& pocket, const project::Project& p) {
        rid_uri::generation::mark_volume_in_stock(*stock.grid, pocket, lib_voxel::kMarkedBit);
        // The pocket was marked directly, while the waste outline is taken from the project. This
        // call can fail, and its error text becomes the reason for skipping.
        const auto marked = project::mark_volumes(p, stock, rid_uri::operation::Side::Top);
        if (!marked) {
            state.SkipWithError(marked.error().to_string().c_str());
            return false;
        }
        benchmark::DoNotOptimize(stock.grid->chunk_count());
        return true;
    });
}
BENCHMARK(BM_MarkPocketAndWaste)->Unit(benchmark::kMillisecond);

void BM_MarkPocketAndWasteVoxelByVoxel(benchmark::State& state) {
    run_marking(state, [&](const rid_uri::generation::StockModel& stock,
                           const lib_voxel::Volume& pocket, const project::Project& p) {
        uint64_t marked = mark_voxel_by_voxel(*stock.grid, pocket, lib_voxel::kMarkedBit);
        // front() relies on the project having a waste area, and waste_project sets exactly one.
        // The outline is resolved anew in each iteration, within the measured time.
        const auto region = project::waste_region_polygons(p, p.waste_areas().front(), {});
        if (!region) {
            state.SkipWithError(region.error().to_string().c_str());
            return false;
        }
        const lib_voxel::OutlineVolume waste =
            lib_voxel::OutlineVolume::create(*stock.grid, region->polygons(), -18.0, 0.0);
        // The waste gets a bit of its own. The pocket ends at x = 220 and the offcut starts at x =
        // 450, so no voxel is counted twice.
        marked += mark_voxel_by_voxel(*stock.grid, waste, lib_voxel::kWasteBit);
        // About 7.2 million voxels for the pocket, less its rounded corners, and 13.5 million for
        // the offcut.
        state.counters["voxels"] = static_cast<double>(marked);
        return true;
    });
}
// A single iteration is enough for a baseline that makes millions of separate lookups and writes.
BENCHMARK(BM_MarkPocketAndWasteVoxelByVoxel)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
