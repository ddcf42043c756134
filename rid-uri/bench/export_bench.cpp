// A whole G-code export of a large program (writing, summary, setup sheet
// and the files on disk) against writing the same moves alone.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "rid_uri/gcode/export_files.hpp"
#include "rid_uri/gcode/export_job.hpp"
#include "rid_uri/gcode/program.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/project.hpp"

namespace {

using rid_uri::toolpath::plan::GroupSpan;
using rid_uri::toolpath::plan::MoveType;
using rid_uri::toolpath::plan::ToolMove;
using rid_uri::toolpath::plan::Toolpath;

// Builds one synthetic program of a million cutting moves in a hundred steps, stores it in a
// project as a ready-made toolpath, and times two ways of turning it into G-code. The full export
// starts from the project and ends in a temporary folder, while the baseline hands the same moves
// straight to the writer. Both use the project's machine and safe height and report moves per
// second, so their rates compare directly.
constexpr size_t kMoves = 1'000'000;
constexpr size_t kSteps = 100;

Toolpath program() {
    Toolpath p;
    p.moves.reserve(kMoves + 2);
    ToolMove tool;
    tool.type = MoveType::ToolChange;
    tool.number = 1;
    p.moves.push_back(tool);
    ToolMove speed;
    speed.type = MoveType::SpindleSpeed;
    speed.number = 18000;
    p.moves.push_back(speed);
    const size_t per_step = kMoves / kSteps;
    for (size_t s = 0; s < kSteps; ++s) {
        GroupSpan span;
        span.operation_name = "Operation " + std::to_string(s);
        span.tool_number = 1;
        span.rpm = 18000;
        span.h_feed_rate = 1200;
        span.v_feed_rate = 300;
        // Two setup moves come before the first step, so its span starts at index 2. The end set
        // below is one past the last move: step 0 covers 2 up to, but not including, 10002, where
        // step 1 begins.
        span.first_move = p.moves.size();
        for (size_t i = 0; i < per_step; ++i) {
            // Counts on across steps, so the path does not restart with each span. For k = 1000
            // the target is x = 370 - 300 = 70, y = 13, z = -1 - 6 * 0.25 = -2.5, and the feed
            // 1200 + 100 = 1300.
            const size_t k = s * per_step + i;
            ToolMove m;
            m.type = MoveType::Linear;
            const double t = static_cast<double>(k);
            m.target = {std::fmod(t * 0.37, 300.0), std::fmod(t * 0.013, 300.0),
                        -1.0 - static_cast<double>(k % 7) * 0.25};
            m.feed_rate = 1200.0 + static_cast<double>(k % 3) * 100.0;
            p.moves.push_back(m);
        }
        span.end_move = p.moves.size();
        p.group_spans.push_back(span);
    }
    return p;
}

std::shared_ptr<rid_uri::project::Project> project_with(const Toolpath& toolpath) {
    rid_uri::project::Machine machine = rid_uri::project::Machine::create("Router");
    machine.gcode_dialect = rid_uri::project::GcodeDialect::Grbl;
    auto p = rid_uri::project::Project::create("Bench", "Oak", {300, 300, 18}, machine);
    p->generation_state()->set_auto_generate(false);
    p->generation_state()->set_toolpath(0, {toolpath});
    return p;
}

void BM_ExportToFiles(benchmark::State& state) {
    const auto p = project_with(program());
    // The process id keeps two runs at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("velloran-export-bench-" + std::to_string(::getpid()));
    rid_uri::gcode::ExportFileOptions options;
    // Each pass writes the same job to the same folder, so later passes meet the files of the
    // first.
    options.overwrite = true;
    for (auto _ : state) {
        auto result = rid_uri::gcode::export_gcode_job(*p, {}, "bench", "2026-03-14 09:05");
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            // Leaves the loop but not the function, so the folder is still removed below.
            break;
        }
        auto files = rid_uri::gcode::write_export_files(*result, folder, options);
        if (!files) {
            state.SkipWithError(files.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(files);
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMoves));
}
BENCHMARK(BM_ExportToFiles)->Unit(benchmark::kMillisecond);

// The baseline: the program writer alone on the same moves and settings.
void BM_WriteProgramAlone(benchmark::State& state) {
    const Toolpath toolpath = program();
    const auto p = project_with(toolpath);
    rid_uri::gcode::GcodeSettings settings;
    settings.machine = *p->machine();
    settings.safe_z = p->safe_z();
    for (auto _ : state) {
        auto lines = rid_uri::gcode::write_gcode_program(settings, toolpath.moves);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMoves));
}
BENCHMARK(BM_WriteProgramAlone)->Unit(benchmark::kMillisecond);

}  // namespace
