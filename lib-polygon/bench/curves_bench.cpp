// Arc fitting of a long sampled run and flattening of a drawing of many curves.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/flatten.hpp"
#include "lib_polygon/spline.hpp"

namespace lib_polygon {
namespace {

// A chain of straight runs and arcs as an importer sees it after flattening:
// lines sampled every 0.5 mm, arcs of 5 to 50 mm radius every 2 degrees.
std::vector<Vec2> sampled_run(std::size_t count) {
    std::vector<Vec2> points;
    points.reserve(count);
    Vec2 at{0, 0};
    double heading = 0;
    int piece = 0;
    while (points.size() < count) {
        if (piece % 2 == 0) {
            for (int i = 0; i < 20 && points.size() < count; ++i) {
                at = Vec2{at.x + 0.5 * std::cos(heading), at.y + 0.5 * std::sin(heading)};
                points.push_back(at);
            }
        } else {
            const double r = 5 + (piece * 7 % 46);
            const double turn = (piece % 4 == 1 ? 1.0 : -1.0) * 2 * std::numbers::pi / 180;
            const Vec2 c{at.x - r * std::sin(heading) * (turn > 0 ? -1 : 1),
                         at.y + r * std::cos(heading) * (turn > 0 ? 1 : -1)};
            double angle = std::atan2(at.y - c.y, at.x - c.x);
            for (int i = 0; i < 45 && points.size() < count; ++i) {
                angle += turn;
                heading += turn;
                at = Vec2{c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
                points.push_back(at);
            }
        }
        ++piece;
    }
    return points;
}

void BM_FitArcsMillionPoints(benchmark::State& state) {
    const auto points = sampled_run(1000000);
    std::size_t vertices = 0;
    for (auto _ : state) {
        auto path = fit_arcs(points, 0.01, false);
        vertices = path->vertices.size();
        benchmark::DoNotOptimize(path);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_FitArcsMillionPoints)->Unit(benchmark::kMillisecond);

// 1,000 curves of a drawing: cubic Béziers flattened at a quarter of the
// import tolerance and fitted at the full one, elliptical arcs and cubic
// B-splines turned into lines and arcs, all against one budget.
void BM_FlattenDrawing(benchmark::State& state) {
    for (auto _ : state) {
        TessellationBudget budget;
        std::size_t vertices = 0;
        for (int i = 0; i < 1000; ++i) {
            const double x = (i % 40) * 30.0;
            const double y = (i / 40) * 30.0;
            if (i % 3 == 0) {
                std::vector<Vec2> points{{x, y}};
                auto ok = flatten_cubic_bezier({x, y}, {x + 5, y + 20}, {x + 20, y - 10},
                                               {x + 25, y + 10}, 0.0025, 0, points, budget);
                points.push_back(Vec2{x + 25, y + 10});
                auto path = fit_arcs(points, 0.01, false);
                vertices += ok && path ? path->vertices.size() : 0;
            } else if (i % 3 == 1) {
                auto arc = EllipticalArc::create(x, y, 12, 4 + i % 7, i * 0.1, 0.2, 4.5);
                auto path = arc->to_fitted_path(budget);
                vertices += path ? path->vertices.size() : 0;
            } else {
                auto curve = BSplineCurve::with_uniform_knots(
                    3, {{x, y}, {x + 6, y + 12}, {x + 12, y - 8}, {x + 18, y + 9}, {x + 25, y}});
                auto path = curve->to_fitted_path(budget);
                vertices += path ? path->vertices.size() : 0;
            }
        }
        benchmark::DoNotOptimize(vertices);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FlattenDrawing)->Unit(benchmark::kMillisecond);

// Arc edges flattened for the medial axis: a ring of 1,000 arcs, 62,832 chords.
void BM_FlattenArcs(benchmark::State& state) {
    std::vector<Vec2> vertices;
    std::vector<EdgeArc> slots;
    for (int i = 0; i < 1000; ++i) {
        const double a = 2 * std::numbers::pi * i / 1000;
        const double r = 1000;
        vertices.push_back(Vec2{r * std::cos(a), r * std::sin(a)});
        slots.push_back(EdgeArc::active(Vec2{0, 0}, false));
    }
    auto polygon = Polygon::with_arcs(std::move(vertices), std::move(slots));
    for (auto _ : state) {
        auto flat = polygon->flatten_arcs(0.1);
        benchmark::DoNotOptimize(flat);
    }
}
BENCHMARK(BM_FlattenArcs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lib_polygon
