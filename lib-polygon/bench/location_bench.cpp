// Point location on a set of 10,000 polygons with arcs (pads, rounded
// rectangles and plain quadrilaterals), queries per second.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "polygon_test_support.hpp"

namespace {

using lib_polygon::EdgeArc;
using lib_polygon::FillRule;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;
using lib_polygon::testing::rounded_rectangle;

// Shapes cycle by index through circle, rounded rectangle and square, so a count of 10,000 gives
// 3334, 3333 and 3333 of them. Positions are drawn independently, so shapes may overlap and one
// point can lie in several. The fixed seed gives every benchmark below the same board.
PolygonSet pad_board(size_t count) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> pos(0, 300), size(0.5, 4);
    std::vector<Polygon> polys;
    polys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double x = pos(rng), y = pos(rng), s = size(rng);
        switch (i % 3) {
            case 0:
                polys.push_back(*Polygon::circle(x, y, s / 2));
                break;
            case 1:
                polys.push_back(rounded_rectangle(x, y, s * 2, s, s / 4));
                break;
            default:
                polys.push_back(*Polygon::create({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}));
        }
    }
    return PolygonSet(std::move(polys));
}

void BM_LocatePoint(benchmark::State& state) {
    const PolygonSet set = pad_board(10'000);
    // The seed differs from the one in pad_board; the same seed would replay the random sequence
    // that placed the shapes.
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> pos(0, 300);
    // Queries are drawn ahead so that the loop does not time the random generator. The count must
    // stay a power of two, one more than the mask used in the loop.
    std::vector<Vec2> queries(4096);
    for (Vec2& q : queries) {
        q = {pos(rng), pos(rng)};
    }
    set.locate_point(0, 0, FillRule::NonZero);  // build the grid outside the loop
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division: i = 4095 takes the last query and i = 4096
        // takes the first again.
        const Vec2 q = queries[i++ & 4095];
        benchmark::DoNotOptimize(set.locate_point(q.x, q.y, FillRule::NonZero));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocatePoint);

void BM_WindingNumber(benchmark::State& state) {
    const PolygonSet set = pad_board(10'000);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> pos(0, 300);
    std::vector<Vec2> queries(4096);
    for (Vec2& q : queries) {
        q = {pos(rng), pos(rng)};
    }
    // An untimed first query, as in BM_LocatePoint, keeps one-off set-up out of the measured loop.
    set.winding_number(0, 0);
    size_t i = 0;
    for (auto _ : state) {
        const Vec2 q = queries[i++ & 4095];
        benchmark::DoNotOptimize(set.winding_number(q.x, q.y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindingNumber);

void BM_BuildGrid(benchmark::State& state) {
    const PolygonSet set = pad_board(10'000);
    for (auto _ : state) {
        // Calling the static builder on the polygon list makes a new grid in each iteration, so
        // the reported time covers all 10,000 polygons, not one.
        benchmark::DoNotOptimize(PolygonSet::build_grid(set.polygons()));
    }
}
BENCHMARK(BM_BuildGrid);

}  // namespace
