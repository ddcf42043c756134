/*
 * Times two double-to-text functions on a value that grows each pass, so many magnitudes are
 * measured.
 */
#include <benchmark/benchmark.h>

#include "lib_base/number_text.hpp"

namespace {

void BM_FormatShort(benchmark::State& state) {
    double v = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib_base::format_short(v));
        v = v * 1.37 + 0.001;
        // The sweep passes 1e16, so the exponent form is timed too.
        if (v > 1e20)
            v = 0.1;
    }
}
BENCHMARK(BM_FormatShort);

void BM_FormatPlain(benchmark::State& state) {
    double v = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib_base::format_plain(v));
        v = v * 1.37 + 0.001;
        // Without an exponent, this cap keeps texts within 21 integer digits.
        if (v > 1e20)
            v = 0.1;
    }
}
BENCHMARK(BM_FormatPlain);

}  // namespace
