// The whole Hybrid medial-axis computation against Boost.Polygon's Voronoi
// construction on the same segments, on three kinds of region at about 1e3,
// 1e4 and 1e5 segments: a wavy outline, a text-like comb of strokes, and a
// pocket with 200 round holes, given as chords or as true arcs flattened at
// 0.1 mm; and a regular 20,000-gon. Run by hand; compare each BM_Medial* time with the BM_Boost*
// time of the same shape and size.

#include <benchmark/benchmark.h>

#include <boost/polygon/polygon.hpp>
#include <boost/polygon/voronoi.hpp>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/polygon.hpp"
#include "site.hpp"
#include "sweep/sweep.hpp"
#include "voronoi_diagram.hpp"

namespace {

using lib_medial_axis::CircleMode;
using lib_medial_axis::InputSegment;
using lib_medial_axis::MedialAxisInput;
using lib_polygon::Vec2;

enum Shape : int64_t { Wavy = 0, Text = 1, Holes = 2, ArcHoles = 3, Round = 4 };

constexpr double kChord = 0.1;

// The points of a straight run from a to b in chords of about 0.1 mm, each
// moved across the run by a small wave (outlines of type are curved), the
// end b left out.
void run(std::vector<Vec2>& ring, Vec2 a, Vec2 b, double wave) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const int n = std::max(1, static_cast<int>(std::ceil(length / kChord)));
    const Vec2 normal{-(b.y - a.y) / length, (b.x - a.x) / length};
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double w = (i == 0) ? 0.0 : wave * std::sin(M_PI * t) * std::sin(9 * M_PI * t);
        ring.push_back(
            {a.x + t * (b.x - a.x) + w * normal.x, a.y + t * (b.y - a.y) + w * normal.y});
    }
}

std::vector<Vec2> wavy_ring(Vec2 c, int64_t n) {
    const double r = static_cast<double>(n) * kChord / (2 * M_PI);
    std::vector<Vec2> ring;
    for (int64_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double ri = r * (1.0 + 0.04 * std::sin(7 * a));
        ring.push_back({c.x + ri * std::cos(a), c.y + ri * std::sin(a)});
    }
    return ring;
}

// A regular polygon with chords of about 0.1 mm: every spoke ends at the
// centre, the worst case for measuring radii near it.
std::vector<Vec2> round_ring(int64_t n) {
    const double r = static_cast<double>(n) * kChord / (2 * M_PI);
    std::vector<Vec2> ring;
    for (int64_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return ring;
}

// A comb: a bar 1 mm high with teeth 1 mm wide, 0.6 mm apart and 10 mm
// tall, every side drawn as slightly curved chords: thin strokes as in text.
std::vector<Vec2> comb(int64_t target) {
    const int64_t teeth = std::max<int64_t>(1, target / 230);
    const double w = 1.0, gap = 0.6, h = 10.0;
    const double length = static_cast<double>(teeth) * (w + gap) - gap;
    std::vector<Vec2> ring;
    run(ring, {0, 0}, {length, 0}, 0.0);
    double x = length;
    run(ring, {x, 0}, {x, h}, 0.02);
    for (int64_t i = teeth - 1; i >= 0; --i) {
        const double right = static_cast<double>(i) * (w + gap) + w;
        const double left = right - w;
        if (i != teeth - 1) {
            run(ring, {right, 1}, {right, h}, 0.02);
        }
        run(ring, {right, h}, {left, h}, 0.02);
        if (i != 0) {
            run(ring, {left, h}, {left, 1}, 0.02);
            run(ring, {left, 1}, {left - gap, 1}, 0.0);
        } else {
            run(ring, {left, h}, {left, 0}, 0.02);
        }
    }
    return ring;
}

// 200 round holes of equal size on a 20 x 10 grid in a wavy rectangle; the
// holes take three quarters of the segments.
MedialAxisInput pocket(int64_t target, bool arcs) {
    const int64_t per_hole = std::max<int64_t>(8, target * 3 / 4 / 200);
    const double r = static_cast<double>(per_hole) * kChord / (2 * M_PI);
    const double pitch = 3 * r + 1.0;
    const double width = 20 * pitch + 2, height = 10 * pitch + 2;
    std::vector<Vec2> outer;
    run(outer, {0, 0}, {width, 0}, 0.02);
    run(outer, {width, 0}, {width, height}, 0.02);
    run(outer, {width, height}, {0, height}, 0.02);
    run(outer, {0, height}, {0, 0}, 0.02);
    MedialAxisInput input;
    input.add_ring(outer, true);
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 20; ++col) {
            const Vec2 c{1 + pitch * (col + 0.5), 1 + pitch * (row + 0.5)};
            if (arcs) {
                const auto circle = lib_polygon::Polygon::circle(c.x, c.y, r);
                (void)lib_medial_axis::medial_axis_builder(input, circle->reversed(), false);
            } else {
                std::vector<Vec2> hole;
                for (int64_t k = 0; k < per_hole; ++k) {
                    const double a =
                        -2 * M_PI * static_cast<double>(k) / static_cast<double>(per_hole);
                    hole.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
                }
                input.add_ring(hole, false);
            }
        }
    }
    return input;
}

MedialAxisInput make(Shape shape, int64_t target) {
    MedialAxisInput input;
    switch (shape) {
        case Wavy:
            input.add_ring(wavy_ring({0, 0}, target), true);
            break;
        case Text:
            input.add_ring(comb(target), true);
            break;
        case Holes:
            input = pocket(target, false);
            break;
        case ArcHoles:
            input = pocket(target, true);
            break;
        case Round:
            input.add_ring(round_ring(target), true);
            break;
    }
    return input;
}

const MedialAxisInput& cached(int64_t shape, int64_t n) {
    static std::map<std::pair<int64_t, int64_t>, MedialAxisInput> inputs;
    auto it = inputs.find({shape, n});
    if (it == inputs.end()) {
        it = inputs.emplace(std::pair{shape, n}, make(static_cast<Shape>(shape), n)).first;
    }
    return it->second;
}

void BM_Medial(benchmark::State& state, CircleMode mode) {
    MedialAxisInput input = cached(state.range(0), state.range(1));
    input.circle_mode = mode;
    size_t pieces = 0;
    bool ok = true;
    for (auto _ : state) {
        auto r = lib_medial_axis::medial_axis_compute(input);
        ok = r.has_value();
        pieces = r ? r->size() : 0;
        benchmark::DoNotOptimize(pieces);
    }
    if (!ok) {
        state.SkipWithError("medial_axis_compute failed");
    }
    state.counters["segments"] = static_cast<double>(input.segments.size());
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["exact"] = static_cast<double>(input.exact_fallback_total) /
                              static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void BM_Sweep(benchmark::State& state) {
    const MedialAxisInput& input = cached(state.range(0), state.range(1));
    for (auto _ : state) {
        lib_medial_axis::VoronoiDiagram d;
        uint64_t fallbacks = 0;
        auto r = lib_medial_axis::sweep(lib_medial_axis::build_sites(input.segments),
                                        CircleMode::Hybrid, d, fallbacks);
        d.clean_up();
        benchmark::DoNotOptimize(r);
    }
    state.counters["segments"] = static_cast<double>(input.segments.size());
}

void BM_Boost(benchmark::State& state) {
    const MedialAxisInput& input = cached(state.range(0), state.range(1));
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
    for (int64_t shape : {Wavy, Text, Holes, ArcHoles}) {
        for (int64_t n : {1000, 10000, 100000}) {
            b->Args({shape, n});
        }
    }
    b->Args({Round, 20000});
    b->ArgNames({"shape", "n"});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Boost)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Medial, hybrid, CircleMode::Hybrid)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Medial, fast, CircleMode::Fast)->Apply(sizes);
BENCHMARK(BM_Sweep)->Apply(sizes);

}  // namespace
