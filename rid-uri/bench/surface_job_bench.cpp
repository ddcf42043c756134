// The two surface jobs as a generation run makes them: a roughing and a
// finish of a 60 × 60 mm model (a plate with four spherical dimples, 20 mm
// across and 5 mm deep, and a dome 20 mm high in the middle, 0.5 mm
// triangles, its top at the stock top), on an 80 × 80 mm stock whose
// outline, 10 mm past the model, is the roughing's boundary, roughed to the
// dimples' floors with a 6.35 mm flat end mill 2 mm a pass leaving 0.5 mm and
// finished with a 6.35 mm ball nose at 10 % stepover; each operation's
// generate step alone, as the run calls it. The figures run both once and
// judge their cuts (not the planner's links) against the model and the
// stock: the roughing's least clearance of the model, the finish's deepest
// engagement into the stock the roughing left and its deepest gouge, and
// the most the finish leaves on the dome's 40–48° band beyond what the ball
// could take.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "../tests/plate_fixture.hpp"
#include "lib_mesh/heightfield.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"

namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;
using rid_uri::operation::SurfaceBounds;
using rid_uri::operation::SurfaceState;

constexpr double kSide = 60.0;
constexpr double kMargin = 10.0;
constexpr double kStock = kSide + 2.0 * kMargin;
constexpr double kCell = 0.5;
constexpr double kTop = 20.0;
constexpr double kRadius = 6.35 / 2.0;
constexpr double kAllowance = 0.5;

// The model's height over (x, y) of its own frame, [0, 60]².
double model_height(double x, double y) {
    const double dome = std::hypot(x - 30.0, y - 30.0);
    if (dome < 12.0) {
        return std::sqrt(144.0 - dome * dome) * kTop / 12.0;
    }
    for (const double cx : {12.0, 48.0}) {
        for (const double cy : {12.0, 48.0}) {
            // A sphere of radius 12.5 through a rim of radius 10, 5 deep.
            const double rho = std::hypot(x - cx, y - cy);
            if (rho < 10.0) {
                return 7.5 - std::sqrt(156.25 - rho * rho);
            }
        }
    }
    return 0.0;
}

SurfaceState model() {
    std::vector<Triangle> t;
    const int n = static_cast<int>(kSide / kCell);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const double x0 = i * kCell, x1 = x0 + kCell, y0 = j * kCell, y1 = y0 + kCell;
            const auto at = [](double x, double y) {
                return Vec3{x + kMargin, y + kMargin, model_height(x, y)};
            };
            const Vec3 a = at(x0, y0), b = at(x1, y0), c = at(x1, y1), d = at(x0, y1);
            t.push_back({a, b, c});
            t.push_back({a, c, d});
        }
    }
    const auto box = lib_mesh::triangle_bounds(t).value();
    SurfaceState s;
    s.surface = std::make_shared<const lib_mesh::Heightfield>(t);
    s.bounds = SurfaceBounds{{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}};
    s.translate_z = -kTop;
    return s;
}

std::shared_ptr<rid_uri::project::Project> job_project() {
    auto project = rid_uri::project::Project::create("Surface", "Softwood",
                                                     rid_uri::project::Vec3{kStock, kStock, 30.0},
                                                     rid_uri::project::Machine::create("Router"));
    project->set_auto_generate_toolpaths(false);
    return project;
}

std::shared_ptr<rid_uri::operation::SurfaceRoughingOperation> roughing(
    rid_uri::project::Project& project) {
    const auto preset = rid_uri::bench::preset_of(project, 6.35, 1, "Flat");
    auto op = rid_uri::operation::SurfaceRoughingOperation::create(lib_base::Uuid::new_v4(),
                                                                   "Rough", model());
    // Down to the dimples' floors.
    rid_uri::bench::place(project, op, preset, -kTop - 5.0, 2.0);
    op->core().set_stepover(0.4);
    const rid_uri::path::PathPtr outline = rid_uri::bench::corner_path(
        {{0, 0, 0}, {kStock, 0, 0}, {kStock, kStock, 0}, {0, kStock, 0}});
    rid_uri::part::PathMap map;
    map.emplace(outline->id(), outline);
    project.add_part(
        std::make_shared<rid_uri::part::BasePart>(lib_base::Uuid::new_v4(), "Stock", map));
    op->core().set_edge_id(outline->id());
    return op;
}

std::shared_ptr<rid_uri::operation::SurfaceFinishOperation> finish(
    rid_uri::project::Project& project) {
    const auto preset = rid_uri::bench::ball_preset_of(project, 6.35, 2, "Ball");
    auto op = rid_uri::operation::SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Finish",
                                                                 model());
    rid_uri::bench::place(project, op, preset, -kTop - 5.0, 2.0);
    op->core().set_stepover(0.1);
    return op;
}

void BM_SurfaceRoughingJob(benchmark::State& state) {
    const auto project = job_project();
    const auto op = roughing(*project);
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
BENCHMARK(BM_SurfaceRoughingJob)->Unit(benchmark::kMillisecond);

void BM_SurfaceFinishJob(benchmark::State& state) {
    const auto project = job_project();
    const auto preset = rid_uri::bench::ball_preset_of(*project, 6.35, 2, "Ball");
    auto op = rid_uri::operation::SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Finish",
                                                                 model());
    rid_uri::bench::place(*project, op, preset, -kTop - 5.0, 2.0);
    op->core().set_stepover(0.1);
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
BENCHMARK(BM_SurfaceFinishJob)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Figures.

using rid_uri::Point3D;
using rid_uri::toolpath::plan::CuttingGroup;

// The mesh's height over (x, y) of the stock, NaN off it: the cuts are
// judged against the triangles the jobs were given.
double shifted_height(double x, double y) {
    static const SurfaceState judged = model();
    return judged.surface->height_at(x, y) + judged.translate_z;
}

// Every cut point of the groups, at most `step` apart along their cuts.
std::vector<Point3D> points_along(const std::vector<CuttingGroup>& groups, double step) {
    std::vector<Point3D> out;
    for (const CuttingGroup& g : groups) {
        for (const auto& cut : g.paths) {
            const std::vector<Point3D> p =
                rid_uri::toolpath::plan::plan_segments_points(cut.segments());
            for (size_t k = 0; k + 1 < p.size(); ++k) {
                const Point3D a = p[k], b = p[k + 1];
                const int n = std::max(1, static_cast<int>(std::ceil(
                                              std::hypot(b.x - a.x, b.y - a.y, b.z - a.z) / step)));
                for (int m = 0; m < n; ++m) {
                    const double t = static_cast<double>(m) / n;
                    out.push_back(
                        {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
                }
            }
            if (!p.empty()) {
                out.push_back(p.back());
            }
        }
    }
    return out;
}

// The nearest the model comes to a flat end mill with its tip at p, square
// to the model (its solid standing straight down from the mesh's edge),
// sampled every 0.1 mm within the radius and 1 mm more.
double flat_clearance(const Point3D& p) {
    constexpr double kStep = 0.1;
    const double reach = kRadius + 1.0;
    const int n = static_cast<int>(std::ceil(reach / kStep));
    double out = INFINITY;
    for (int j = -n; j <= n; ++j) {
        for (int i = -n; i <= n; ++i) {
            const double rho = std::hypot(i * kStep, j * kStep);
            const double x = std::clamp(p.x + i * kStep, kMargin, kMargin + kSide);
            const double y = std::clamp(p.y + j * kStep, kMargin, kMargin + kSide);
            const double at = std::hypot(x - p.x, y - p.y);
            if (rho > reach || at > reach) {
                continue;
            }
            const double z = shifted_height(x, y);
            const double d = z >= p.z
                                 ? (at <= kRadius ? -(z - p.z) : at - kRadius)
                                 : (at <= kRadius ? p.z - z : std::hypot(at - kRadius, p.z - z));
            out = std::min(out, d);
        }
    }
    return out;
}

// How deep the model reaches into the ball nose with its tip at p: the
// radius less the least distance from its centre to the mesh, sampled on a
// 0.1 mm grid of the model within the radius (0 when clear).
double ball_gouge(const Point3D& p) {
    constexpr double kStep = 0.1;
    const double cz = p.z + kRadius;
    const int i0 = static_cast<int>(std::ceil((p.x - kRadius) / kStep));
    const int i1 = static_cast<int>(std::floor((p.x + kRadius) / kStep));
    const int j0 = static_cast<int>(std::ceil((p.y - kRadius) / kStep));
    const int j1 = static_cast<int>(std::floor((p.y + kRadius) / kStep));
    double out = 0.0;
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            const double x = i * kStep;
            const double y = j * kStep;
            const double z = shifted_height(x, y);
            if (std::isnan(z) || z < p.z) {
                continue;
            }
            out = std::max(out, kRadius - std::hypot(x - p.x, y - p.y, z - cz));
        }
    }
    return out;
}

// The stock's top over a 0.1 mm grid of the stock, from Z 0 down to where
// the flat end mill's cuts took it.
class StockTop {
  public:
    static constexpr double kPitch = 0.1;
    StockTop() : n_(static_cast<int>(kStock / kPitch)), top_(static_cast<size_t>(n_ * n_), 0.0) {}

    void cut(const Point3D& p) {
        visit(p.x, p.y, kRadius, [&](double& top, double) { top = std::min(top, p.z); });
    }

    // How deep the stock reaches into a ball of the radius with its tip at
    // p: the radius less the distance from its centre to the nearest stock.
    double engagement(const Point3D& p) {
        const double cz = p.z + kRadius;
        double nearest = INFINITY;
        visit(p.x, p.y, kRadius, [&](double& top, double rho) {
            nearest = std::min(nearest, std::hypot(rho, top < cz ? cz - top : 0.0));
        });
        return std::max(0.0, kRadius - nearest);
    }

  private:
    template <typename Visit>
    void visit(double x, double y, double r, Visit&& visit) {
        const int i0 = std::max(0, static_cast<int>(std::floor((x - r) / kPitch)));
        const int i1 = std::min(n_ - 1, static_cast<int>(std::floor((x + r) / kPitch)));
        const int j0 = std::max(0, static_cast<int>(std::floor((y - r) / kPitch)));
        const int j1 = std::min(n_ - 1, static_cast<int>(std::floor((y + r) / kPitch)));
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                const double rho = std::hypot((i + 0.5) * kPitch - x, (j + 0.5) * kPitch - y);
                if (rho <= r) {
                    visit(top_[static_cast<size_t>(j * n_ + i)], rho);
                }
            }
        }
    }

    int n_;
    std::vector<double> top_;
};

// The most the finish leaves on the dome's 40–48° band beyond what the
// ball could take: the least distance from a point of the band to a ball
// centre, less the radius, every 0.5° of slope and 3° round.
double worst_band_excess(const std::vector<Point3D>& finish) {
    constexpr double kBin = 1.0;
    const int bins_per_side = static_cast<int>(kStock / kBin);
    std::vector<std::vector<Point3D>> bins(static_cast<size_t>(bins_per_side * bins_per_side));
    const auto bin_of = [&](double x, double y) {
        const int i = std::clamp(static_cast<int>(std::floor(x / kBin)), 0, bins_per_side - 1);
        const int j = std::clamp(static_cast<int>(std::floor(y / kBin)), 0, bins_per_side - 1);
        return static_cast<size_t>(j * bins_per_side + i);
    };
    for (const Point3D& p : finish) {
        bins[bin_of(p.x, p.y)].push_back({p.x, p.y, p.z + kRadius});
    }
    const double k = kTop / 12.0;
    double worst = 0.0;
    for (double degrees = 40.0; degrees <= 48.0; degrees += 0.5) {
        const double t = std::tan(degrees * std::numbers::pi / 180.0);
        const double rho = 12.0 * t / std::sqrt(k * k + t * t);
        for (double a = 0.0; a < 360.0; a += 3.0) {
            const double x = kMargin + 30.0 + rho * std::cos(a * std::numbers::pi / 180.0);
            const double y = kMargin + 30.0 + rho * std::sin(a * std::numbers::pi / 180.0);
            const double z = shifted_height(x, y);
            double nearest = INFINITY;
            for (double dy = -kRadius - kBin; dy <= kRadius + kBin; dy += kBin) {
                for (double dx = -kRadius - kBin; dx <= kRadius + kBin; dx += kBin) {
                    for (const Point3D& c : bins[bin_of(x + dx, y + dy)]) {
                        nearest = std::min(nearest, std::hypot(c.x - x, c.y - y, c.z - z));
                    }
                }
            }
            worst = std::max(worst, nearest - kRadius);
        }
    }
    return worst;
}

void BM_SurfaceJobFigures(benchmark::State& state) {
    const auto project = job_project();
    const auto rough = roughing(*project);
    const auto fine = finish(*project);
    std::vector<CuttingGroup> rough_groups, fine_groups;
    for (auto _ : state) {
        rough_groups = rough->generate().value();
        fine_groups = fine->generate().value();
    }
    double least = INFINITY;
    Point3D nearest;
    for (const Point3D& p : points_along(rough_groups, 0.5)) {
        if (const double kept = flat_clearance(p); kept < least) {
            least = kept;
            nearest = p;
        }
    }
    const std::string label = "nearest at " + std::to_string(nearest.x) + ", " +
                              std::to_string(nearest.y) + ", Z" + std::to_string(nearest.z);
    StockTop stock;
    double margin_low = 0.0;
    for (const Point3D& p : points_along(rough_groups, StockTop::kPitch)) {
        stock.cut(p);
        if (std::isnan(shifted_height(p.x, p.y))) {
            margin_low = std::min(margin_low, p.z);
        }
    }
    const std::vector<Point3D> finishing = points_along(fine_groups, StockTop::kPitch);
    double engaged = 0.0;
    Point3D engaged_at;
    double gouge = 0.0;
    for (const Point3D& p : finishing) {
        if (const double e = stock.engagement(p); e > engaged) {
            engaged = e;
            engaged_at = p;
        }
        gouge = std::max(gouge, ball_gouge(p));
    }
    state.SetLabel(label + "; engaged deepest at " + std::to_string(engaged_at.x) + ", " +
                   std::to_string(engaged_at.y) + ", Z" + std::to_string(engaged_at.z));
    state.counters["rough_least_clearance_mm"] = least;
    state.counters["rough_lowest_off_model_mm"] = margin_low;
    state.counters["finish_worst_engagement_mm"] = engaged;
    state.counters["finish_worst_gouge_mm"] = gouge;
    state.counters["finish_worst_band_excess_mm"] = worst_band_excess(finishing);
}
BENCHMARK(BM_SurfaceJobFigures)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
