// Two surface jobs of the kind users bring, each operation's generate step
// alone as a generation run calls it: Waves, a 100 × 100 mm field of
// crossed sine waves 8 mm from crest to trough (0.25 mm triangles), and
// Dice, a 101 mm die with rounded edges and five pips on its top standing
// on a flat base 5 mm past its sides (0.5 mm triangles), finished with a
// 6.35 mm ball nose at 10 % and roughed with a 6.35 mm flat end mill 2 mm
// a pass leaving 0.5 mm, each down to the shape's lowest point. The
// figures judge each finish's feeds against where the ball rests under
// them, and each roughing's cuts against where a flat end mill of its
// radius rests on the model.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../tests/plate_fixture.hpp"
#include "../tests/surface_test_support.hpp"
#include "lib_mesh/drop_cutter.hpp"
#include "lib_polygon/execution.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_finish_toolpath.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace {

using rid_uri::operation::SurfaceState;

struct Shape {
    double side;    // the square the heights are drawn over, from 0
    double cell;    // the triangles' grid
    double top;     // the highest point, placed at the stock top
    double bottom;  // the lowest point, in the shape's own Z
    double stock;   // the stock's thickness
    double end;     // the end depth of both jobs
    std::function<double(double, double)> height;
};

double waves_height(double x, double y) {
    const double k = 2.0 * std::numbers::pi / 25.0;
    return 4.0 * std::sin(k * x) * std::sin(k * y);
}

// The die's top at Z 0 over [5, 106]², its edges rounded by 6 mm and its
// sides straight down to the base at Z -101; pips 7 mm in radius, 3 mm deep.
double dice_height(double x, double y) {
    constexpr double kLo = 5.0, kHi = 106.0, kRound = 6.0, kDepth = 101.0;
    if (x < kLo || x > kHi || y < kLo || y > kHi) {
        return -kDepth;
    }
    const double dx = std::max({kLo + kRound - x, x - (kHi - kRound), 0.0});
    const double dy = std::max({kLo + kRound - y, y - (kHi - kRound), 0.0});
    const double d = std::hypot(dx, dy);
    if (d > 0.0) {
        return d >= kRound ? -kDepth : std::sqrt(kRound * kRound - d * d) - kRound;
    }
    const double c = (kLo + kHi) / 2.0;
    const double s = 25.0;
    for (const auto& [px, py] : std::vector<std::pair<double, double>>{
             {c, c}, {c - s, c - s}, {c + s, c + s}, {c - s, c + s}, {c + s, c - s}}) {
        const double rho = std::hypot(x - px, y - py);
        if (rho < 7.0) {
            // A sphere through the rim 3 mm deep in the middle.
            const double r = (49.0 + 9.0) / 6.0;
            return std::min(0.0, (r - 3.0) - std::sqrt(r * r - rho * rho));
        }
    }
    return 0.0;
}

const Shape& waves() {
    static const Shape shape{100.0, 0.25, 4.0, -4.0, 20.0, -8.0, waves_height};
    return shape;
}

const Shape& dice() {
    static const Shape shape{111.0, 0.5, 0.0, -101.0, 105.0, -101.0, dice_height};
    return shape;
}

SurfaceState shape_model(const Shape& shape) {
    return rid_uri::operation::surface_test::state_of(
        rid_uri::operation::surface_test::mesh_of(0.0, 0.0, shape.side, shape.side, shape.cell,
                                                  shape.height),
        -shape.top);
}

std::shared_ptr<rid_uri::project::Project> shape_project(const Shape& shape) {
    auto project = rid_uri::project::Project::create(
        "Surface", "Softwood", rid_uri::project::Vec3{shape.side, shape.side, shape.stock},
        rid_uri::project::Machine::create("Router"));
    project->set_auto_generate_toolpaths(false);
    return project;
}

template <typename Op>
void time_generate(benchmark::State& state, const std::shared_ptr<Op>& op) {
    size_t groups = 0;
    for (auto _ : state) {
        auto made = op->generate();
        if (!made) {
            state.SkipWithError(made.error().message().c_str());
            return;
        }
        groups = made->size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["groups"] = static_cast<double>(groups);
}

std::shared_ptr<rid_uri::operation::SurfaceFinishOperation> finish_of(
    rid_uri::project::Project& project, const Shape& shape) {
    const auto preset = rid_uri::bench::ball_preset_of(project, 6.35, 2, "Ball");
    auto op = rid_uri::operation::SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Finish",
                                                                 shape_model(shape));
    rid_uri::bench::place(project, op, preset, shape.end, 2.0);
    op->core().set_stepover(0.1);
    return op;
}

void finish_job(benchmark::State& state, const Shape& shape) {
    const auto project = shape_project(shape);
    time_generate(state, finish_of(*project, shape));
}

std::shared_ptr<rid_uri::operation::SurfaceRoughingOperation> roughing_of(
    rid_uri::project::Project& project, const Shape& shape) {
    const auto preset = rid_uri::bench::preset_of(project, 6.35, 1, "Flat");
    auto op = rid_uri::operation::SurfaceRoughingOperation::create(lib_base::Uuid::new_v4(),
                                                                   "Rough", shape_model(shape));
    rid_uri::bench::place(project, op, preset, shape.end, 2.0);
    op->core().set_stepover(0.4);
    return op;
}

void roughing_job(benchmark::State& state, const Shape& shape) {
    const auto project = shape_project(shape);
    time_generate(state, roughing_of(*project, shape));
}

void BM_WavesFinish(benchmark::State& state) {
    finish_job(state, waves());
}
void BM_WavesRoughing(benchmark::State& state) {
    roughing_job(state, waves());
}
void BM_DiceFinish(benchmark::State& state) {
    finish_job(state, dice());
}
void BM_DiceRoughing(benchmark::State& state) {
    roughing_job(state, dice());
}
// A hash of every segment's coordinates in the groups' order, bit for bit
// (equal hashes: the same cuts), and how many segments there are.
std::pair<uint64_t, double> cuts_hash(
    const std::vector<rid_uri::toolpath::plan::CuttingGroup>& groups) {
    uint64_t hash = 0x9e3779b97f4a7c15ULL;
    const auto mix = [&](double c) {
        hash = (hash ^ std::bit_cast<uint64_t>(c)) * 0xff51afd7ed558ccdULL;
        hash ^= hash >> 32;
    };
    double segments = 0.0;
    for (const auto& group : groups) {
        for (const auto& cut : group.paths) {
            for (const auto& s : cut.segments()) {
                for (const rid_uri::Point3D& p : {s.start, s.end, s.center}) {
                    mix(p.x), mix(p.y), mix(p.z);
                }
                mix(s.is_arc() ? (s.clockwise ? 2.0 : 1.0) : 0.0);
                segments += 1.0;
            }
        }
    }
    return {hash, segments};
}

// How far below where the ball rests the finish's feeds pass, at 8 points
// along each segment from its start: the rest less the feed's Z, the
// deepest of them and how many lie more than 0.01 mm below (the cutter
// there stands in the model), with a hash of the cuts.
void finish_figures(benchmark::State& state, const Shape& shape) {
    const auto project = shape_project(shape);
    const auto op = finish_of(*project, shape);
    std::vector<rid_uri::toolpath::plan::CuttingGroup> groups;
    for (auto _ : state) {
        groups = op->generate().value();
    }
    std::vector<std::vector<rid_uri::Point3D>> cuts;
    for (const auto& group : groups) {
        for (const auto& cut : group.paths) {
            cuts.push_back(rid_uri::toolpath::plan::plan_segments_points(cut.segments()));
        }
    }
    const SurfaceState model = shape_model(shape);
    const rid_uri::operation::DropCutter judge(model.surface, model.translate_z,
                                               {0.0, 0.0, 6.35 / 2.0}, 0.5);
    struct Depth {
        double deepest = 0.0;
        double over = 0.0;
        double points = 0.0;
    };
    const auto depths =
        lib_polygon::Execution::available().map(cuts, [&](const std::vector<rid_uri::Point3D>& p) {
            const rid_uri::operation::DropCutter cutter(judge);
            Depth d;
            for (size_t k = 0; k + 1 < p.size(); ++k) {
                for (int m = 0; m < 8; ++m) {
                    const double t = m / 8.0;
                    const double rest = cutter.height(p[k].x + (p[k + 1].x - p[k].x) * t,
                                                      p[k].y + (p[k + 1].y - p[k].y) * t);
                    if (std::isnan(rest)) {
                        continue;
                    }
                    const double below = rest - (p[k].z + (p[k + 1].z - p[k].z) * t);
                    d.deepest = std::max(d.deepest, below);
                    d.over += below > 0.01 ? 1.0 : 0.0;
                    d.points += 1.0;
                }
            }
            return d;
        });
    Depth all;
    for (const Depth& d : depths) {
        all.deepest = std::max(all.deepest, d.deepest);
        all.over += d.over;
        all.points += d.points;
    }
    state.counters["feed_deepest_below_rest_mm"] = all.deepest;
    state.counters["feed_points_over_0_01_mm"] = all.over;
    state.counters["feed_points"] = all.points;
    const auto [hash, segments] = cuts_hash(groups);
    state.counters["finish_segments"] = segments;
    state.SetLabel(fmt::format("cuts hash {:016x}", hash));
}

// How near the roughing's cuts come to the model: at points 0.5 mm apart
// along each cut, its Z less where a flat end mill of the tool's radius
// rests on the triangles there (the least of them: at least the allowance
// wherever the tool keeps it square to the model), with the cuts' length
// and a hash of every segment's coordinates, bit for bit (equal hashes:
// the same cuts).
void roughing_figures(benchmark::State& state, const Shape& shape) {
    const auto project = shape_project(shape);
    const auto op = roughing_of(*project, shape);
    std::vector<rid_uri::toolpath::plan::CuttingGroup> groups;
    for (auto _ : state) {
        groups = op->generate().value();
    }
    const auto [hash, segments] = cuts_hash(groups);
    std::vector<std::vector<rid_uri::Point3D>> cuts;
    for (const auto& group : groups) {
        for (const auto& cut : group.paths) {
            cuts.push_back(rid_uri::toolpath::plan::plan_segments_points(cut.segments()));
        }
    }
    const SurfaceState model = shape_model(shape);
    const lib_mesh::MeshDropCutter judge(model.surface, {6.35 / 2.0, 0.0, 0.0, 0.0});
    struct Near {
        double least = INFINITY;
        double length = 0.0;
    };
    const auto nears =
        lib_polygon::Execution::available().map(cuts, [&](const std::vector<rid_uri::Point3D>& p) {
            const lib_mesh::MeshDropCutter cutter(judge);
            Near n;
            for (size_t k = 0; k + 1 < p.size(); ++k) {
                const double length = std::hypot(p[k + 1].x - p[k].x, p[k + 1].y - p[k].y);
                n.length += length;
                const int steps = std::max(1, static_cast<int>(std::ceil(length / 0.5)));
                for (int m = 0; m <= steps; ++m) {
                    const double t = static_cast<double>(m) / steps;
                    const double rest = cutter.height(p[k].x + (p[k + 1].x - p[k].x) * t,
                                                      p[k].y + (p[k + 1].y - p[k].y) * t);
                    if (!std::isnan(rest)) {
                        const double z = p[k].z + (p[k + 1].z - p[k].z) * t;
                        n.least = std::min(n.least, z - (rest + model.translate_z));
                    }
                }
            }
            return n;
        });
    Near all;
    for (const Near& n : nears) {
        all.least = std::min(all.least, n.least);
        all.length += n.length;
    }
    state.counters["rough_least_clearance_mm"] = all.least;
    state.counters["rough_cut_length_mm"] = all.length;
    state.counters["rough_segments"] = segments;
    state.SetLabel(fmt::format("cuts hash {:016x}", hash));
}

void BM_WavesRoughingFigures(benchmark::State& state) {
    roughing_figures(state, waves());
}
void BM_DiceRoughingFigures(benchmark::State& state) {
    roughing_figures(state, dice());
}

void BM_WavesFinishFigures(benchmark::State& state) {
    finish_figures(state, waves());
}
void BM_DiceFinishFigures(benchmark::State& state) {
    finish_figures(state, dice());
}

BENCHMARK(BM_WavesFinish)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WavesRoughing)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_DiceFinish)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_DiceRoughing)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WavesFinishFigures)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiceFinishFigures)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavesRoughingFigures)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiceRoughingFigures)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
