// The surface finish raster over a 100 x 100 mm terrain of about 200,000
// triangles with a 6 mm ball end mill, at sample steps of 0.5 and 0.25 mm,
// against the height queries the raster makes alone (the slope's four and the
// cutter's disc at every sample, summed); and the roughing of that terrain,
// one level at a time; and a dome finished at the default settings, its
// cutter dropped onto sampled heights, onto the triangles at the samples, and
// as the raster does it now, with the worst gouge of each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "rid_uri/operation/surface/surface_finish_toolpath.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"

namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;
using rid_uri::Point3D;
using rid_uri::operation::FinishState;
using rid_uri::operation::SurfaceBounds;
using rid_uri::operation::SurfaceFinishParams;

constexpr double kTerrainSide = 100.0;
constexpr int kCells = 316;  // 2 x 316² = 199,712 triangles

// Rolling hills between −12 and −2 mm, nowhere steeper than 45 degrees.
double hill_height(double x, double y) {
    return -7.0 + 3.0 * std::sin(x * 0.09) * std::cos(y * 0.07) + 2.0 * std::sin((x + y) * 0.05);
}

const std::shared_ptr<const lib_mesh::Heightfield>& terrain() {
    static const std::shared_ptr<const lib_mesh::Heightfield> surface = [] {
        std::vector<Triangle> t;
        t.reserve(2 * kCells * kCells);
        const double step = kTerrainSide / kCells;
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                const double x0 = i * step, x1 = (i + 1) * step;
                const double y0 = j * step, y1 = (j + 1) * step;
                const Vec3 a{x0, y0, hill_height(x0, y0)}, b{x1, y0, hill_height(x1, y0)},
                    c{x1, y1, hill_height(x1, y1)}, d{x0, y1, hill_height(x0, y1)};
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

// Where the roughing tool's centre may go over the terrain: its bounds'
// rectangle shrunk by the tool radius.
lib_polygon::PolygonSet roughing_centres(double tool_radius) {
    const SurfaceBounds b = bounds();
    const lib_polygon::PolygonSet rect(
        {lib_polygon::Polygon::create(
             {{b.min.x, b.min.y}, {b.max.x, b.min.y}, {b.max.x, b.max.y}, {b.min.x, b.max.y}})
             .value()});
    return rid_uri::operation::roughing_centres(rect, tool_radius).value().value();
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
// mill, slice step 0.5 and the default allowance, its floor made once.
void BM_SurfaceRoughingLevel(benchmark::State& state) {
    const double z = -static_cast<double>(state.range(0)) / 2.0;
    const auto params =
        rid_uri::operation::surface_roughing_params({3.0, 0.0, 0.0}, 0.5, std::nullopt, {});
    const auto floor = rid_uri::operation::roughing_floor(
        terrain(), 0.0, roughing_centres(params.tool_radius), params);
    size_t cuts = 0;
    for (auto _ : state) {
        auto group = rid_uri::operation::roughing_level_group(*floor.value(), params, z);
        cuts = group.value() ? (*group)->paths.size() : 0;
        benchmark::DoNotOptimize(group);
    }
    state.counters["cuts"] = static_cast<double>(cuts);
}
BENCHMARK(BM_SurfaceRoughingLevel)->Arg(6)->Arg(12)->Arg(18)->Unit(benchmark::kMillisecond);

// The roughing floor of the terrain: the allowance-keeping height of the
// tool over every grid point.
void BM_SurfaceRoughingFloor(benchmark::State& state) {
    const auto params =
        rid_uri::operation::surface_roughing_params({3.0, 0.0, 0.0}, 0.5, std::nullopt, {});
    for (auto _ : state) {
        auto floor = rid_uri::operation::roughing_floor(
            terrain(), 0.0, roughing_centres(params.tool_radius), params);
        benchmark::DoNotOptimize(floor);
    }
}
BENCHMARK(BM_SurfaceRoughingFloor)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// A dome finished at the default settings: 60 × 40 mm, 12 mm high, its sides
// steepening to vertical at the foot, on an 80 × 60 mm base, triangulated
// every 0.5 mm, under a 6.35 mm ball nose at 10 % stepover and the default
// sample step; the raster and the waterlines. Sampled: the cutter dropped
// onto the heights sampled on a grid of the sample step under its disc, as
// the raster once did. Exact at samples: the cutter dropped onto the
// triangles at the samples alone. Now: the raster as it is, the feeds
// between samples split where they would pass under the cutter. Each counts
// its worst gouge: how far the ball reaches into the nearest triangle
// (exact point-to-triangle distance) anywhere along the raster's feeds,
// every 0.05 mm.

constexpr int kDomeCellsX = 160;
constexpr int kDomeCellsY = 120;
constexpr double kDomeCell = 0.5;

double dome_height(double x, double y) {
    const double u = (x - 40.0) / 30.0;
    const double v = (y - 30.0) / 20.0;
    const double w = 1.0 - u * u - v * v;
    return w > 0.0 ? 12.0 * std::sqrt(w) : 0.0;
}

// Two triangles a cell, row by row: cell (i, j) holds triangles
// 2 (j · 160 + i) and the one after.
const std::shared_ptr<const lib_mesh::Heightfield>& dome() {
    static const std::shared_ptr<const lib_mesh::Heightfield> surface = [] {
        std::vector<Triangle> t;
        for (int j = 0; j < kDomeCellsY; ++j) {
            for (int i = 0; i < kDomeCellsX; ++i) {
                const double x0 = i * kDomeCell, x1 = x0 + kDomeCell;
                const double y0 = j * kDomeCell, y1 = y0 + kDomeCell;
                const Vec3 a{x0, y0, dome_height(x0, y0)}, b{x1, y0, dome_height(x1, y0)},
                    c{x1, y1, dome_height(x1, y1)}, d{x0, y1, dome_height(x0, y1)};
                t.push_back({a, b, c});
                t.push_back({a, c, d});
            }
        }
        return std::make_shared<const lib_mesh::Heightfield>(t);
    }();
    return surface;
}

constexpr double kDomeShift = -12.0;
constexpr double kBall = 6.35 / 2.0;

SurfaceFinishParams dome_params() {
    const auto box = lib_mesh::triangle_bounds(dome()->triangles()).value();
    const SurfaceBounds b{{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}};
    return rid_uri::operation::surface_finish_params(b, kDomeShift, {0.0, 0.0, kBall}, 0.1,
                                                     FinishState{}, 1.5);
}

// The distance from c to triangle t (Ericson's closest point).
double triangle_distance(const Vec3& c, const Triangle& t) {
    const Vec3 ab = t[1] - t[0], ac = t[2] - t[0], ap = c - t[0];
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    const Vec3 bp = c - t[1];
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    const Vec3 cp = c - t[2];
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    Vec3 q;
    if (d1 <= 0 && d2 <= 0) {
        q = t[0];
    } else if (d3 >= 0 && d4 <= d3) {
        q = t[1];
    } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        q = t[0] + ab * (d1 / (d1 - d3));
    } else if (d6 >= 0 && d5 <= d6) {
        q = t[2];
    } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        q = t[0] + ac * (d2 / (d2 - d6));
    } else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        q = t[1] + (t[2] - t[1]) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    } else {
        const double denom = 1.0 / (va + vb + vc);
        q = t[0] + ab * (vb * denom) + ac * (vc * denom);
    }
    return (q - c).length();
}

// The ball's reach into the mesh with its tip at p: r less the distance of
// its centre to the nearest triangle of the cells within its reach.
double ball_gouge(const Point3D& p) {
    const Vec3 c{p.x, p.y, p.z - kDomeShift + kBall};
    const auto cell = [](double v, int cells) {
        return std::clamp(static_cast<int>(std::floor(v / kDomeCell)), 0, cells - 1);
    };
    double nearest = INFINITY;
    const auto& triangles = dome()->triangles();
    for (int j = cell(c.y - kBall, kDomeCellsY); j <= cell(c.y + kBall, kDomeCellsY); ++j) {
        for (int i = cell(c.x - kBall, kDomeCellsX); i <= cell(c.x + kBall, kDomeCellsX); ++i) {
            const size_t k = 2 * static_cast<size_t>(j * kDomeCellsX + i);
            nearest = std::min({nearest, triangle_distance(c, triangles[k]),
                                triangle_distance(c, triangles[k + 1])});
        }
    }
    return kBall - nearest;
}

using Runs = std::vector<std::vector<Point3D>>;

// The raster as it was, over the same rows and samples and kept where it
// kept its samples (central slopes alone), each sample's height from
// `drop`.
template <typename Drop>
Runs raster_at_samples(const SurfaceFinishParams& p, Drop&& drop) {
    const double s = p.sample_step;
    const rid_uri::operation::HeightSampler height =
        rid_uri::operation::SurfaceHeightSampler(dome(), kDomeShift);
    Runs out;
    const auto rows =
        static_cast<int>(std::floor((p.bounds.max.y - p.bounds.min.y) / p.row_spacing));
    const auto samples = static_cast<int>(std::floor((p.bounds.max.x - p.bounds.min.x) / s));
    for (int r = 0; r <= rows; ++r) {
        const double y = p.bounds.min.y + r * p.row_spacing;
        out.emplace_back();
        for (int c = 0; c <= samples; ++c) {
            const double x = p.bounds.min.x + c * s;
            const double z = rid_uri::operation::slope_at(height, s, x, y) < p.steep_angle_threshold
                                 ? drop(x, y)
                                 : NAN;
            if (!std::isnan(z)) {
                out.back().push_back({x, y, z});
            } else if (!out.back().empty()) {
                out.emplace_back();
            }
        }
    }
    return out;
}

// The cutter dropped onto the heights sampled on a grid of the sample step
// under its disc.
Runs sampled_raster(const SurfaceFinishParams& p) {
    const lib_mesh::Heightfield& surface = *dome();
    const double s = p.sample_step;
    const auto n = static_cast<int>(std::ceil(kBall / s));
    struct Offset {
        double dx, dy, drop;
    };
    std::vector<Offset> disc;
    for (int i = -n; i <= n; ++i) {
        for (int k = -n; k <= n; ++k) {
            const double d = std::hypot(s * i, s * k);
            if (d <= kBall) {
                disc.push_back({s * i, s * k, kBall - std::sqrt(kBall * kBall - d * d)});
            }
        }
    }
    return raster_at_samples(p, [&](double x, double y) {
        double best = NAN;
        for (const Offset& o : disc) {
            const double h = surface.height_at(x + o.dx, y + o.dy) + kDomeShift - o.drop;
            if (!std::isnan(h) && (std::isnan(best) || h > best)) {
                best = h;
            }
        }
        return best;
    });
}

// The cutter dropped onto the triangles at the samples alone.
Runs exact_at_samples(const SurfaceFinishParams& p) {
    const rid_uri::operation::DropCutter cutter(dome(), kDomeShift, {0.0, 0.0, kBall},
                                                p.sample_step, p.top_z - p.bottom_z);
    return raster_at_samples(p, [&](double x, double y) { return cutter.height(x, y); });
}

// The worst gouge along the runs' feeds, every 0.05 mm.
double worst_gouge(const Runs& runs) {
    double worst = -INFINITY;
    for (const std::vector<Point3D>& run : runs) {
        for (size_t i = 0; i < run.size(); ++i) {
            const Point3D& a = run[i];
            const Point3D& b = i + 1 < run.size() ? run[i + 1] : a;
            const int n = std::max(
                1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z) / 0.05)));
            for (int k = 0; k < n; ++k) {
                const double t = static_cast<double>(k) / n;
                worst = std::max(worst, ball_gouge({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                                                    a.z + (b.z - a.z) * t}));
            }
        }
    }
    return worst;
}

template <Runs (*Raster)(const SurfaceFinishParams&)>
void BM_DomeFinish(benchmark::State& state) {
    const SurfaceFinishParams p = dome_params();
    Runs runs;
    for (auto _ : state) {
        runs = Raster(p);
        auto waterlines = rid_uri::operation::surface_waterline_groups(dome(), kDomeShift, p);
        benchmark::DoNotOptimize(waterlines);
    }
    size_t points = 0;
    for (const auto& run : runs) {
        points += run.size();
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["worst_gouge_mm"] = worst_gouge(runs);
}

Runs raster_now(const SurfaceFinishParams& p) {
    const auto lines = rid_uri::operation::surface_raster_lines(dome(), kDomeShift, p).value();
    Runs runs;
    for (const auto& line : lines) {
        runs.push_back(rid_uri::toolpath::plan::plan_segments_points(line.segments()));
    }
    return runs;
}

BENCHMARK(BM_DomeFinish<sampled_raster>)
    ->Name("BM_DomeFinishSampled")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomeFinish<exact_at_samples>)
    ->Name("BM_DomeFinishExactAtSamples")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomeFinish<raster_now>)->Name("BM_DomeFinishNow")->Unit(benchmark::kMillisecond);

}  // namespace
