// The surface finish raster over a 100 x 100 mm terrain of about 200,000
// triangles with a 6 mm ball end mill, at sample steps of 0.5 and 0.25 mm,
// against the height queries the raster makes alone (the slope's four and the
// cutter's disc at every sample, summed); and the roughing of that terrain,
// one level at a time.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "rid_uri/operation/surface/surface_finish_toolpath.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"

namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;
using rid_uri::operation::FinishState;
using rid_uri::operation::SurfaceBounds;
using rid_uri::operation::SurfaceFinishParams;

constexpr double kSide = 100.0;
constexpr int kCells = 316;  // 2 x 316² = 199,712 triangles

// Rolling hills between −12 and −2 mm, nowhere steeper than 45 degrees.
double hills(double x, double y) {
    return -7.0 + 3.0 * std::sin(x * 0.09) * std::cos(y * 0.07) + 2.0 * std::sin((x + y) * 0.05);
}

const std::shared_ptr<const lib_mesh::Heightfield>& terrain() {
    static const std::shared_ptr<const lib_mesh::Heightfield> surface = [] {
        std::vector<Triangle> t;
        t.reserve(2 * kCells * kCells);
        const double step = kSide / kCells;
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                const double x0 = i * step, x1 = (i + 1) * step;
                const double y0 = j * step, y1 = (j + 1) * step;
                const Vec3 a{x0, y0, hills(x0, y0)}, b{x1, y0, hills(x1, y0)},
                    c{x1, y1, hills(x1, y1)}, d{x0, y1, hills(x0, y1)};
                t.push_back({a, b, c});
                t.push_back({a, c, d});
            }
        }
        return std::make_shared<const lib_mesh::Heightfield>(t);
    }();
    return surface;
}

SurfaceBounds bounds() {
    const auto box = lib_mesh::triangle_bounds(terrain()->triangles()).value();
    return {{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}};
}

SurfaceFinishParams raster_params(double sample_step) {
    FinishState finish;
    finish.sample_step = sample_step;
    // A 6 mm ball end mill at half its diameter's stepover.
    return rid_uri::operation::surface_finish_params(bounds(), 0.0, {0.0, 0.0, 3.0}, 0.5, finish,
                                                     std::nullopt);
}

void BM_SurfaceRaster(benchmark::State& state) {
    const SurfaceFinishParams params = raster_params(static_cast<double>(state.range(0)) / 100.0);
    size_t lines = 0;
    for (auto _ : state) {
        auto made = rid_uri::operation::surface_raster_lines(terrain(), 0.0, params);
        lines = made.value().size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SurfaceRaster)->Arg(50)->Arg(25)->Unit(benchmark::kMillisecond);

// The same rows and samples, each querying the four slope neighbours and
// every grid point within the ball's reach: the raster's height queries with
// nothing else.
void BM_SurfaceRasterHeightQueriesAlone(benchmark::State& state) {
    const SurfaceFinishParams p = raster_params(static_cast<double>(state.range(0)) / 100.0);
    const double s = p.sample_step;
    const double reach = p.corner_radius;
    const auto n = static_cast<int>(std::ceil(reach / s));
    std::vector<std::pair<double, double>> disc;
    for (int i = -n; i <= n; ++i) {
        for (int k = -n; k <= n; ++k) {
            if (std::hypot(s * i, s * k) <= reach) {
                disc.emplace_back(s * i, s * k);
            }
        }
    }
    const lib_mesh::Heightfield& surface = *terrain();
    const auto rows =
        static_cast<int>(std::floor((p.bounds.max.y - p.bounds.min.y) / p.row_spacing));
    const auto samples = static_cast<int>(std::floor((p.bounds.max.x - p.bounds.min.x) / s));
    uint64_t queries = 0;
    for (auto _ : state) {
        double sum = 0.0;
        queries = 0;
        for (int r = 0; r <= rows; ++r) {
            const double y = p.bounds.min.y + r * p.row_spacing;
            for (int c = 0; c <= samples; ++c) {
                const double x = p.bounds.min.x + c * s;
                sum += surface.height_at(x + s, y) + surface.height_at(x - s, y) +
                       surface.height_at(x, y + s) + surface.height_at(x, y - s);
                for (const auto& [dx, dy] : disc) {
                    sum += surface.height_at(x + dx, y + dy);
                }
                queries += 4 + disc.size();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["queries"] = static_cast<double>(queries);
}
BENCHMARK(BM_SurfaceRasterHeightQueriesAlone)->Arg(50)->Arg(25)->Unit(benchmark::kMillisecond);

// One roughing level of the terrain at z = −arg / 2 mm with a 6 mm flat end
// mill, slice step 0.5 and the default allowance.
void BM_SurfaceRoughingLevel(benchmark::State& state) {
    const double z = -static_cast<double>(state.range(0)) / 2.0;
    const SurfaceBounds b = bounds();
    const auto rect = lib_polygon::Polygon::create(
        {{b.min.x, b.min.y}, {b.max.x, b.min.y}, {b.max.x, b.max.y}, {b.min.x, b.max.y}});
    const lib_polygon::PolygonSet rectangle({rect.value()});
    const auto params =
        rid_uri::operation::surface_roughing_params({3.0, 0.0, 0.0}, 0.5, std::nullopt, {});
    size_t cuts = 0;
    for (auto _ : state) {
        auto group =
            rid_uri::operation::roughing_level_group(*terrain(), 0.0, b, rectangle, params, z);
        cuts = group.value() ? (*group)->paths.size() : 0;
        benchmark::DoNotOptimize(group);
    }
    state.counters["cuts"] = static_cast<double>(cuts);
}
BENCHMARK(BM_SurfaceRoughingLevel)->Arg(6)->Arg(12)->Arg(18)->Unit(benchmark::kMillisecond);

}  // namespace
