// Planning a link between two cuts (the stay-down test, the lift height over
// what lies in the way, and the skim profile) against cutting a move of the
// same length into the stock, over uncut stock and over a cleared pocket.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/link.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"

namespace {

using rid_uri::Point3D;
using rid_uri::toolpath::plan::CutSegment;
using rid_uri::toolpath::plan::CuttingGroup;
using rid_uri::toolpath::plan::CuttingLine;
using rid_uri::toolpath::plan::CuttingPath;
using rid_uri::toolpath::plan::LinkDecision;
using rid_uri::toolpath::plan::PlannerState;
using rid_uri::toolpath::plan::PlanningStock;
using rid_uri::toolpath::plan::skim_link_profile;
using rid_uri::toolpath::plan::ToolShape;

// 330 × 40 × 20 mm of stock at 0.1 mm; cleared: a 20 mm wide pocket 5 mm
// deep along the links' line.
std::shared_ptr<lib_voxel::VoxelGrid> link_stock(bool cleared) {
    auto grid = std::make_shared<lib_voxel::VoxelGrid>(
        lib_voxel::VoxelGrid::create({0, 0, -20, 330, 40, 0}, 0.1).value());
    grid->fill_stock(lib_voxel::StockRegion(grid->bounds()));
    if (cleared) {
        PlanningStock planning = PlanningStock::create(grid, 0, 10.0);
        planning.apply_move({0, 20, -5}, {330, 20, -5}, std::nullopt, ToolShape{10.0, 0.0, 0.0},
                            false, 0);
    }
    return grid;
}

const ToolShape kLinkTool{3.0, 0.0, 0.0};  // 6 mm flat

void BM_PlanLink(benchmark::State& st) {
    const double length = static_cast<double>(st.range(0));
    PlannerState state;
    state.stock = PlanningStock::create(link_stock(st.range(1) != 0), 0, 10.0);
    state.safe_z = 10.0;
    state.clearance = 1.0;
    auto group = CuttingGroup::create(
        {CuttingPath(*CuttingLine::create({CutSegment::line({0, 0, -3}, {1, 0, -3})}))});
    group->tool_shape = kLinkTool;
    group->link_lift = 0.5;
    const Point3D from{10, 20, -3};
    const Point3D to{10 + length, 20, -3};
    for (auto _ : st) {
        const LinkDecision decision =
            choose_link(state, {from.x, from.y}, {to.x, to.y}, from.z, 3.0, *group);
        benchmark::DoNotOptimize(decision);
        auto profile = skim_link_profile(state.stock, from, to, 1.0, kLinkTool.tip_radius,
                                         kLinkTool.corner_radius);
        benchmark::DoNotOptimize(profile.data());
    }
}

// The same length cut 3 mm deep into a fresh copy of the stock.
void BM_CutMove(benchmark::State& st) {
    const double length = static_cast<double>(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        PlanningStock planning = PlanningStock::create(link_stock(st.range(1) != 0), 0, 10.0);
        st.ResumeTiming();
        planning.apply_move({10, 20, -3}, {10 + length, 20, -3}, std::nullopt, kLinkTool, false, 0);
        benchmark::DoNotOptimize(planning.overcut_part_voxels);
    }
}

void link_args(benchmark::internal::Benchmark* b) {
    for (const int64_t cleared : {0, 1}) {
        for (const int64_t length : {10, 100, 300}) {
            b->Args({length, cleared});
        }
    }
    b->ArgNames({"mm", "cleared"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_PlanLink)->Apply(link_args);
BENCHMARK(BM_CutMove)->Apply(link_args);
