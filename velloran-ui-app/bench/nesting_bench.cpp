// Island nesting of a large selection (2,000 paths, a quarter of them
// inside another) against its floor: the same paths' boxes and one pass
// over every pair of boxes. The nesting compares every pair once more to
// collect each outer path's islands, so it should stay within three times
// the floor.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "velloran_ui_app/controllers/operations.hpp"

namespace velloran_ui_app::nesting_bench {
namespace {

using controllers::operations::Box;
using controllers::operations::box_inside;
using controllers::operations::operation_targets;
using controllers::operations::path_box;
using velloran_client::records::PathRefDto;
using velloran_client::records::PathSegmentDto;

constexpr size_t kPaths = 2000;

struct PathSelection {
    std::vector<PathRefDto> paths;
    std::vector<std::vector<PathSegmentDto>> segments;
};

std::vector<PathSegmentDto> square(double x, double y, double size) {
    const double xs[] = {x, x + size, x + size, x};
    const double ys[] = {y, y, y + size, y + size};
    std::vector<PathSegmentDto> out(4);
    for (size_t i = 0; i < 4; ++i) {
        out[i].type = "line";
        out[i].start = {xs[i], ys[i], 0};
        out[i].end = {xs[(i + 1) % 4], ys[(i + 1) % 4], 0};
    }
    return out;
}

// A grid of 20 mm squares; every third holds a 5 mm square of its own,
// listed right after it.
PathSelection selection() {
    PathSelection s;
    for (size_t i = 0; s.paths.size() < kPaths; ++i) {
        const double x = static_cast<double>(i % 40) * 30.0;
        const double y = static_cast<double>(i / 40) * 30.0;
        s.paths.push_back(PathRefDto{"part", "outer-" + std::to_string(i)});
        s.segments.push_back(square(x, y, 20.0));
        if (i % 3 == 0 && s.paths.size() < kPaths) {
            s.paths.push_back(PathRefDto{"part", "inner-" + std::to_string(i)});
            s.segments.push_back(square(x + 5.0, y + 5.0, 5.0));
        }
    }
    return s;
}

std::vector<Box> boxes_of(const PathSelection& s) {
    std::vector<Box> boxes;
    boxes.reserve(s.segments.size());
    for (const auto& segments : s.segments)
        boxes.push_back(path_box(segments));
    return boxes;
}

void BM_NestSelection(benchmark::State& state) {
    const PathSelection s = selection();
    for (auto _ : state) {
        const std::vector<Box> boxes = boxes_of(s);
        benchmark::DoNotOptimize(operation_targets(s.paths, boxes, true));
    }
}
BENCHMARK(BM_NestSelection)->Unit(benchmark::kMillisecond);

void BM_BoxesAndOnePairPass(benchmark::State& state) {
    const PathSelection s = selection();
    for (auto _ : state) {
        const std::vector<Box> boxes = boxes_of(s);
        size_t inside = 0;
        for (size_t a = 0; a < boxes.size(); ++a)
            for (size_t b = 0; b < boxes.size(); ++b)
                inside += a != b && box_inside(boxes[b], boxes[a]) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_BoxesAndOnePairPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velloran_ui_app::nesting_bench
