// The plate generated end to end (stock model, marking, path preparation,
// planning against the stock, statistics) against the same operations' own
// toolpath generation and path preparation alone, with offset and zigzag
// clearing, the plate scaled ×1, ×2, ×4 and ×8, and 70 plates nested on a
// full sheet. The generation cases run on one thread and on eight (the
// project's parallel preference); their time is the wall time and their CPU
// time that of every thread of the process; the counter caller_cpu_s is the
// CPU time of the thread that runs the generation alone, per run; cut_mm,
// rapid_mm, program_s and moves are the program's cut and rapid lengths,
// estimated duration and move count.

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "../tests/plate_fixture.hpp"
#include "lib_polygon/execution.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/path_preparation.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/project/stock_stage.hpp"

namespace {

using rid_uri::generation::GenerationState;
namespace pocket = rid_uri::operation::pocket;

pocket::ClearingStrategy strategy_of(int64_t index) {
    if (index == 0) {
        return pocket::OffsetClearingStrategy{};
    }
    return pocket::ZigZagClearingStrategy{};
}

// The label of the plate of the benchmark's arguments (strategy, scale).
std::string plate_label(const benchmark::State& state) {
    return std::string(state.range(0) == 0 ? "offset" : "zigzag") + " x" +
           std::to_string(state.range(1));
}

// The plate of the benchmark's arguments (strategy, scale).
std::shared_ptr<rid_uri::project::Project> plate(benchmark::State& state) {
    state.SetLabel(plate_label(state));
    return rid_uri::bench::plate_project(static_cast<double>(state.range(1)),
                                         strategy_of(state.range(0)));
}

// The project's parallel preference for a thread count: serial for one.
lib_polygon::Execution execution_of(int64_t threads) {
    return threads <= 1 ? lib_polygon::Execution::serial()
                        : lib_polygon::Execution::with_threads(static_cast<uint64_t>(threads));
}

// The label's note of a thread count other than one.
std::string threads_note(int64_t threads) {
    return threads <= 1 ? "" : ", " + std::to_string(threads) + " threads";
}

// 70 plates nested on a 1,220 × 2,440 mm sheet, five across and fourteen up,
// their pockets cleared with the strategy of the benchmark's first argument.
// By its second, each plate is its own part placed by a transform layer (0),
// or the sheet is one drawing of all the plates, moved onto the stock by one
// layer (1).
std::string sheet_label(const benchmark::State& state) {
    return std::string(state.range(0) == 0 ? "offset" : "zigzag") + " sheet of 70" +
           (state.range(1) == 1 ? " as one part" : "");
}

std::shared_ptr<rid_uri::project::Project> nested_sheet(benchmark::State& state) {
    const bool one_part = state.range(1) == 1;
    state.SetLabel(sheet_label(state));
    namespace project = rid_uri::project;
    namespace part = rid_uri::part;
    auto sheet = project::Project::create(
        "Sheet", "Aluminium", project::Vec3{1220, 2440, rid_uri::bench::kPlateThickness},
        project::Machine::create("Router"));
    sheet->set_auto_generate_toolpaths(false);
    const auto mill = rid_uri::bench::preset_of(*sheet, 6.35, 1, "Quarter inch");
    const auto drill = rid_uri::bench::preset_of(*sheet, 3.0, 2, "Three mm");
    const auto place = [&](const part::PathMap& paths, const std::string& name, double dx,
                           double dy) {
        auto drawn = std::make_shared<part::BasePart>(lib_base::Uuid::new_v4(), name, paths);
        sheet->add_part(
            part::TransformPart::create(drawn, "Place", part::Pivot::custom(0, 0), dx, dy, 1.0, 0.0)
                .value());
    };
    part::PathMap drawing;
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 5; ++column) {
            const double dx = 60.0 + 220.0 * column;
            const double dy = 30.0 + 170.0 * row;
            // One drawing: each plate drawn in place, less the layer's move.
            const part::PathMap paths =
                one_part ? rid_uri::part::transform_paths(
                               rid_uri::bench::add_plate(*sheet, 1.0, strategy_of(state.range(0)),
                                                         mill, drill),
                               rid_uri::part::TransformParams{.pivot = part::Pivot::custom(0, 0),
                                                              .translate_x = dx - 10.0,
                                                              .translate_y = dy - 10.0})
                         : rid_uri::bench::add_plate(*sheet, 1.0, strategy_of(state.range(0)), mill,
                                                     drill);
            if (one_part) {
                drawing.insert(paths.begin(), paths.end());
            } else {
                place(paths, "Plate " + std::to_string(row * 5 + column + 1), dx, dy);
            }
        }
    }
    if (one_part) {
        place(drawing, "Sheet", 10.0, 10.0);
    }
    return sheet;
}

// A new run id, started as a worker starts it.
uint64_t start(GenerationState& generation) {
    const uint64_t id = generation.request_counter().load() + 1;
    generation.request_counter().store(id);
    (void)generation.start_run(id);
    return id;
}

// The CPU time of the calling thread, s.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void generate(benchmark::State& state, const std::shared_ptr<rid_uri::project::Project>& project) {
    const auto generation = project->generation_state();
    double caller = 0.0;
    for (auto _ : state) {
        const uint64_t id = start(*generation);
        const double before = thread_cpu_seconds();
        const auto ran = rid_uri::gcode::run_generation(generation, project, id);
        caller += thread_cpu_seconds() - before;
        if (!ran || generation->status() != rid_uri::generation::GenerationStatus::Complete) {
            state.SkipWithError("the plate's generation did not complete");
            return;
        }
    }
    state.counters["caller_cpu_s"] = benchmark::Counter(caller, benchmark::Counter::kAvgIterations);
    // What the program does, to hold a faster plan to the same work.
    if (const auto stats = generation->stats()) {
        state.counters["cut_mm"] = stats->total_cutting_distance_mm;
        state.counters["rapid_mm"] = stats->total_rapid_distance_mm;
        state.counters["program_s"] = stats->estimated_duration_seconds;
        state.counters["moves"] = static_cast<double>(stats->total_moves);
    }
}

// The generation of a project on the thread count of the benchmark's
// argument `threads_arg`.
void generate_on_threads(benchmark::State& state,
                         const std::shared_ptr<rid_uri::project::Project>& project,
                         int threads_arg) {
    const int64_t threads = state.range(threads_arg);
    project->set_execution(execution_of(threads));
    generate(state, project);
}

// Strategy, scale, threads.
void BM_PlateGeneration(benchmark::State& state) {
    const auto project = plate(state);
    state.SetLabel(plate_label(state) + threads_note(state.range(2)));
    generate_on_threads(state, project, 2);
}

// Strategy, one part, threads.
void BM_NestedSheetGeneration(benchmark::State& state) {
    const auto project = nested_sheet(state);
    state.SetLabel(sheet_label(state) + threads_note(state.range(2)));
    generate_on_threads(state, project, 2);
}

// The cell size's effect on the program: the nested sheet (strategy, one
// part) or the plate at a scale, generated with the cell that automatic mode
// picks (third argument 1) or at the fixed 0.2 mm (0); the counters give the
// cell, the program's cut length and its moves.
void cell_size_case(benchmark::State& state, const std::string& name,
                    const std::shared_ptr<rid_uri::project::Project>& project) {
    rid_uri::project::OptimizationConfig config;
    config.auto_voxel_resolution = state.range(2) == 1;
    project->set_optimization(config);
    state.SetLabel(std::string(state.range(0) == 0 ? "offset " : "zigzag ") + name +
                   (config.auto_voxel_resolution ? ", automatic" : ", 0.2 mm"));
    generate(state, project);
    const auto stats = project->generation_state()->stats();
    if (!stats) {
        return;
    }
    state.counters["cell_mm"] = rid_uri::project::effective_voxel_resolution(*project);
    state.counters["cut_mm"] = stats->total_cutting_distance_mm;
    state.counters["moves"] = static_cast<double>(stats->total_moves);
}

void BM_NestedSheetCellSize(benchmark::State& state) {
    cell_size_case(state, "sheet of 70", nested_sheet(state));
}

void BM_PlateCellSize(benchmark::State& state) {
    cell_size_case(state, "x" + std::to_string(state.range(1)), plate(state));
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
        for (const int64_t scale : {1, 2, 4, 8}) {
            b->Args({strategy, scale});
        }
    }
}

BENCHMARK(BM_PlateGeneration)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_NestedSheetGeneration)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_NestedSheetCellSize)
    ->ArgsProduct({{0, 1}, {0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PlateCellSize)
    ->ArgsProduct({{0, 1}, {1, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PlatePathPreparation)->Apply(plate_args)->Unit(benchmark::kMillisecond);

}  // namespace
