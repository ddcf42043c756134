// Arc fitting of cuts on long dense circles: span ends searched by doubling
// steps against the same fit with every end tested in turn; and on the
// clearing spiral of a round pocket scaled ×1, ×2 and ×4, where every span
// ends short of its cap, at a cost per point that should not grow with the
// spiral.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "rid_uri/toolpath/plan/arc_fit.hpp"
#include "toolpath/plan/arc_fit_search.hpp"

namespace {

using rid_uri::Point3D;
using rid_uri::toolpath::plan::ArcFitSettings;
using rid_uri::toolpath::plan::CuttingGroup;
using rid_uri::toolpath::plan::CuttingLine;
using rid_uri::toolpath::plan::CuttingLoop;
using rid_uri::toolpath::plan::CuttingPath;
using rid_uri::toolpath::plan::fit_cut_arcs_with;
using rid_uri::toolpath::plan::ReachSearch;

constexpr size_t kRings = 50;
constexpr size_t kRingPoints = 2'000;
constexpr size_t kPoints = kRings * kRingPoints;

// 10^5 points in 50 closed rings of radius 20 mm, dense enough (0.06 mm
// chords) that every span may reach its cap of 199 segments.
const std::vector<CuttingGroup>& circles() {
    static const std::vector<CuttingGroup> groups = [] {
        std::vector<CuttingPath> rings;
        for (size_t r = 0; r < kRings; ++r) {
            std::vector<Point3D> points;
            points.reserve(kRingPoints);
            for (size_t i = 0; i < kRingPoints; ++i) {
                const double a = 2 * std::numbers::pi * static_cast<double>(i) / kRingPoints;
                points.push_back(
                    {50.0 * static_cast<double>(r) + 20 * std::cos(a), 20 * std::sin(a), -2.0});
            }
            rings.emplace_back(CuttingLoop::from_vertices(points, std::nullopt).value());
        }
        return std::vector<CuttingGroup>{CuttingGroup::create(std::move(rings)).value()};
    }();
    return groups;
}

void run(benchmark::State& state, ReachSearch search) {
    const ArcFitSettings settings;
    for (auto _ : state) {
        auto fitted = fit_cut_arcs_with(settings, circles(), search);
        benchmark::DoNotOptimize(fitted);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPoints));
}

void BM_FitCutArcsDoubling(benchmark::State& state) {
    run(state, ReachSearch::Doubling);
}
BENCHMARK(BM_FitCutArcsDoubling)->Unit(benchmark::kMillisecond);

void BM_FitCutArcsEndByEnd(benchmark::State& state) {
    run(state, ReachSearch::Linear);
}
BENCHMARK(BM_FitCutArcsEndByEnd)->Unit(benchmark::kMillisecond);

// The spiral that clears a round pocket of radius 22 mm × scale with a
// 6.35 mm cutter at a quarter step-over, sampled as the clearing samples its
// crossings between rings (chords of √(0.008 ρ), a 0.001 mm sagitta).
std::vector<CuttingGroup> spiral(double scale) {
    constexpr double kPitch = 1.5875;
    const double outer = 22.0 * scale - 3.175;
    std::vector<Point3D> points;
    for (double a = 0.0;;) {
        const double rho = 1.0 + kPitch * a / (2 * std::numbers::pi);
        if (rho > outer) {
            break;
        }
        points.push_back({rho * std::cos(a), rho * std::sin(a), -1.5875});
        a += std::sqrt(0.008 * rho) / rho;
    }
    auto line =
        CuttingLine::create(CuttingLine::from_vertices(points, std::nullopt, std::nullopt).value())
            .value();
    return {CuttingGroup::create({CuttingPath(std::move(line))}).value()};
}

void BM_FitCutArcsSpiral(benchmark::State& state) {
    const std::vector<CuttingGroup> groups = spiral(static_cast<double>(state.range(0)));
    const int64_t points = static_cast<int64_t>(groups.front().paths.front().segments().size() + 1);
    const ArcFitSettings settings;
    for (auto _ : state) {
        auto fitted = fit_cut_arcs_with(settings, groups, ReachSearch::Doubling);
        benchmark::DoNotOptimize(fitted);
    }
    state.SetItemsProcessed(state.iterations() * points);
    state.SetLabel(std::to_string(points) + " points");
}
BENCHMARK(BM_FitCutArcsSpiral)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
