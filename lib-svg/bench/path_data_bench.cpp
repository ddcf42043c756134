// parse_svg_path_data over chains of cubic and quadratic curves against
// flattening and refitting the same mapped curves directly, at two sizes to
// show that the time per curve does not grow with the path.

#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/flatten.hpp"
#include "lib_svg/path_data.hpp"

namespace {

using lib_polygon::Vec2;

// Both members describe the same curves, so the two benchmarks work on the same input: a curve
// adds one C or Q command to the data and four points to the cubics.
struct Curves {
    std::string data;
    // Cubic control points in user space, four per curve.
    std::vector<Vec2> cubics;
};

const lib_svg::SvgMatrix kMatrix{0.35, 0.02, -0.03, 0.33, 12, 7};

void append(std::string& s, Vec2 p) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // That is at most 24 characters, so two numbers and two spaces need 50 of the 64 bytes and the
    // unchecked pointer stays inside the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, p.x);
    *r.ptr++ = ' ';
    r = std::to_chars(r.ptr, buf + sizeof buf, p.y);
    *r.ptr++ = ' ';
    s.append(buf, r.ptr);
}

Curves make_curves(int count) {
    // The fixed seed gives the same curves on each run of the program, which keeps timings
    // comparable.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> step(-20, 20);
    Curves c;
    Vec2 p{100, 100};
    c.data = "M ";
    append(c.data, p);
    for (int i = 0; i < count; ++i) {
        const Vec2 e{p.x + step(rng), p.y + step(rng)};
        if (i % 2 == 0) {
            const Vec2 c1{p.x + step(rng), p.y + step(rng)};
            const Vec2 c2{e.x + step(rng), e.y + step(rng)};
            c.data += "C ";
            append(c.data, c1);
            append(c.data, c2);
            append(c.data, e);
            c.cubics.insert(c.cubics.end(), {p, c1, c2, e});
        } else {
            const Vec2 k{p.x + step(rng), p.y + step(rng)};
            c.data += "Q ";
            append(c.data, k);
            append(c.data, e);
            // The quadratic is raised to an equal cubic, whose inner control points lie two thirds
            // of the way from each end to k: with p = 0, k = 3 and e = 6 on one axis they are 2
            // and 4.
            c.cubics.insert(c.cubics.end(),
                            {p, p + (k - p) * (2.0 / 3.0), e + (k - e) * (2.0 / 3.0), e});
        }
        p = e;
    }
    return c;
}

const Curves& curves(int count) {
    // Both sets are built on the first call, which the benchmarks make before their timed loops. A
    // count other than 10'000 selects the large set, so a new Arg needs a set of its own or the
    // item count is wrong.
    static const Curves small = make_curves(10'000);
    static const Curves large = make_curves(100'000);
    return count == 10'000 ? small : large;
}

void BM_ParseSvgPathData(benchmark::State& state) {
    const Curves& c = curves(static_cast<int>(state.range(0)));
    const auto ctx = lib_svg::SvgTransformContext::create(kMatrix, 0.005);
    for (auto _ : state) {
        // A fresh budget per iteration keeps the charges of earlier iterations from adding up.
        lib_polygon::TessellationBudget budget;
        auto r = lib_svg::parse_svg_path_data(c.data, ctx, budget);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(r->size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseSvgPathData)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_FlattenAndFitDirectly(benchmark::State& state) {
    const Curves& c = curves(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lib_polygon::TessellationBudget budget;
        std::size_t vertices = 0;
        std::vector<Vec2> points;
        for (std::size_t i = 0; i < c.cubics.size(); i += 4) {
            const Vec2 p0 = kMatrix.apply(c.cubics[i]);
            const Vec2 p3 = kMatrix.apply(c.cubics[i + 3]);
            points.assign(1, p0);
            // Flattening gets a quarter of the fitting tolerance, 0.00125, which is also the
            // default flatten_tolerance of SvgTransformContext.
            auto ok = lib_polygon::flatten_cubic_bezier(p0, kMatrix.apply(c.cubics[i + 1]),
                                                        kMatrix.apply(c.cubics[i + 2]), p3,
                                                        0.005 * 0.25, 0, points, budget);
            points.push_back(p3);
            auto fitted = lib_polygon::fit_arcs(points, 0.005, false);
            vertices += fitted ? fitted->vertices.size() : 0;
            benchmark::DoNotOptimize(ok);
        }
        benchmark::DoNotOptimize(vertices);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlattenAndFitDirectly)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
