// Ordering the loops of a group: 100 to 5000 small loops scattered over a
// 600 x 400 mm table with 10 clamps standing above the stock, against the
// same lists with no keep-outs (the link cost then is the distance alone).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lib_polygon/offset.hpp"
#include "rid_uri/path/path_orderer.hpp"

namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using rid_uri::Point3D;
using rid_uri::path::KeepOutObstacle;
using rid_uri::toolpath::plan::CuttingLoop;
using rid_uri::toolpath::plan::CuttingPath;

std::vector<CuttingPath> loops(std::size_t count) {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> x(0.0, 600.0);
    std::uniform_real_distribution<double> y(0.0, 400.0);
    std::vector<CuttingPath> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double cx = x(random);
        const double cy = y(random);
        const Point3D v[] = {
            {cx - 2, cy - 2, -1}, {cx + 2, cy - 2, -1}, {cx + 2, cy + 2, -1}, {cx - 2, cy + 2, -1}};
        out.emplace_back(CuttingLoop::from_vertices(v, std::nullopt).value());
    }
    return out;
}

// Ten 30 x 20 mm clamp feet, rounded by a 2 mm margin, spread over the table.
std::vector<KeepOutObstacle> clamps() {
    std::vector<KeepOutObstacle> out;
    for (int i = 0; i < 10; ++i) {
        const double x = 20.0 + 57.0 * i;
        const double y = i % 2 == 0 ? 60.0 : 320.0;
        const PolygonSet foot(
            {Polygon::create({{x, y}, {x + 30, y}, {x + 30, y + 20}, {x, y + 20}}).value()});
        out.push_back(KeepOutObstacle{
            "clamp", lib_polygon::polygon_offset(foot, 2.0, {}).value(), {}, -20.0, 15.0});
    }
    return out;
}

void order(benchmark::State& state, bool with_clamps) {
    const auto paths = loops(static_cast<std::size_t>(state.range(0)));
    const auto obstacles = with_clamps ? clamps() : std::vector<KeepOutObstacle>{};
    for (auto _ : state) {
        auto ordered = rid_uri::path::order_paths(paths, {0, 0}, obstacles, 0.0);
        benchmark::DoNotOptimize(ordered);
    }
}

void BM_OrderLoopsNoKeepOuts(benchmark::State& state) {
    order(state, false);
}
void BM_OrderLoopsTenClamps(benchmark::State& state) {
    order(state, true);
}

BENCHMARK(BM_OrderLoopsNoKeepOuts)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderLoopsTenClamps)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
