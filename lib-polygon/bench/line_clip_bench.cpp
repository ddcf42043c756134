// Line clearing's scan lines clipped against a pocket: a circular outline
// with 400 round and square islands, 0.25 mm step-over, one line at a time
// and in parallel batches.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace {

using lib_polygon::Execution;
using lib_polygon::FillRule;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

using Line = std::pair<Vec2, Vec2>;

// The fixed seed gives the same islands on every call, so the serial and threaded runs clip the
// same pocket. Centres lie at most 135 from the origin and sizes stay within 4, so even the far
// corner of a square (135 + 4√2, about 140.7) stays inside the outline of radius 150.
PolygonSet circular_pocket() {
    std::vector<Polygon> polygons{*Polygon::circle(0, 0, 150)};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> angle(0, 6.283185307179586), radius(0, 135), size(1, 4);
    for (int i = 0; i < 400; ++i) {
        const double a = angle(rng), r = radius(rng), s = size(rng);
        const double x = r * std::cos(a), y = r * std::sin(a);
        if (i % 2 == 0) {
            polygons.push_back(Polygon::circle(x, y, s / 2)->reversed());
        } else {
            // The corners run up, right and down, so this ring is already clockwise and needs no
            // reversed().
            polygons.push_back(*Polygon::create({{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}}));
        }
    }
    return PolygonSet(std::move(polygons));
}

// The step must be positive or the loop never ends. A step of 0.25 adds up exactly in binary
// floating point, so y hits both limits and gives 300 / 0.25 + 1 = 1201 lines. The ends at x =
// ±160 lie outside the outline.
std::vector<Line> scan_lines(double step) {
    std::vector<Line> lines;
    for (double y = -150; y <= 150; y += step) {
        lines.push_back({{-160, y}, {160, y}});
    }
    return lines;
}

void clip_all(benchmark::State& state, Execution execution) {
    const PolygonSet set = circular_pocket();
    const std::vector<Line> lines = scan_lines(0.25);
    set.locate_point(0, 0, FillRule::NonZero);  // build the grid outside the loop
    for (auto _ : state) {
        auto pieces = execution.map(lines, [&](const Line& line) {
            return set.clip_line(line.first, line.second, FillRule::NonZero);
        });
        benchmark::DoNotOptimize(pieces);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}

void BM_ClipLinesSerial(benchmark::State& state) {
    clip_all(state, Execution::serial());
}
void BM_ClipLinesThreads4(benchmark::State& state) {
    clip_all(state, Execution::with_threads(4));
}

BENCHMARK(BM_ClipLinesSerial)->Unit(benchmark::kMillisecond);
// Wall time is needed here: the calling thread mostly waits for the workers, so its own CPU time
// would hide their work.
BENCHMARK(BM_ClipLinesThreads4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
