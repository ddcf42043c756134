// Successive insets of a 300 × 300 mm pocket with 200 round holes (the pocket
// clearing pattern): polygon_offset on exact arcs and on the flattened rings,
// serially and on 2 and 4 threads, against Clipper 6.4's ClipperOffset and
// Boost.Geometry's buffer on the same flattened rings.

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <polyclipping/clipper.hpp>
#include <random>
#include <vector>

#include "lib_polygon/offset.hpp"

namespace {

using lib_polygon::Execution;
using lib_polygon::JoinStyle;
using lib_polygon::OffsetOptions;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

// The first inset is the tool radius, the following ones the stepover.
constexpr double kToolRadius = 3.0;
constexpr double kStepover = 2.0;
// Chords no longer than 0.5 mm keep the sagitta of a 4 mm hole near 0.008 mm.
constexpr double kMaxChord = 0.5;
constexpr double kClipperScale = 10000.0;

// Returns the counter-clockwise outline first and the reversed hole circles after it;
// BM_BoostGeometryInsets relies on that order. Flattening draws no random numbers, so both values
// of the flag describe the same holes.
std::vector<Polygon> pocket(bool flattened) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Polygon> rings;
    rings.push_back(*Polygon::create({{0, 0}, {300, 0}, {300, 300}, {0, 300}}));
    // 200 holes on a 19 mm grid with jitter, radii 2 to 5: they never touch
    // each other nor the pocket wall.
    for (int i = 0; i < 200; ++i) {
        // Jitter moves a centre by at most 3 along each axis, so neighbours stay at least 19 - 6 =
        // 13 apart while two radii add up to at most 10. The last row, i / 14 = 14, has its
        // centres at 283 ± 3, so a hole reaches 291 at most, short of the wall at 300.
        const double cx = 17 + 19 * (i % 14) + 6 * (unit(rng) - 0.5);
        const double cy = 17 + 19 * (i / 14) + 6 * (unit(rng) - 0.5);
        const double r = 2 + 3 * unit(rng);
        Polygon hole = Polygon::circle(cx, cy, r)->reversed();
        rings.push_back(flattened ? *hole.flatten_arcs(kMaxChord) : hole);
    }
    return rings;
}

// Each pass offsets the result of the previous one, so the passes cannot run in parallel with each
// other; the execution setting only acts inside a single offset. The loop ends when an inset
// leaves nothing. The return value adds up the rings of every non-empty level and is 0 if the
// first inset already removes everything.
size_t insets(const PolygonSet& start, const OffsetOptions& options) {
    size_t rings = 0;
    PolygonSet current = lib_polygon::polygon_offset_unchecked(start, -kToolRadius, options);
    while (!current.empty()) {
        rings += current.size();
        current = lib_polygon::polygon_offset_unchecked(current, -kStepover, options);
    }
    return rings;
}

// The start set is built once, outside the timed loop. The counter reports the ring total of the
// last iteration, not a sum over iterations, so it can be compared between the variants and with
// the other libraries.
void run_ours(benchmark::State& state, bool flattened, Execution execution) {
    const PolygonSet start(pocket(flattened));
    OffsetOptions options;
    options.execution = execution;
    // Round joins match jtRound and join_round in the comparison runs below.
    options.join = JoinStyle::Round;
    size_t rings = 0;
    for (auto _ : state) {
        rings = insets(start, options);
        benchmark::DoNotOptimize(rings);
    }
    state.counters["rings"] = static_cast<double>(rings);
}

void BM_OffsetInsetsArcsSerial(benchmark::State& s) {
    run_ours(s, false, Execution::serial());
}
void BM_OffsetInsetsArcsThreads2(benchmark::State& s) {
    run_ours(s, false, Execution::with_threads(2));
}
void BM_OffsetInsetsArcsThreads4(benchmark::State& s) {
    run_ours(s, false, Execution::with_threads(4));
}
void BM_OffsetInsetsFlatSerial(benchmark::State& s) {
    run_ours(s, true, Execution::serial());
}
void BM_OffsetInsetsFlatThreads2(benchmark::State& s) {
    run_ours(s, true, Execution::with_threads(2));
}
void BM_OffsetInsetsFlatThreads4(benchmark::State& s) {
    run_ours(s, true, Execution::with_threads(4));
}
// The serial runs use wall time as well, so that they share one clock with the threaded ones,
// where CPU time of the main thread would leave out the workers.
BENCHMARK(BM_OffsetInsetsArcsSerial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OffsetInsetsArcsThreads2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OffsetInsetsArcsThreads4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OffsetInsetsFlatSerial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OffsetInsetsFlatThreads2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OffsetInsetsFlatThreads4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Clipper64Insets(benchmark::State& state) {
    ClipperLib::Paths start;
    for (const Polygon& p : pocket(true)) {
        ClipperLib::Path path;
        for (const Vec2 v : p.vertices()) {
            // Rounds to the nearest unit, which moves a coordinate by at most 0.00005 mm: 14.00004
            // becomes 140000. No closing vertex is added, because etClosedPolygon joins the last
            // point to the first.
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(v.x * kClipperScale)),
                            static_cast<ClipperLib::cInt>(std::llround(v.y * kClipperScale))});
        }
        start.push_back(std::move(path));
    }
    size_t rings = 0;
    for (auto _ : state) {
        rings = 0;
        ClipperLib::Paths current = start;
        double delta = -kToolRadius;
        for (;;) {
            // AddPaths accumulates paths in the object, so each pass takes a new one; otherwise
            // earlier levels would be offset again with the current one.
            ClipperLib::ClipperOffset offset;
            // The same 0.01 mm deviation as the flattened input.
            offset.ArcTolerance = 0.01 * kClipperScale;
            offset.AddPaths(current, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            ClipperLib::Paths out;
            // The distance is scaled like the coordinates: -30000 units for the first pass, then
            // -20000.
            offset.Execute(out, delta * kClipperScale);
            if (out.empty()) {
                break;
            }
            // Execute returns outer rings and holes in one flat list, so its size counts both
            // kinds.
            rings += out.size();
            current = std::move(out);
            delta = -kStepover;
        }
        benchmark::DoNotOptimize(rings);
    }
    state.counters["rings"] = static_cast<double>(rings);
}
BENCHMARK(BM_Clipper64Insets)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;  // clockwise outer rings, closed
using BMulti = bg::model::multi_polygon<BPolygon>;

void BM_BoostGeometryInsets(benchmark::State& state) {
    const std::vector<Polygon> rings = pocket(true);
    BMulti start;
    start.resize(1);
    // Boost's default ring is closed and expects its first point again at the end, whereas
    // vertices() lists each corner once. The ring must have at least one vertex.
    auto to_ring = [](const Polygon& p) {
        bg::model::ring<BPoint> ring;
        for (const Vec2 v : p.vertices()) {
            ring.push_back({v.x, v.y});
        }
        ring.push_back({p.vertices()[0].x, p.vertices()[0].y});
        return ring;
    };
    // Only ring 0 is the outline; the 200 others become inner rings of the same polygon, since
    // this model stores holes under their outer ring.
    start[0].outer() = to_ring(rings[0]);
    for (size_t i = 1; i < rings.size(); ++i) {
        start[0].inners().push_back(to_ring(rings[i]));
    }
    // The outline arrives counter-clockwise, but this polygon type expects clockwise outer rings
    // and the opposite for inner ones. Without the correction the buffer would get rings of the
    // wrong orientation.
    bg::correct(start);
    // 64 points per full circle: at radius 3 a chord deviates by 3 · (1 - cos(π/64)), about 0.0036
    // mm.
    const bg::strategy::buffer::join_round join(64);
    // The end and point strategies have no effect on polygons, but the buffer call takes all five
    // strategies.
    const bg::strategy::buffer::end_flat end;
    const bg::strategy::buffer::point_circle circle(64);
    const bg::strategy::buffer::side_straight side;
    size_t count = 0;
    for (auto _ : state) {
        count = 0;
        BMulti current = start;
        double delta = -kToolRadius;
        for (;;) {
            BMulti out;
            // A negative symmetric distance shrinks the polygons; an inset may split one into
            // several, which is why the result is a multi-polygon.
            bg::buffer(current, out, bg::strategy::buffer::distance_symmetric<double>(delta), side,
                       join, end, circle);
            if (out.empty()) {
                break;
            }
            for (const BPolygon& p : out) {
                // One outer ring plus its holes, to count rings the way the flat lists of the
                // other benchmarks do.
                count += 1 + p.inners().size();
            }
            current = std::move(out);
            delta = -kStepover;
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["rings"] = static_cast<double>(count);
}
BENCHMARK(BM_BoostGeometryInsets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
