// The drop cutter's rest height over the surface operations' kind of mesh:
// a 100 × 100 mm field of crossed sine waves 8 mm from crest to trough in
// 0.25 mm triangles (320,000), under the roughing's flat end of 6.35 mm
// grown by a 0.5 mm allowance and the finish's 6.35 mm ball, at the same
// random points, by the query and by the plain scan it answers as.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "lib_mesh/drop_cutter.hpp"

namespace {

std::shared_ptr<const lib_mesh::Heightfield> waves() {
    static const auto mesh = [] {
        const double k = 2.0 * std::numbers::pi / 25.0;
        const auto z = [&](double x, double y) { return 4.0 * std::sin(k * x) * std::sin(k * y); };
        std::vector<lib_mesh::Triangle> t;
        const int n = 400;
        const double s = 0.25;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const double x0 = i * s, y0 = j * s, x1 = x0 + s, y1 = y0 + s;
                const lib_mesh::Vec3 a{x0, y0, z(x0, y0)}, b{x1, y0, z(x1, y0)},
                    c{x1, y1, z(x1, y1)}, d{x0, y1, z(x0, y1)};
                t.push_back({a, b, c});
                t.push_back({a, c, d});
            }
        }
        return std::make_shared<const lib_mesh::Heightfield>(t);
    }();
    return mesh;
}

const std::vector<std::pair<double, double>>& points() {
    static const auto p = [] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> d(0.0, 100.0);
        std::vector<std::pair<double, double>> out(4096);
        for (auto& xy : out) {
            xy = {d(rng), d(rng)};
        }
        return out;
    }();
    return p;
}

template <bool Scanned>
void heights(benchmark::State& state, lib_mesh::CutterShape shape) {
    const lib_mesh::MeshDropCutter cutter(waves(), shape);
    size_t k = 0;
    for (auto _ : state) {
        const auto& [x, y] = points()[k++ % points().size()];
        benchmark::DoNotOptimize(Scanned ? cutter.height_scanned(x, y) : cutter.height(x, y));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GrownFlatEnd(benchmark::State& state) {
    heights<false>(state, {3.175, 0.5});
}
void BM_GrownFlatEndScanned(benchmark::State& state) {
    heights<true>(state, {3.175, 0.5});
}
void BM_Ball(benchmark::State& state) {
    heights<false>(state, {0.0, 3.175});
}
void BM_BallScanned(benchmark::State& state) {
    heights<true>(state, {0.0, 3.175});
}
BENCHMARK(BM_GrownFlatEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrownFlatEndScanned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ball)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BallScanned)->Unit(benchmark::kMicrosecond);

}  // namespace
