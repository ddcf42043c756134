// The region route's footprint of a pocket whose selector matches every pad
// of a board of 2,000 and of 12,000 pads (columns × 100 rows), as the route
// computes it (the copies' footprints united in one sweep), against the
// walk that unites the copies' footprints one after another into the
// growing region (on 2,000 and 4,000 pads: it grows with the square).

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "lib_polygon/boolean.hpp"
#include "pad_grid_project.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "velloran_server/http/operations/region_route.hpp"

namespace {

constexpr int kRegionRows = 100;

// The board of `columns` × 100 pads, made once per size.
const rid_uri::operation::Operation& pocket(int64_t columns) {
    static std::map<int64_t, std::shared_ptr<rid_uri::project::Project>> boards;
    auto& project = boards[columns];
    if (!project)
        project =
            velloran_server::testing::make_pad_grid_project(static_cast<int>(columns), kRegionRows);
    return *project->root_group()->children().front()->as_operation();
}

void BM_RegionOneUnion(benchmark::State& state) {
    const velloran_server::server::ApiRequest request;
    size_t polygons = 0;
    for (auto _ : state) {
        auto region = velloran_server::http::operations::bounded_region(
            request, pocket(state.range(0)),
            std::chrono::steady_clock::now() + std::chrono::hours(1));
        polygons = region && *region ? (**region)->at("polygons").size() : 0;
        benchmark::DoNotOptimize(region);
    }
    state.counters["polygons"] = static_cast<double>(polygons);
}

// The baseline: each copy's footprint united into the region so far.
void BM_RegionPairwiseWalk(benchmark::State& state) {
    size_t polygons = 0;
    for (auto _ : state) {
        std::optional<lib_polygon::PolygonSet> united;
        for (const auto& copy :
             rid_uri::operation::expand_selector_matches(pocket(state.range(0)))) {
            auto own = copy->footprint();
            if (!own || !*own)
                continue;
            if (!united) {
                united = std::move(**own);
                continue;
            }
            auto both = lib_polygon::polygon_union_checked(united->polygons(), (*own)->polygons());
            if (!both) {
                state.SkipWithError("a union failed");
                return;
            }
            united = std::move(*both);
        }
        polygons = united ? united->polygons().size() : 0;
        benchmark::DoNotOptimize(united);
    }
    state.counters["polygons"] = static_cast<double>(polygons);
}

BENCHMARK(BM_RegionOneUnion)->Arg(20)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegionPairwiseWalk)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
