// The medial axis against Boost.Polygon's Voronoi construction on the same
// segments: regions like text outlines flattened at 0.1 mm (a wavy outer
// ring with round holes), coordinates below 100 mm.

#include <benchmark/benchmark.h>

#include <boost/polygon/polygon.hpp>
#include <boost/polygon/voronoi.hpp>
#include <cmath>
#include <map>
#include <vector>

#include "lib_medial_axis/medial_axis.hpp"
#include "site.hpp"
#include "sweep/sweep.hpp"
#include "voronoi_diagram.hpp"

namespace {

using lib_medial_axis::CircleMode;
using lib_medial_axis::InputSegment;
using lib_medial_axis::MedialAxisInput;
using lib_polygon::Vec2;

// About `target` segments: chords of at most 0.1 mm.
MedialAxisInput region(int64_t target) {
    // Holes of radius 0.5 mm (about 32 chords each) on a grid; the outer
    // ring takes a quarter of the segments.
    const double hole_r = 0.5;
    const int per_hole = static_cast<int>(std::ceil(2 * M_PI * hole_r / 0.1));
    const int64_t holes = std::max<int64_t>(0, (target * 3 / 4) / per_hole);
    const int64_t outer_n = std::max<int64_t>(8, target - holes * per_hole);
    const auto side = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(holes))));
    const double pitch = 1.6;
    const double half = 0.5 * pitch * static_cast<double>(std::max<int64_t>(side, 1)) + 2.0;
    const Vec2 centre{50, 50};

    MedialAxisInput input;
    std::vector<Vec2> outer;
    const double base_r = half * std::sqrt(2.0) + 1.0;
    for (int64_t i = 0; i < outer_n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(outer_n);
        const double r = base_r * (1.0 + 0.04 * std::sin(7 * a));
        outer.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    input.add_ring(outer, true);
    int64_t made = 0;
    for (int64_t row = 0; row < side && made < holes; ++row) {
        for (int64_t col = 0; col < side && made < holes; ++col, ++made) {
            const Vec2 c{centre.x - half + 2.0 + pitch * static_cast<double>(col),
                         centre.y - half + 2.0 + pitch * static_cast<double>(row)};
            std::vector<Vec2> hole;
            for (int k = 0; k < per_hole; ++k) {
                const double a = -2 * M_PI * k / per_hole;
                hole.push_back({c.x + hole_r * std::cos(a), c.y + hole_r * std::sin(a)});
            }
            input.add_ring(hole, false);
        }
    }
    return input;
}

const MedialAxisInput& cached(int64_t n) {
    static std::map<int64_t, MedialAxisInput> inputs;
    auto it = inputs.find(n);
    if (it == inputs.end()) {
        it = inputs.emplace(n, region(n)).first;
    }
    return it->second;
}

void BM_MedialAxis(benchmark::State& state, CircleMode mode) {
    MedialAxisInput input = cached(state.range(0));
    input.circle_mode = mode;
    size_t pieces = 0;
    for (auto _ : state) {
        auto r = lib_medial_axis::medial_axis_compute(input);
        pieces = r ? r->size() : 0;
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["segments"] = static_cast<double>(input.segments.size());
    state.counters["pieces"] = static_cast<double>(pieces);
}

void BM_Sweep(benchmark::State& state, CircleMode mode) {
    const MedialAxisInput& input = cached(state.range(0));
    for (auto _ : state) {
        lib_medial_axis::VoronoiDiagram d;
        uint64_t fallbacks = 0;
        auto r = lib_medial_axis::sweep(lib_medial_axis::build_sites(input.segments), mode, d,
                                        fallbacks);
        d.clean_up();
        benchmark::DoNotOptimize(r);
    }
    state.counters["segments"] = static_cast<double>(input.segments.size());
}

void BM_BoostVoronoi(benchmark::State& state) {
    const MedialAxisInput& input = cached(state.range(0));
    // Boost.Polygon needs integer coordinates: micrometres.
    std::vector<boost::polygon::segment_data<int64_t>> segments;
    for (const InputSegment& s : input.segments) {
        segments.emplace_back(
            boost::polygon::point_data<int64_t>(std::llround(s.x0 * 1e6), std::llround(s.y0 * 1e6)),
            boost::polygon::point_data<int64_t>(std::llround(s.x1 * 1e6),
                                                std::llround(s.y1 * 1e6)));
    }
    for (auto _ : state) {
        boost::polygon::voronoi_diagram<double> vd;
        boost::polygon::construct_voronoi(segments.begin(), segments.end(), &vd);
        benchmark::DoNotOptimize(vd.num_vertices());
    }
    state.counters["segments"] = static_cast<double>(input.segments.size());
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {100, 1000, 10000, 100000}) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BoostVoronoi)->Apply(sizes);
BENCHMARK_CAPTURE(BM_MedialAxis, hybrid, CircleMode::Hybrid)->Apply(sizes);
BENCHMARK_CAPTURE(BM_MedialAxis, exact, CircleMode::Exact)->Apply(sizes);
BENCHMARK_CAPTURE(BM_MedialAxis, fast, CircleMode::Fast)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Sweep, hybrid, CircleMode::Hybrid)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Sweep, fast, CircleMode::Fast)->Apply(sizes);

}  // namespace
