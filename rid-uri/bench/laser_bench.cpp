// Laser work against plain baselines in the same run: hatching a 200 × 200
// mm text-like outline of 50,000 edges (100 wavy letters "O", each an outer
// ring and a hole of 250 edges) with scan lines 0.1 mm apart against Clipper
// 6.4 clipping the same 2000 lines by the same rings (even-odd); the raster
// and halftone of a 2000 × 2000 picture against one plain pass computing
// every pixel's power.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <vector>

#include "rid_uri/operation/laser/fill_rows.hpp"
#include "rid_uri/operation/laser/laser_halftone.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"

namespace {

using rid_uri::operation::PointOutline;

// Prepares a page of ring outlines and a grey picture, then times the laser operations on them
// beside simpler code. Both inputs are function statics, built on first use and shared by
// reference, and each benchmark asks for its input ahead of its timed loop, so building them is
// not measured. Clipper's integer rings and scan lines are likewise converted beforehand, and for
// the picture operations only generate() is timed.
constexpr int kLettersPerSide = 10;
constexpr int kEdgesPerRing = 250;
constexpr double kPitch = 20.0;  // mm between letters
constexpr double kSpacing = 0.1;
// Clipper works on integers: 0.1 µm units.
constexpr double kScale = 1e4;

// One wavy ring round (cx, cy).
PointOutline ring(double cx, double cy, double radius, double wave, int turns, bool hole) {
    PointOutline out;
    for (int i = 0; i < kEdgesPerRing; ++i) {
        // A hole runs from 0 towards -2π, so it winds opposite to the outer ring. The last point
        // falls one step short of the start and the closing edge is implied: 250 points, 250
        // edges.
        const double t = 2.0 * std::numbers::pi * i / kEdgesPerRing * (hole ? -1.0 : 1.0);
        const double r = radius + wave * std::sin(turns * t);
        out.push_back(cx + r * std::cos(t));
        out.push_back(cy + 0.8 * r * std::sin(t));
    }
    return out;
}

const std::vector<PointOutline>& text() {
    static const std::vector<PointOutline> outlines = [] {
        std::vector<PointOutline> out;
        for (int row = 0; row < kLettersPerSide; ++row) {
            for (int col = 0; col < kLettersPerSide; ++col) {
                const double cx = kPitch * (col + 0.5);
                const double cy = kPitch * (row + 0.5);
                out.push_back(ring(cx, cy, 8.0, 0.6, 7 + col % 3, false));
                // The hole reaches at most 4.4 from the centre and the outer ring comes no nearer
                // than 7.4, both flattened alike in y, so they never cross. Neighbouring letters
                // reach at most 8.6 each over a pitch of 20 and stay apart too.
                out.push_back(ring(cx, cy, 4.0, 0.4, 5 + row % 3, true));
            }
        }
        return out;
    }();
    return outlines;
}

void BM_HatchText(benchmark::State& state) {
    const std::vector<PointOutline>& outlines = text();
    for (auto _ : state) {
        auto hatch = rid_uri::operation::hatch_segments(outlines, kSpacing, 0.0);
        benchmark::DoNotOptimize(hatch);
    }
}

// The same lines as the hatch: the middles of the 0.1 mm bands from the
// lowest point, across the whole width.
void BM_ClipperClipLines(benchmark::State& state) {
    const std::vector<PointOutline>& outlines = text();
    ClipperLib::Paths rings;
    double ymin = 1e300;
    double ymax = -1e300;
    for (const PointOutline& o : outlines) {
        ClipperLib::Path path;
        for (size_t i = 0; i + 1 < o.size(); i += 2) {
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(o[i] * kScale)),
                            static_cast<ClipperLib::cInt>(std::llround(o[i + 1] * kScale))});
            ymin = std::min(ymin, o[i + 1]);
            ymax = std::max(ymax, o[i + 1]);
        }
        rings.push_back(std::move(path));
    }
    ClipperLib::Paths lines;
    // Whole bands only: a height of 10.27 would give 102 lines and leave the top 0.07 without one.
    const int count = static_cast<int>(std::floor((ymax - ymin) / kSpacing));
    for (int t = 0; t < count; ++t) {
        const auto y =
            static_cast<ClipperLib::cInt>(std::llround((ymin + kSpacing * (t + 0.5)) * kScale));
        // From -10 to 210 mm, while the outlines lie within 1.4 to 198.6, so both ends of each
        // line are outside the letters.
        lines.push_back({{-10 * static_cast<ClipperLib::cInt>(kScale), y},
                         {210 * static_cast<ClipperLib::cInt>(kScale), y}});
    }
    for (auto _ : state) {
        ClipperLib::Clipper clipper;
        // The lines go in as open paths, which Clipper accepts only as subject and returns only
        // through a PolyTree.
        clipper.AddPaths(lines, ClipperLib::ptSubject, false);
        clipper.AddPaths(rings, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        // Under even-odd a line is kept between outer ring and hole and dropped inside the hole,
        // whichever way the rings wind.
        clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd,
                        ClipperLib::pftEvenOdd);
        ClipperLib::Paths spans;
        ClipperLib::OpenPathsFromPolyTree(tree, spans);
        benchmark::DoNotOptimize(spans);
    }
}

// A 2000 × 2000 picture: rings of grey on white.
const rid_uri::operation::EngravingImage& photo() {
    static const rid_uri::operation::EngravingImage image = [] {
        rid_uri::operation::EngravingImage out;
        out.width = 2000;
        out.height = 2000;
        out.pixels.resize(out.width * out.height);
        for (uint64_t r = 0; r < out.height; ++r) {
            for (uint64_t c = 0; c < out.width; ++c) {
                const double d =
                    std::hypot(static_cast<double>(c) - 1000.0, static_cast<double>(r) - 1000.0);
                // Grey swings between 0 and 1 with a period of about 251 pixels, starting from 0.5
                // at d = 0. Farther than 900 pixels from the centre it is plain white, which the
                // baseline turns into power 0.
                out.pixels[r * out.width + c] =
                    d > 900.0 ? 1.0f : static_cast<float>(0.5 + 0.5 * std::sin(d / 40.0));
            }
        }
        return out;
    }();
    return image;
}

template <typename Op>
std::shared_ptr<Op> picture_operation() {
    auto op = Op::create(lib_base::Uuid::new_v4(), "Picture");
    op->set_image(photo());
    op->core().set_h_feed_rate(6000);
    return op;
}

void BM_RasterGenerate(benchmark::State& state) {
    const auto op = picture_operation<rid_uri::operation::LaserRasterOperation>();
    for (auto _ : state) {
        auto groups = op->generate();
        benchmark::DoNotOptimize(groups);
    }
}

void BM_HalftoneGenerate(benchmark::State& state) {
    const auto op = picture_operation<rid_uri::operation::LaserHalftoneOperation>();
    for (auto _ : state) {
        auto groups = op->generate();
        benchmark::DoNotOptimize(groups);
    }
}

// The baseline: one plain pass computing every pixel's power.
void BM_PixelPowers(benchmark::State& state) {
    const auto& image = photo();
    std::vector<uint32_t> powers(image.pixels.size());
    for (auto _ : state) {
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            const double g = std::clamp(static_cast<double>(image.pixels[i]), 0.0, 1.0);
            // White gives 0 and black 255; g = 0.5 gives floor(127.5 + 0.5) = 128. Without the
            // clamp, g = 1.01 would come to -3, which uint32_t cannot hold.
            powers[i] = static_cast<uint32_t>(std::floor(255.0 * (1.0 - g) + 0.5));
        }
        benchmark::DoNotOptimize(powers.data());
        // Makes the stored powers count as read, so the compiler cannot drop the writes.
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_HatchText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperClipLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterGenerate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftoneGenerate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelPowers)->Unit(benchmark::kMillisecond);
