// The V-carve's medial-axis engine: a wavy stroke of 10^4 boundary segments
// with round holes and a ring of exact arcs; the medial axis alone (the
// baseline), the axis chained into branches, the branches consolidated, and
// the operation's whole generate step with its medial cache cold and warm,
// and the project checks of the carve before and after its job and of a
// sign of many letters under a selector.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/polygon.hpp"
#include "rid_uri/check/project/project_checks.hpp"
#include "rid_uri/operation/vcarve/medial/consolidate.hpp"
#include "rid_uri/operation/vcarve/medial/region_input.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/path/path_polygon.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/selector/path_selector.hpp"

namespace {

using lib_polygon::Polygon;
using lib_polygon::Vec2;
using rid_uri::operation::vcarve::medial::BranchRecord;

// A wavy stroke 200 mm long whose width swells and narrows like a pen's,
// outlined by `per_side` points on each side, with three round holes where
// it is widest.
struct Stroke {
    Polygon outline;
    std::vector<Polygon> holes;
};

const Stroke& stroke() {
    static const Stroke s = [] {
        constexpr int per_side = 5000;
        auto centre = [](double t) {
            return Vec2{200.0 * t, 12.0 * std::sin(t * 6 * std::numbers::pi)};
        };
        auto width = [](double t) {
            return 3.0 +
                   2.5 * std::sin(t * 14 * std::numbers::pi) * std::sin(t * 14 * std::numbers::pi);
        };
        std::vector<Vec2> left, right;
        for (int i = 0; i <= per_side; ++i) {
            const double t = static_cast<double>(i) / per_side;
            const Vec2 a = centre(t - 1e-6);
            const Vec2 b = centre(t + 1e-6);
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            const Vec2 n{-(b.y - a.y) / len, (b.x - a.x) / len};
            const Vec2 c = centre(t);
            const double w = width(t);
            right.push_back({c.x - n.x * w, c.y - n.y * w});
            left.push_back({c.x + n.x * w, c.y + n.y * w});
        }
        std::vector<Vec2> ring(right.begin(), right.end());
        ring.insert(ring.end(), left.rbegin(), left.rend());
        Stroke out{Polygon::create(std::move(ring)).value(), {}};
        for (double t : {0.25 / 7, 2.25 / 7, 4.25 / 7}) {
            const Vec2 c = centre(t);
            out.holes.push_back(Polygon::circle(c.x, c.y, 1.0).value().reversed());
        }
        return out;
    }();
    return s;
}

rid_uri::path::PathPtr path_of(const Polygon& p) {
    return std::make_shared<rid_uri::path::BasePath>(
        rid_uri::path::BasePath::from_polygon(p, std::nullopt, nullptr).value().value());
}

void BM_MedialAxisComputeAlone(benchmark::State& state) {
    const Stroke& s = stroke();
    for (auto _ : state) {
        lib_medial_axis::MedialAxisInput input;
        (void)lib_medial_axis::medial_axis_builder(input, s.outline, true);
        for (const Polygon& h : s.holes) {
            (void)lib_medial_axis::medial_axis_builder(input, h, false);
        }
        auto edges = lib_medial_axis::medial_axis_compute(input);
        benchmark::DoNotOptimize(edges);
    }
}

void BM_MedialAxisOfRegion(benchmark::State& state) {
    const Stroke& s = stroke();
    const auto boundary = path_of(s.outline);
    std::vector<rid_uri::path::PathPtr> holes;
    for (const Polygon& h : s.holes) {
        holes.push_back(path_of(h));
    }
    for (auto _ : state) {
        auto branches =
            rid_uri::operation::vcarve::medial::medial_axis_of_region(false, *boundary, holes);
        benchmark::DoNotOptimize(branches);
    }
}

void BM_Consolidate(benchmark::State& state) {
    const Stroke& s = stroke();
    const auto boundary = path_of(s.outline);
    std::vector<rid_uri::path::PathPtr> holes;
    for (const Polygon& h : s.holes) {
        holes.push_back(path_of(h));
    }
    const auto tool =
        rid_uri::tool::VBit::create(lib_base::Uuid::new_v4(), "V90",
                                    rid_uri::tool::EndmillDims{1, 10, 40, 6, 2}, 90.0, 0.0)
            .value();
    const auto branches =
        rid_uri::operation::vcarve::medial::medial_axis_of_region(false, *boundary, holes).value();
    std::vector<BranchRecord> records;
    for (const auto& b : branches) {
        double depth = 0.0;
        for (double r : b.radii) {
            depth = std::max(depth, tool->height_for_width(2 * r).value_or(0.0));
        }
        records.push_back({b.radii, b.path, depth});
    }
    const std::vector<double> levels{10.0};
    for (auto _ : state) {
        rid_uri::operation::vcarve::MedialAxisOptimizer optimizer(
            rid_uri::operation::vcarve::Tolerances{});
        auto groups = rid_uri::operation::vcarve::medial::consolidate_medial_axis(
            optimizer, records, levels, {tool, 1000.0, 0.0}, 0.1);
        benchmark::DoNotOptimize(groups);
    }
    state.counters["branches"] = static_cast<double>(records.size());
}

// A ring between circles of 50 and 44 mm (exact arcs, flattened at 0.1 mm):
// its axis is one long round branch, the arc fit's longest reach.
void BM_ConsolidateRing(benchmark::State& state) {
    const auto boundary = path_of(Polygon::circle(0, 0, 50).value());
    const std::vector<rid_uri::path::PathPtr> holes{
        path_of(Polygon::circle(0, 0, 44).value().reversed())};
    const auto tool =
        rid_uri::tool::VBit::create(lib_base::Uuid::new_v4(), "V90",
                                    rid_uri::tool::EndmillDims{1, 10, 40, 6, 2}, 90.0, 0.0)
            .value();
    const auto branches =
        rid_uri::operation::vcarve::medial::medial_axis_of_region(false, *boundary, holes).value();
    std::vector<BranchRecord> records;
    size_t points = 0;
    for (const auto& b : branches) {
        double depth = 0.0;
        for (double r : b.radii) {
            depth = std::max(depth, tool->height_for_width(2 * r).value_or(0.0));
        }
        points += b.radii.size();
        records.push_back({b.radii, b.path, depth});
    }
    const std::vector<double> levels{10.0};
    for (auto _ : state) {
        rid_uri::operation::vcarve::MedialAxisOptimizer optimizer(
            rid_uri::operation::vcarve::Tolerances{});
        auto groups = rid_uri::operation::vcarve::medial::consolidate_medial_axis(
            optimizer, records, levels, {tool, 1000.0, 0.0}, 0.1);
        benchmark::DoNotOptimize(groups);
        state.counters["arcs"] = static_cast<double>(optimizer.diagnostics().emitted_arcs);
    }
    state.counters["branches"] = static_cast<double>(records.size());
    state.counters["points"] = static_cast<double>(points);
}

void BM_RingAxisAlone(benchmark::State& state) {
    for (auto _ : state) {
        lib_medial_axis::MedialAxisInput input;
        (void)lib_medial_axis::medial_axis_builder(input, Polygon::circle(0, 0, 50).value(), true);
        (void)lib_medial_axis::medial_axis_builder(
            input, Polygon::circle(0, 0, 44).value().reversed(), false);
        auto edges = lib_medial_axis::medial_axis_compute(input);
        benchmark::DoNotOptimize(edges);
    }
}

// The whole generate step of a V-carve on the stroke: with the medial cache
// emptied before every run (cold), and with it kept (warm). The baseline is
// BM_MedialAxisComputeAlone in the same program.
struct StrokeCarve {
    std::shared_ptr<rid_uri::project::Project> project;
    std::shared_ptr<rid_uri::operation::vcarve::VCarveOperation> op;
};

StrokeCarve stroke_carve() {
    const Stroke& s = stroke();
    StrokeCarve c;
    c.project = rid_uri::project::Project::create("P", "Oak", rid_uri::project::Vec3{300, 100, 20},
                                                  rid_uri::project::Machine::create("M"));
    c.op = rid_uri::operation::vcarve::VCarveOperation::create(lib_base::Uuid::new_v4(), "Text");
    rid_uri::part::PathMap map;
    const auto boundary = path_of(s.outline);
    map.emplace(boundary->id(), boundary);
    std::vector<rid_uri::path::PathPtr> holes;
    for (const Polygon& h : s.holes) {
        holes.push_back(path_of(h));
        map.emplace(holes.back()->id(), holes.back());
    }
    c.project->add_part(
        std::make_shared<rid_uri::part::BasePart>(lib_base::Uuid::new_v4(), "Part", map));
    const auto tool =
        rid_uri::tool::VBit::create(lib_base::Uuid::new_v4(), "V90",
                                    rid_uri::tool::EndmillDims{20, 10, 40, 6, 2}, 90.0, 0.0)
            .value();
    c.project->add_tool(tool);
    const auto preset = rid_uri::tool::ToolPreset::create(lib_base::Uuid::new_v4(), "p", tool->id(),
                                                          tool, std::nullopt);
    c.project->add_tool_preset(preset);
    (void)c.project->root_group()->add_child(c.op);
    c.op->core().set_tool_preset_id(preset->id());
    c.op->set_edge(boundary.get());
    for (const auto& h : holes) {
        c.op->add_island(*h);
    }
    c.op->core().set_end_depth(-10.0);
    c.op->core().set_h_feed_rate(1000.0);
    c.op->core().set_v_feed_rate(300.0);
    return c;
}

void BM_GenerateCold(benchmark::State& state) {
    const StrokeCarve c = stroke_carve();
    for (auto _ : state) {
        c.op->medial_cache().clear();
        auto groups = c.op->generate();
        if (!groups) {
            state.SkipWithError(groups.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(groups);
    }
}

void BM_GenerateWarm(benchmark::State& state) {
    const StrokeCarve c = stroke_carve();
    if (!c.op->generate()) {
        state.SkipWithError("the first generation failed");
        return;
    }
    for (auto _ : state) {
        auto groups = c.op->generate();
        benchmark::DoNotOptimize(groups);
    }
}

// The project checks of the stroke's carve before its first job (no medial
// axis known: the shape is united and inset), after it (the cached axis is
// read), and with a selector matching the stroke (its copy is checked
// afresh every time). Against BM_GenerateCold: what the job spends.
void BM_ChecksBeforeTheJob(benchmark::State& state) {
    const StrokeCarve c = stroke_carve();
    const auto machine = c.project->machine();
    for (auto _ : state) {
        auto issues = rid_uri::check::check_project(*c.project, *machine);
        benchmark::DoNotOptimize(issues);
    }
}

void BM_ChecksAfterTheJob(benchmark::State& state) {
    const StrokeCarve c = stroke_carve();
    const auto machine = c.project->machine();
    if (!c.op->plan()) {
        state.SkipWithError("the plan failed");
        return;
    }
    for (auto _ : state) {
        auto issues = rid_uri::check::check_project(*c.project, *machine);
        benchmark::DoNotOptimize(issues);
    }
}

void BM_ChecksOfASelector(benchmark::State& state) {
    const StrokeCarve c = stroke_carve();
    c.op->set_path_selector(rid_uri::selector::PathSelector{});
    const auto machine = c.project->machine();
    for (auto _ : state) {
        auto issues = rid_uri::check::check_project(*c.project, *machine);
        benchmark::DoNotOptimize(issues);
    }
}

// A sign of 200 letters, each an "L" of 8 corners, under a selector that
// matches them all: every letter's copy is checked afresh.
void BM_ChecksOfASign(benchmark::State& state) {
    StrokeCarve c = stroke_carve();
    rid_uri::part::PathMap map;
    for (int i = 0; i < 200; ++i) {
        const double x = 12.0 * (i % 20);
        const double y = 10.0 * (i / 20);
        const std::vector<Vec2> corners = {{x, y},         {x + 8, y},     {x + 9, y + 2},
                                           {x + 3, y + 2}, {x + 3, y + 5}, {x + 4, y + 5},
                                           {x + 4, y + 8}, {x, y + 8}};
        auto letter = rid_uri::path::BasePath::from_polygon(Polygon::create(corners).value(),
                                                            "letter", nullptr)
                          .value()
                          .value();
        auto shared = std::make_shared<rid_uri::path::BasePath>(std::move(letter));
        map.emplace(shared->id(), shared);
    }
    c.project->add_part(
        std::make_shared<rid_uri::part::BasePart>(lib_base::Uuid::new_v4(), "Sign", map));
    c.op->set_path_selector(rid_uri::selector::PathSelector{.name_include = "letter"});
    const auto machine = c.project->machine();
    for (auto _ : state) {
        auto issues = rid_uri::check::check_project(*c.project, *machine);
        benchmark::DoNotOptimize(issues);
    }
}

BENCHMARK(BM_RingAxisAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsolidateRing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedialAxisComputeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedialAxisOfRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Consolidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChecksBeforeTheJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChecksAfterTheJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChecksOfASelector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChecksOfASign)->Unit(benchmark::kMillisecond);

}  // namespace
