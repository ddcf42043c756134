#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "velloran_ui_canvas/levels/drawing.hpp"
#include "velloran_ui_canvas/levels/toolpath.hpp"

namespace velloran_ui_canvas::levels {
namespace {

using velloran_client::records::Vec3;

// A pocket-like router program: rapids between passes, straight cuts at
// falling depths, and every fourth cut a quarter arc of 3 mm radius.
std::vector<ToolMoveDto> toolpath(size_t count) {
    std::vector<ToolMoveDto> moves;
    moves.reserve(count);
    double x = 0.0;
    double y = 0.0;
    for (size_t i = 0; i < count; ++i) {
        ToolMoveDto m;
        m.positional = true;
        const double z = -static_cast<double>(i % 50) * 0.2;
        if (i % 100 == 0) {
            m.type = "rapid";
            x = static_cast<double>(i % 1000) * 0.5;
            y = static_cast<double>(i / 1000) * 0.5;
        } else if (i % 4 == 0) {
            m.type = "arc_ccw";
            m.arc_center = Vec3{x, y + 3.0, z};
            x += 3.0;
            y += 3.0;
        } else {
            m.type = "linear";
            x += 1.0;
        }
        m.target = {x, y, z};
        moves.push_back(m);
    }
    return moves;
}

// Closed paths of four arcs and four lines (rounded rectangles), 1 to 30 mm.
std::vector<DrawnPath> arc_paths(size_t count) {
    std::vector<DrawnPath> paths;
    paths.reserve(count);
    const auto line = [](double x0, double y0, double x1, double y1) {
        PathSegmentDto s;
        s.type = "line";
        s.start = {x0, y0, 0.0};
        s.end = {x1, y1, 0.0};
        return s;
    };
    const auto arc = [](double x0, double y0, double x1, double y1, double cx, double cy) {
        PathSegmentDto s;
        s.type = "arc";
        s.start = {x0, y0, 0.0};
        s.end = {x1, y1, 0.0};
        s.center = Vec3{cx, cy, 0.0};
        s.clockwise = false;
        return s;
    };
    for (size_t i = 0; i < count; ++i) {
        const double ox = static_cast<double>(i % 100) * 40.0;
        const double oy = static_cast<double>(i / 100) * 40.0;
        const double r = 1.0 + static_cast<double>(i % 30);
        const double w = 5.0;
        std::vector<PathSegmentDto> s;
        s.push_back(line(ox + r, oy, ox + r + w, oy));
        s.push_back(arc(ox + r + w, oy, ox + 2 * r + w, oy + r, ox + r + w, oy + r));
        s.push_back(line(ox + 2 * r + w, oy + r, ox + 2 * r + w, oy + r + w));
        s.push_back(
            arc(ox + 2 * r + w, oy + r + w, ox + r + w, oy + 2 * r + w, ox + r + w, oy + r + w));
        s.push_back(line(ox + r + w, oy + 2 * r + w, ox + r, oy + 2 * r + w));
        s.push_back(arc(ox + r, oy + 2 * r + w, ox, oy + r + w, ox + r, oy + r + w));
        s.push_back(line(ox, oy + r + w, ox, oy + r));
        s.push_back(arc(ox, oy + r, ox + r, oy, ox + r, oy + r));
        paths.push_back({"part", "path-" + std::to_string(i), std::move(s)});
    }
    return paths;
}

// The baseline: copying the moves is the least a level could cost.
void BM_CopyToolpathMoves(benchmark::State& state) {
    const auto moves = toolpath(1'000'000);
    for (auto _ : state) {
        std::vector<ToolMoveDto> copy = moves;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyToolpathMoves)->Unit(benchmark::kMillisecond);

// One zoom level of the same program (level 3: zoom 8 px/mm).
void BM_ToolpathLevel(benchmark::State& state) {
    const auto moves = toolpath(1'000'000);
    const double tolerance = level_tolerance(3);
    size_t lines = 0;
    for (auto _ : state) {
        const auto segments = flatten_toolpath_moves(moves);
        const auto drawn = move_segment_lines(segments, tolerance);
        lines = drawn.size();
        benchmark::DoNotOptimize(drawn.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ToolpathLevel)->Unit(benchmark::kMillisecond);

// 10,000 rounded rectangles at the coarsest and the finest drawn level.
void BM_ArcPathLevel(benchmark::State& state) {
    const auto paths = arc_paths(10'000);
    const double tolerance = level_tolerance(static_cast<int32_t>(state.range(0)));
    size_t points = 0;
    for (auto _ : state) {
        const auto levels = build_path_levels(paths, tolerance);
        points = 0;
        for (const PathLevel& level : levels) {
            points += level.points.size() / 2;
        }
        benchmark::DoNotOptimize(levels.data());
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ArcPathLevel)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velloran_ui_canvas::levels
