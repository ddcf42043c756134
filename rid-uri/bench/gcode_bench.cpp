// The program writer against a loop that only formats the same numbers with
// std::to_chars: the share of writing that is not number formatting.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "rid_uri/gcode/program.hpp"

namespace {

using rid_uri::gcode::GcodeSettings;
using rid_uri::project::GcodeDialect;
using rid_uri::toolpath::plan::MoveType;
using rid_uri::toolpath::plan::ToolMove;

// Times the writer on a path of a million linear moves, once for each of four dialect values, next
// to a loop that formats the same moves with no G-code around them. A tool change and a spindle
// speed come first, and depth and feed differ from each linear move to the next: i = 10 gives x
// 3.7, y 0.13, z -1.75 and feed 1300. The moves are built before timing starts, the vectors of
// lines within it.
std::vector<ToolMove> zigzag(size_t count) {
    std::vector<ToolMove> moves;
    moves.reserve(count + 2);
    ToolMove tool;
    tool.type = MoveType::ToolChange;
    tool.number = 1;
    moves.push_back(tool);
    ToolMove speed;
    speed.type = MoveType::SpindleSpeed;
    speed.number = 18000;
    moves.push_back(speed);
    for (size_t i = 0; i < count; ++i) {
        ToolMove m;
        m.type = MoveType::Linear;
        const double t = static_cast<double>(i);
        m.target = {std::fmod(t * 0.37, 300.0), std::fmod(t * 0.013, 300.0), -1.0 - (i % 7) * 0.25};
        m.feed_rate = 1200.0 + (i % 3) * 100.0;
        moves.push_back(m);
    }
    return moves;
}

GcodeSettings settings(GcodeDialect dialect) {
    GcodeSettings s;
    s.machine = rid_uri::project::Machine{};
    s.machine->spindle_control = true;
    s.time_stamp = "T";
    s.safe_z = 5.0;
    s.dialect = dialect;
    return s;
}

void BM_WriteProgram(benchmark::State& state) {
    const auto moves = zigzag(1'000'000);
    // The benchmark argument is cast straight to the enum, so the range 0 to 3 in the registration
    // must stay in step with its values.
    const auto s = settings(static_cast<GcodeDialect>(state.range(0)));
    for (auto _ : state) {
        auto lines = rid_uri::gcode::write_gcode_program(s, moves);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_WriteProgram)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The baseline: the same four numbers per move formatted to a line with
// std::to_chars, nothing else.
void BM_ToCharsLines(benchmark::State& state) {
    const auto moves = zigzag(1'000'000);
    for (auto _ : state) {
        std::vector<std::string> lines;
        lines.reserve(moves.size());
        // A linear move takes at most 8 + 8 + 7 + 9 characters and four spaces, 36 in all.
        char buffer[128];
        for (const ToolMove& m : moves) {
            char* p = buffer;
            for (double v : {m.target.x, m.target.y, m.target.z, m.feed_rate}) {
                *p++ = ' ';
                p = std::to_chars(p, buffer + sizeof buffer, v, std::chars_format::fixed, 4).ptr;
            }
            // to_chars writes no terminating zero, so the line is taken as the range from buffer
            // to p.
            lines.emplace_back(buffer, p);
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ToCharsLines)->Unit(benchmark::kMillisecond);

}  // namespace
