// polygon_boolean against Clipper 6.4 and Boost.Geometry on the same
// straight-only inputs (10³ to 10⁵ vertices), and on arc-rich inputs (pads
// and traces: circles and stadiums). Against Clipper 6.4 in the same run:
// the union of round pads as 64-gons (and the same pads as exact arcs), and
// one random self-crossing ring of 10³ to 10⁵ vertices, and two dense random
// rings (10² to 3·10³ vertices) united and intersected under the even-odd
// rule.

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <random>
#include <vector>

#include "lib_polygon/boolean.hpp"

namespace {

using lib_polygon::BooleanOp;
using lib_polygon::Clipper;
using lib_polygon::EdgeArc;
using lib_polygon::FillRule;
using lib_polygon::PathRole;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

constexpr double kPi = std::numbers::pi;

// Two families of star-shaped rings with `vertices` vertices in total,
// overlapping each other, on an integral grid of 1e-3 mm.
struct StraightInput {
    std::vector<Polygon> a;
    std::vector<Polygon> b;
};

StraightInput straight_input(size_t vertices) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    StraightInput in;
    const size_t per_ring = 50;
    const size_t rings = std::max<size_t>(2, vertices / per_ring);
    const double side = std::sqrt(static_cast<double>(rings)) * 10;
    for (size_t r = 0; r < rings; ++r) {
        const double cx = unit(rng) * side, cy = unit(rng) * side;
        std::vector<Vec2> v;
        for (size_t k = 0; k < per_ring; ++k) {
            const double t = 2 * kPi * static_cast<double>(k) / per_ring;
            const double rad = 4 + 3 * unit(rng);
            v.push_back({std::round((cx + rad * std::cos(t)) * 1000) / 1000,
                         std::round((cy + rad * std::sin(t)) * 1000) / 1000});
        }
        (r % 2 == 0 ? in.a : in.b).push_back(*Polygon::create(v));
    }
    return in;
}

void BM_PolygonBooleanStraight(benchmark::State& state) {
    const StraightInput in = straight_input(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Clipper c;
        c.add_paths(in.a, PathRole::Subject);
        c.add_paths(in.b, PathRole::Clip);
        benchmark::DoNotOptimize(polygon_boolean(c, BooleanOp::Union, FillRule::NonZero));
    }
}
BENCHMARK(BM_PolygonBooleanStraight)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

ClipperLib::Paths to_clipper(const std::vector<Polygon>& polys) {
    ClipperLib::Paths out;
    for (const Polygon& p : polys) {
        ClipperLib::Path path;
        for (const Vec2& v : p.vertices()) {
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(v.x * 1000)),
                            static_cast<ClipperLib::cInt>(std::llround(v.y * 1000))});
        }
        out.push_back(path);
    }
    return out;
}

void BM_Clipper64Straight(benchmark::State& state) {
    const StraightInput in = straight_input(static_cast<size_t>(state.range(0)));
    const ClipperLib::Paths a = to_clipper(in.a);
    const ClipperLib::Paths b = to_clipper(in.b);
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(a, ClipperLib::ptSubject, true);
        c.AddPaths(b, ClipperLib::ptClip, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Clipper64Straight)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint, false>;
using BgMulti = bg::model::multi_polygon<BgPolygon>;

// Boost.Geometry needs valid multi-polygons: each family is first united
// with itself outside the timed loop.
BgMulti to_boost_union(const std::vector<Polygon>& polys) {
    BgMulti acc;
    for (const Polygon& p : polys) {
        BgPolygon poly;
        for (const Vec2& v : p.vertices()) {
            bg::append(poly.outer(), BgPoint(v.x, v.y));
        }
        bg::append(poly.outer(), BgPoint(p.vertices()[0].x, p.vertices()[0].y));
        bg::correct(poly);
        BgMulti next;
        bg::union_(acc, poly, next);
        acc = std::move(next);
    }
    return acc;
}

void BM_BoostGeometryStraight(benchmark::State& state) {
    const StraightInput in = straight_input(static_cast<size_t>(state.range(0)));
    const BgMulti a = to_boost_union(in.a);
    const BgMulti b = to_boost_union(in.b);
    for (auto _ : state) {
        BgMulti out;
        bg::union_(a, b, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BoostGeometryStraight)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Pads (circles) and traces (stadiums) as on a routed board.
std::vector<Polygon> board(size_t count) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> unit(0, 1);
    const double side = std::sqrt(static_cast<double>(count)) * 4;
    std::vector<Polygon> out;
    for (size_t i = 0; i < count; ++i) {
        const double x = unit(rng) * side, y = unit(rng) * side;
        if (i % 2 == 0) {
            out.push_back(*Polygon::circle(x, y, 0.8 + unit(rng)));
            continue;
        }
        const double t = unit(rng) * 2 * kPi, len = 2 + 6 * unit(rng), w = 0.3 + 0.3 * unit(rng);
        const Vec2 d{std::cos(t), std::sin(t)};
        const Vec2 n{-d.y, d.x};
        const Vec2 p0{x, y};
        const Vec2 p1 = p0 + d * len;
        out.push_back(*Polygon::with_arcs({p0 - n * w, p1 - n * w, p1 + n * w, p0 + n * w},
                                          {EdgeArc::straight(), EdgeArc::active(p1, false),
                                           EdgeArc::straight(), EdgeArc::active(p0, false)}));
    }
    return out;
}

void BM_PolygonBooleanArcs(benchmark::State& state) {
    const std::vector<Polygon> shapes = board(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Clipper c;
        c.add_paths(shapes, PathRole::Subject);
        benchmark::DoNotOptimize(polygon_boolean(c, BooleanOp::Union, FillRule::NonZero));
    }
}
BENCHMARK(BM_PolygonBooleanArcs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Round pads scattered so that about half of them overlap a neighbour. The
// union of 10³ as 64-gons against Clipper 6.4 in the same run, on
// 2026-12-18 (a loaded host; three runs): 0.77–0.87× before the sweep
// fetched the records it reads next, 0.54–0.99× (mostly about 0.8×) after.
// Later on 2026-12-18, with the shared-edge merge's cluster search and its
// search for vertices on edges cut down, in two runs each before and after
// (medians of five repetitions; load average 8–17 on 8 cores): 0.66× and
// 0.75× before, 1.14× and 0.62× after. Under a profiler the two builds
// spend within 5 % of each other here: these pads seldom touch, so the
// merge stops after its searches, and the sweep sets the time.
struct Pad {
    Vec2 centre;
    double radius;
};

std::vector<Pad> pads(size_t count) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    const double side = std::sqrt(static_cast<double>(count)) * 2.5;
    std::vector<Pad> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back({{unit(rng) * side, unit(rng) * side}, 0.6 + 0.4 * unit(rng)});
    }
    return out;
}

// A pad as a 64-gon on the 1e-3 mm grid.
std::vector<Vec2> pad_polygon(const Pad& pad) {
    std::vector<Vec2> v;
    for (int k = 0; k < 64; ++k) {
        const double t = 2 * kPi * k / 64;
        v.push_back({std::round((pad.centre.x + pad.radius * std::cos(t)) * 1000) / 1000,
                     std::round((pad.centre.y + pad.radius * std::sin(t)) * 1000) / 1000});
    }
    return v;
}

void BM_PadUnion64gons(benchmark::State& state) {
    std::vector<Polygon> shapes;
    for (const Pad& pad : pads(static_cast<size_t>(state.range(0)))) {
        shapes.push_back(*Polygon::create(pad_polygon(pad)));
    }
    for (auto _ : state) {
        Clipper c;
        c.add_paths(shapes, PathRole::Subject);
        benchmark::DoNotOptimize(polygon_boolean(c, BooleanOp::Union, FillRule::NonZero));
    }
}
BENCHMARK(BM_PadUnion64gons)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PadUnionExactArcs(benchmark::State& state) {
    std::vector<Polygon> shapes;
    for (const Pad& pad : pads(static_cast<size_t>(state.range(0)))) {
        shapes.push_back(*Polygon::circle(pad.centre.x, pad.centre.y, pad.radius));
    }
    for (auto _ : state) {
        Clipper c;
        c.add_paths(shapes, PathRole::Subject);
        benchmark::DoNotOptimize(polygon_boolean(c, BooleanOp::Union, FillRule::NonZero));
    }
}
BENCHMARK(BM_PadUnionExactArcs)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Clipper64PadUnion(benchmark::State& state) {
    std::vector<Polygon> shapes;
    for (const Pad& pad : pads(static_cast<size_t>(state.range(0)))) {
        shapes.push_back(*Polygon::create(pad_polygon(pad)));
    }
    const ClipperLib::Paths paths = to_clipper(shapes);
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(paths, ClipperLib::ptSubject, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Clipper64PadUnion)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One ring that winds once round a centre with its vertices jittered by up
// to three steps in angle and 30 % in radius: it crosses itself a few times
// per vertex, everywhere along its length.
Polygon self_crossing_ring(size_t vertices) {
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> unit(0, 1);
    const double n = static_cast<double>(vertices);
    const double radius = std::sqrt(n) * 10;
    std::vector<Vec2> v;
    for (size_t k = 0; k < vertices; ++k) {
        const double t = 2 * kPi * (static_cast<double>(k) + 6 * unit(rng) - 3) / n;
        const double r = radius * (0.7 + 0.3 * unit(rng));
        v.push_back(
            {std::round(r * std::cos(t) * 1000) / 1000, std::round(r * std::sin(t) * 1000) / 1000});
    }
    return *Polygon::create(v);
}

void BM_SelfCrossingRing(benchmark::State& state) {
    const std::vector<Polygon> ring{self_crossing_ring(static_cast<size_t>(state.range(0)))};
    for (auto _ : state) {
        Clipper c;
        c.add_paths(ring, PathRole::Subject);
        benchmark::DoNotOptimize(polygon_boolean(c, BooleanOp::Union, FillRule::NonZero));
    }
}
BENCHMARK(BM_SelfCrossingRing)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Clipper64SelfCrossingRing(benchmark::State& state) {
    const ClipperLib::Paths ring =
        to_clipper({self_crossing_ring(static_cast<size_t>(state.range(0)))});
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(ring, ClipperLib::ptSubject, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Clipper64SelfCrossingRing)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// Two rings whose vertices are drawn uniformly in the same square (half of
// `vertices` each, on the 1e-3 mm grid): every edge crosses a good share of
// all the others, so both the rings and their overlap are dense with
// crossings. United and intersected under the even-odd rule.
//
// A result here holds 10⁵ to 10⁶ output points, so a run works through tens
// to hundreds of megabytes; on a host where a page touched for the first
// time costs tens of microseconds, that set the time, more than the sweep,
// while the memory went back to the system after every run. The engine keeps
// its large stores between runs, and hands the straight result rings to the
// shared-edge merge as one list of points instead of a polygon each. CPU time
// relative to Clipper 6.4 in one run (medians of five repetitions on a
// loaded 8-core host), at 10³ / 2·10³ / 3·10³ vertices, in two runs: union
// 0.71× / 0.69× / 0.50× and 0.54× / 0.51× / 0.60×, intersection 0.80× /
// 0.57× / 0.76× and 0.70× / 0.73× / 0.63×; before both changes, in the same
// session, union 0.85× / 0.72× / 1.59× and intersection 0.89× / 0.63× /
// 2.11× (the rows swing between runs as the host's load does). On
// 2026-12-18, with the crossings of a beam sorted by height where their
// heights lie apart and the merge's searches in the grid's order, in three
// runs each before and after: union at 10³ 0.94–1.02× → 0.58–0.86×,
// intersection at 10³ 0.96–1.00× → 0.68–0.83×; at 2·10³ / 3·10³ union
// 0.84× / 0.59× → 0.66× / 0.56×, intersection 0.75× / 0.63× → 0.67× / 0.52×.
// Later that day, with the merge's searches cut down, opposite edges sought
// only where an edge has a partner, and its trace reading no edge record
// at a vertex where rings touch, in two runs each before and after
// (medians of five; load average 8–17): union at 10³ / 2·10³ / 3·10³
// 0.91× / 0.59× / 0.47× and 0.76× / 0.59× / 0.46× → 0.52× / 0.39× / 0.33×
// and 0.67× / 0.42× / 0.44×, intersection 0.77× / 0.73× / 0.44× and
// 0.57× / 0.69× / 0.65× → 0.67× / 0.46× / 0.41× and 1.00× / 0.74× / 0.35×.
struct DenseInput {
    Polygon a;
    Polygon b;
};

Polygon dense_ring(size_t vertices, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const double side = 100;
    std::vector<Vec2> v;
    for (size_t k = 0; k < vertices; ++k) {
        v.push_back({std::round(unit(rng) * side * 1000) / 1000,
                     std::round(unit(rng) * side * 1000) / 1000});
    }
    return *Polygon::create(v);
}

DenseInput dense_input(size_t vertices) {
    return {dense_ring(vertices / 2, 17), dense_ring(vertices - vertices / 2, 19)};
}

void polygon_boolean_dense(benchmark::State& state, BooleanOp op) {
    const DenseInput in = dense_input(static_cast<size_t>(state.range(0)));
    const std::vector<Polygon> a{in.a}, b{in.b};
    for (auto _ : state) {
        Clipper c;
        c.add_paths(a, PathRole::Subject);
        c.add_paths(b, PathRole::Clip);
        benchmark::DoNotOptimize(polygon_boolean(c, op, FillRule::EvenOdd));
    }
}

void clipper64_dense(benchmark::State& state, ClipperLib::ClipType op) {
    const DenseInput in = dense_input(static_cast<size_t>(state.range(0)));
    const ClipperLib::Paths a = to_clipper({in.a});
    const ClipperLib::Paths b = to_clipper({in.b});
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(a, ClipperLib::ptSubject, true);
        c.AddPaths(b, ClipperLib::ptClip, true);
        ClipperLib::Paths out;
        c.Execute(op, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        benchmark::DoNotOptimize(out);
    }
}

// Each pair runs side by side so that a ratio comes out of one run.
void BM_DenseEvenOddUnion(benchmark::State& state) {
    polygon_boolean_dense(state, BooleanOp::Union);
}
void BM_Clipper64DenseEvenOddUnion(benchmark::State& state) {
    clipper64_dense(state, ClipperLib::ctUnion);
}
void BM_DenseEvenOddIntersection(benchmark::State& state) {
    polygon_boolean_dense(state, BooleanOp::Intersection);
}
void BM_Clipper64DenseEvenOddIntersection(benchmark::State& state) {
    clipper64_dense(state, ClipperLib::ctIntersection);
}
BENCHMARK(BM_DenseEvenOddUnion)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clipper64DenseEvenOddUnion)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseEvenOddIntersection)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clipper64DenseEvenOddIntersection)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
