// The plate generated end to end (stock model, marking, path preparation,
// planning against the stock, statistics) against the same operations' own
// toolpath generation and path preparation alone, with offset and zigzag
// clearing, the plate scaled ×1, ×2 and ×4.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../tests/plate_fixture.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/path_preparation.hpp"

namespace {

using rid_uri::generation::GenerationState;
namespace pocket = rid_uri::operation::pocket;

pocket::ClearingStrategy strategy_of(int64_t index) {
    if (index == 0) {
        return pocket::OffsetClearingStrategy{};
    }
    return pocket::ZigZagClearingStrategy{};
}

// The plate of the benchmark's arguments (strategy, scale).
std::shared_ptr<rid_uri::project::Project> plate(benchmark::State& state) {
    state.SetLabel(std::string(state.range(0) == 0 ? "offset" : "zigzag") + " x" +
                   std::to_string(state.range(1)));
    return rid_uri::bench::plate_project(static_cast<double>(state.range(1)),
                                         strategy_of(state.range(0)));
}

// A new run id, started as a worker starts it.
uint64_t start(GenerationState& generation) {
    const uint64_t id = generation.request_counter().load() + 1;
    generation.request_counter().store(id);
    (void)generation.start_run(id);
    return id;
}

void BM_PlateGeneration(benchmark::State& state) {
    const auto project = plate(state);
    const auto generation = project->generation_state();
    for (auto _ : state) {
        const uint64_t id = start(*generation);
        const auto ran = rid_uri::gcode::run_generation(generation, project, id);
        if (!ran || generation->status() != rid_uri::generation::GenerationStatus::Complete) {
            state.SkipWithError("the plate's generation did not complete");
            return;
        }
    }
}

void BM_PlatePathPreparation(benchmark::State& state) {
    const auto project = plate(state);
    const auto generation = project->generation_state();
    const auto kept = rid_uri::gcode::kept_root_nodes(*project);
    for (auto _ : state) {
        const uint64_t id = start(*generation);
        auto groups = rid_uri::generation::prepare_paths(generation, kept, id);
        if (!groups) {
            state.SkipWithError(groups.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(groups->size());
    }
}

void plate_args(benchmark::internal::Benchmark* b) {
    for (const int64_t strategy : {0, 1}) {
        for (const int64_t scale : {1, 2, 4}) {
            b->Args({strategy, scale});
        }
    }
}

BENCHMARK(BM_PlateGeneration)->Apply(plate_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatePathPreparation)->Apply(plate_args)->Unit(benchmark::kMillisecond);

}  // namespace
