#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "lib_mesh/heightfield.hpp"

namespace {

// A 10^6-triangle wavy surface over 300 × 300 mm.
std::vector<lib_mesh::Triangle> wavy_surface(int cells) {
    std::vector<lib_mesh::Triangle> tris;
    tris.reserve(static_cast<size_t>(cells) * cells * 2);
    const double step = 300.0 / cells;
    auto z = [](double x, double y) { return 5.0 * std::sin(x * 0.05) * std::cos(y * 0.07); };
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            const double x0 = i * step, y0 = j * step, x1 = x0 + step, y1 = y0 + step;
            const lib_mesh::Vec3 a{x0, y0, z(x0, y0)}, b{x1, y0, z(x1, y0)}, c{x1, y1, z(x1, y1)},
                d{x0, y1, z(x0, y1)};
            tris.push_back({a, b, c});
            tris.push_back({a, c, d});
        }
    }
    return tris;
}

void BM_HeightAt(benchmark::State& state) {
    const lib_mesh::Heightfield field(wavy_surface(708));
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(0, 300);
    for (auto _ : state) {
        benchmark::DoNotOptimize(field.height_at(d(rng), d(rng)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightAt);

void BM_BuildHeightfield(benchmark::State& state) {
    const auto tris = wavy_surface(708);
    for (auto _ : state) {
        lib_mesh::Heightfield field(tris);
        benchmark::DoNotOptimize(field.grid());
    }
}
BENCHMARK(BM_BuildHeightfield)->Unit(benchmark::kMillisecond);

}  // namespace
