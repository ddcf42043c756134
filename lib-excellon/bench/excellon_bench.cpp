// Reading a generated drill program of 100,000 holes against the bare split
// of the same text into trimmed statements.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "lib_base/unicode.hpp"
#include "lib_excellon/excellon.hpp"

namespace {

constexpr int kHoles = 100000;

// Built on the first call and kept for the whole run, so both benchmarks read the same bytes and
// views into the text stay valid.
const std::string& program() {
    static const std::string text = [] {
        std::string t = "M48\nMETRIC,TZ,000.000\nT1C0.8\nT2C1.0\n%\n";
        for (int k = 0; k < kHoles; ++k) {
            // A tool line comes before each block of 1000 holes: T1 at 0, T2 at 1000, T1 again at
            // 2000.
            if (k % 1000 == 0) {
                t += k % 2000 == 0 ? "T1\n" : "T2\n";
            }
            // Holes fill a grid of 2500 columns and 40 rows without repeating a point: hole 2499
            // is X93463Y1000 and hole 2500 starts the next row at X1000Y1053.
            t += "X" + std::to_string(1000 + 37 * (k % 2500)) + "Y" +
                 std::to_string(1000 + 53 * (k / 2500)) + "\n";
        }
        t += "M30\n";
        return t;
    }();
    return text;
}

void BM_ParseExcellonProgram(benchmark::State& state) {
    for (auto _ : state) {
        auto paths = lib_excellon::parse_excellon_program(program());
        // One path per hole is expected; a failed or partial read ends the run with an error
        // instead of giving a time.
        if (!paths || paths->paths.size() != kHoles) {
            state.SkipWithError("the program did not read");
            return;
        }
        benchmark::DoNotOptimize(paths);
    }
    state.SetBytesProcessed(static_cast<int64_t>(program().size()) * state.iterations());
}
BENCHMARK(BM_ParseExcellonProgram)->Unit(benchmark::kMillisecond);

void BM_LineSplit(benchmark::State& state) {
    for (auto _ : state) {
        const std::string_view text = program();
        size_t statements = 0;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view line = text.substr(start, end - start);
            // At the last line this may pass the end of the text, which ends the loop.
            start = end + 1;
            // Without a semicolon the search gives npos and the whole line is kept.
            const std::string_view statement =
                lib_base::unicode::trim_white_space(line.substr(0, line.find(';')));
            statements += statement.empty() ? 0 : 1;
            benchmark::DoNotOptimize(statement);
        }
        benchmark::DoNotOptimize(statements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(program().size()) * state.iterations());
}
BENCHMARK(BM_LineSplit)->Unit(benchmark::kMillisecond);

}  // namespace
