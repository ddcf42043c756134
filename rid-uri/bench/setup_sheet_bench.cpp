// The setup sheet of a large job against the part of it that cannot be
// avoided: estimating every move's time and summing the times.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "rid_uri/gcode/exported_programs.hpp"
#include "rid_uri/gcode/setup_sheet.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/move_time.hpp"

namespace {

using rid_uri::gcode::ExportedProgram;
using rid_uri::toolpath::plan::GroupSpan;
using rid_uri::toolpath::plan::MoveType;
using rid_uri::toolpath::plan::ToolMove;
using rid_uri::toolpath::plan::Toolpath;

// A synthetic program of a million moves goes once through the complete setup sheet writer and
// once through the move time estimate with a plain sum. Both benchmarks build the program and the
// project with the same two helpers before timing starts, so they work on equal moves and equal
// machine settings. Both count moves as items, and the difference between their rates is what the
// sheet costs beyond the estimate.
constexpr size_t kSheetMoves = 1'000'000;
constexpr size_t kSheetSteps = 10'000;

// One program of zigzag cuts, every step a different operation on one of
// four tools, so that no rows merge.
Toolpath sheet_toolpath() {
    Toolpath program;
    program.moves.reserve(kSheetMoves);
    // The division is exact, 100 moves to a step. If the constants stopped dividing evenly, the
    // program would hold fewer moves than the items reported.
    const size_t per_step = kSheetMoves / kSheetSteps;
    for (size_t s = 0; s < kSheetSteps; ++s) {
        GroupSpan span;
        span.operation_name = "Operation " + std::to_string(s);
        span.tool_number = static_cast<uint32_t>(1 + s % 4);
        span.tool_label = "Tool " + std::to_string(span.tool_number);
        span.rpm = 18000;
        span.h_feed_rate = 1200.0 + static_cast<double>(s % 3) * 100.0;
        span.v_feed_rate = 300.0;
        // A span is half open: step 2 has first_move 200 and end_move 300, where step 3 begins.
        // The end is therefore read only after the step's moves have been appended.
        span.first_move = program.moves.size();
        for (size_t i = 0; i < per_step; ++i) {
            ToolMove m;
            // The index of the move in the whole program, so that positions run on across steps
            // instead of starting again in each one.
            const size_t k = s * per_step + i;
            // Every 25th step opens with a tool change, 400 in all. Steps 0, 25, 50 and 75 bring
            // in tools 1, 2, 3 and 4. Such a move is given a tool number but no target or feed.
            if (i == 0 && s % 25 == 0) {
                m.type = MoveType::ToolChange;
                m.number = span.tool_number;
            } else {
                // One move in ten is a rapid, except that a tool change takes the place of the
                // first one in its step.
                m.type = i % 10 == 0 ? MoveType::Rapid : MoveType::Linear;
                const double t = static_cast<double>(k);
                // The remainders keep x and y from 0 up to but not including 300, within the
                // stock, and z runs from -1.0 to -2.5. For k = 1000 the target is (70, 13, -2.5).
                m.target = {std::fmod(t * 0.37, 300.0), std::fmod(t * 0.013, 300.0),
                            -1.0 - static_cast<double>(k % 7) * 0.25};
                m.feed_rate = span.h_feed_rate;
            }
            program.moves.push_back(m);
        }
        span.end_move = program.moves.size();
        program.group_spans.push_back(span);
    }
    return program;
}

std::shared_ptr<rid_uri::project::Project> sheet_project() {
    rid_uri::project::Machine machine = rid_uri::project::Machine::create("Router");
    machine.gcode_dialect = rid_uri::project::GcodeDialect::Grbl;
    machine.spindle_control = false;
    // The baseline derives its motion limits from this same machine, so a change here reaches both
    // benchmarks.
    machine.x_acceleration = 500;
    machine.y_acceleration = 500;
    machine.z_acceleration = 200;
    return rid_uri::project::Project::create("Bench", "Oak", {300, 300, 18}, machine);
}

void BM_SetupSheet(benchmark::State& state) {
    const auto p = sheet_project();
    const std::vector<ExportedProgram> programs = {ExportedProgram{
        sheet_toolpath(), "bench", std::nullopt, rid_uri::tool::ToolClass::Spindle}};
    for (auto _ : state) {
        // The time stamp is a fixed argument, so the input is the same in every iteration.
        std::string sheet = rid_uri::gcode::write_setup_sheet(
            *p, "2026-03-14 09:05", rid_uri::project::GcodeDialect::Grbl,
            rid_uri::project::ZDatum::StockTop, programs, {});
        benchmark::DoNotOptimize(sheet);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSheetMoves));
}
BENCHMARK(BM_SetupSheet)->Unit(benchmark::kMillisecond);

// The baseline: the move times of the same moves and their sum alone.
void BM_MoveTimesAndSum(benchmark::State& state) {
    const auto p = sheet_project();
    const Toolpath program = sheet_toolpath();
    const auto limits = rid_uri::project::motion_limits(*p->machine());
    for (auto _ : state) {
        // Allocated and zeroed within the timed loop, so the baseline includes that cost. The
        // estimate needs one slot for each move.
        std::vector<double> seconds(program.moves.size(), 0.0);
        rid_uri::toolpath::plan::estimate_move_times(program.moves, limits, seconds);
        double total = 0.0;
        for (const double t : seconds) {
            total += t;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSheetMoves));
}
BENCHMARK(BM_MoveTimesAndSum)->Unit(benchmark::kMillisecond);

}  // namespace
