// Path queries the planner runs for every cut: nearest positions, positions
// by distance and ramps along a contour of lines and arcs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "rid_uri/path/path.hpp"
#include "rid_uri/path/path_ramp.hpp"

namespace {

using rid_uri::Point3D;
using rid_uri::path::BasePath;
using rid_uri::path::PathSegment;
using rid_uri::path::SegmentList;

// A closed rounded star: n spikes of two lines each, every tip an arc.
BasePath contour(int spikes) {
    SegmentList segments;
    const double step = 2.0 * std::numbers::pi / spikes;
    // This is the point at angle 0 and radius 100, where the last tip_end also lands after a full
    // turn, up to rounding. The contour therefore closes without an extra segment.
    Point3D previous{100.0, 0.0, -3.0};
    for (int i = 0; i < spikes; ++i) {
        const double a = i * step;
        const Point3D inner{60.0 * std::cos(a + step / 2), 60.0 * std::sin(a + step / 2), -3.0};
        const Point3D tip_start{98.0 * std::cos(a + step * 0.95), 98.0 * std::sin(a + step * 0.95),
                                -3.0};
        const Point3D tip_end{100.0 * std::cos(a + step), 100.0 * std::sin(a + step), -3.0};
        // Three segments per spike: the arguments 100 and 1000 give paths of 300 and 3000
        // segments.
        segments.push_back(PathSegment::line(previous, inner));
        segments.push_back(PathSegment::line(inner, tip_start));
        segments.push_back(
            PathSegment::arc_from_end_points(tip_start, tip_end, Point3D{0, 0, -3}, false));
        previous = tip_end;
    }
    return BasePath(lib_base::Uuid::new_v4(), "star", std::move(segments), true);
}

void BM_ClosestPosition(benchmark::State& state) {
    const BasePath path = contour(static_cast<int>(state.range(0)));
    double x = 0.0;
    for (auto _ : state) {
        // The query point moves along y = 17 from x = -100 towards 100 and then starts over, about
        // 540 queries to a sweep, so the result is not that of one favourable spot.
        x += 0.37;
        benchmark::DoNotOptimize(path.closest_position(std::fmod(x, 200.0) - 100.0, 17.0));
    }
    // Counted in segments, not queries: if a query visits every segment, the rate is about the
    // same for both sizes.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(path.segments()->size()));
}
BENCHMARK(BM_ClosestPosition)->Arg(100)->Arg(1000);

void BM_PositionAtDistance(benchmark::State& state) {
    const BasePath path = contour(static_cast<int>(state.range(0)));
    // Measured once before the loop, so that only the lookup is timed.
    const double length = path.length();
    double d = 0.0;
    for (auto _ : state) {
        // The remainder keeps the distance at or above 0 and below the length, so the lookups go
        // round the contour again and again.
        d += 1.3;
        benchmark::DoNotOptimize(path.position_at_distance(std::fmod(d, length)));
    }
}
BENCHMARK(BM_PositionAtDistance)->Arg(100)->Arg(1000);

void BM_RampAlongPath(benchmark::State& state) {
    const BasePath path = contour(static_cast<int>(state.range(0)));
    // The ramp's two distances are shares of this length, 0.9 and 0.1, so they scale with the
    // contour when the spike count changes.
    const double length = path.length();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            rid_uri::path::ramp_along_path(path, length * 0.9, length * 0.1, 1.0, -3.0));
    }
}
BENCHMARK(BM_RampAlongPath)->Arg(100)->Arg(1000);

}  // namespace
