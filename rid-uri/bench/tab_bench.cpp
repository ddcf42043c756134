// AUTO tab placement on a nest of 1,000 parts (rounded rectangles and
// notched outlines of lines and arcs), against the outward offset of the
// same outlines by the tool radius that a contour makes of each part anyway.

#include <benchmark/benchmark.h>

#include <vector>

#include "contour_nest.hpp"
#include "rid_uri/operation/contour/tab_planner.hpp"
#include "rid_uri/path/path.hpp"

namespace {

using contour_bench::kParts;
using contour_bench::nest;
using rid_uri::operation::TabFace;
using rid_uri::operation::TabMode;
using rid_uri::operation::Tabs;
using rid_uri::path::BasePath;

void tab_placement(benchmark::State& state) {
    const Tabs tabs{.mode = TabMode::Auto, .auto_count = 4, .width = 4, .height = 2};
    for (auto _ : state) {
        for (const BasePath& p : nest()) {
            auto intervals = rid_uri::operation::tab_intervals(p, tabs, 6.0, TabFace::Whole);
            benchmark::DoNotOptimize(intervals);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParts);
}

void outline_offset(benchmark::State& state) {
    for (auto _ : state) {
        for (const BasePath& p : nest()) {
            auto offset = p.offset_paths(3.0, rid_uri::path::OffsetJoin::Round);
            benchmark::DoNotOptimize(offset);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParts);
}

BENCHMARK(outline_offset)->Unit(benchmark::kMillisecond);
BENCHMARK(tab_placement)->Unit(benchmark::kMillisecond);

}  // namespace
