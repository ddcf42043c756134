// Spiral clearing against lib-polygon's plain successive insets of the same
// region, and its centre search against Boost.Graph's Dijkstra on the same grid.

#include <benchmark/benchmark.h>

#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cmath>
#include <vector>

#include "centre_grid_graph.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "operation/pocket/clearing/hsm/centre_grid.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/hsm_clearing.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/island_centre.hpp"

namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
namespace hsm = rid_uri::operation::pocket::clearing::hsm;

Polygon rect(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// 0: a disc of diameter 100; 1: an L of 100 × 100 with 40 wide legs;
// 2: a 300 × 300 pocket with 200 round holes of diameter 6.
PolygonSet shape(int64_t which) {
    if (which == 0) {
        return PolygonSet({*Polygon::circle(0, 0, 50)});
    }
    if (which == 1) {
        return PolygonSet(
            {*Polygon::create({{0, 0}, {100, 0}, {100, 40}, {40, 40}, {40, 100}, {0, 100}})});
    }
    std::vector<Polygon> polygons{rect(0, 0, 300, 300)};
    for (int i = 0; i < 200; ++i) {
        const double x = 15 + (i % 20) * 14.5;
        const double y = 15 + (i / 20) * 29.0;
        polygons.push_back(Polygon::circle(x, y, 3)->reversed());
    }
    return PolygonSet(std::move(polygons));
}

double step_of(const benchmark::State& state) {
    return static_cast<double>(state.range(1)) / 10.0;
}

void BM_HsmClearing(benchmark::State& state) {
    const PolygonSet region = shape(state.range(0));
    const double d = step_of(state);
    for (auto _ : state) {
        auto cuts = hsm::hsm_clearing(lib_polygon::Execution::serial(), region, d);
        benchmark::DoNotOptimize(cuts);
    }
}

// The baseline: the region inset by d, 2d, ... until nothing is left.
void BM_SuccessiveInsets(benchmark::State& state) {
    const PolygonSet region = shape(state.range(0));
    const double d = step_of(state);
    const lib_polygon::OffsetOptions options;
    for (auto _ : state) {
        PolygonSet current = region;
        size_t rings = 0;
        while (!current.empty()) {
            current = lib_polygon::polygon_offset_unchecked(current, -d, options);
            rings += current.size();
        }
        benchmark::DoNotOptimize(rings);
    }
}

void BM_CentreSearch(benchmark::State& state) {
    const PolygonSet region = shape(state.range(0));
    const double d = step_of(state);
    for (auto _ : state) {
        auto centre = hsm::find_island_centre(region, d);
        benchmark::DoNotOptimize(centre);
    }
}

// The same searches by Boost.Graph on the same grid (grid built outside the loop).
void BM_BoostCentreSearch(benchmark::State& state) {
    const PolygonSet region = shape(state.range(0));
    const hsm::CentreGrid g = hsm::centre_search_grid(region, step_of(state));
    const size_t count = g.nx * g.ny;
    const auto graph = rid_uri::test_support::centre_grid_graph(g);
    std::vector<double> dist(count);
    std::vector<double> total(count);
    for (auto _ : state) {
        std::fill(total.begin(), total.end(), 0.0);
        for (const size_t s : g.samples) {
            boost::dijkstra_shortest_paths(graph, s, boost::distance_map(dist.data()));
            for (size_t i = 0; i < count; ++i) {
                total[i] += dist[i];
            }
        }
        benchmark::DoNotOptimize(total.data());
    }
}

// Shapes 0 (disc) and 1 (L) at d = 2 and 0.5; the hole field (2) only for
// the clearing and its baseline, at d = 3 (holes make the centre search moot).
void shapes(benchmark::internal::Benchmark* b) {
    b->Args({0, 20})->Args({0, 5})->Args({1, 20})->Args({1, 5});
}
void shapes_and_holes(benchmark::internal::Benchmark* b) {
    shapes(b);
    b->Args({2, 30});
}

BENCHMARK(BM_HsmClearing)->Apply(shapes_and_holes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuccessiveInsets)->Apply(shapes_and_holes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CentreSearch)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostCentreSearch)->Apply(shapes)->Unit(benchmark::kMillisecond);

}  // namespace
