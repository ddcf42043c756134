// The contour's generate step on a nest of 1,000 parts (three levels, four
// AUTO tabs each) against the offset_paths calls of the same operations
// alone; and a V-bit contour of 40 levels with shoulder passes round a
// 2,000-edge outline against its own offset_paths.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "contour_nest.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"

namespace {

using lib_base::Uuid;
using rid_uri::Point3D;
using rid_uri::operation::ContourOperation;
using rid_uri::operation::TabMode;
using rid_uri::operation::Tabs;
using rid_uri::path::BasePath;
using rid_uri::path::PathSegment;
using rid_uri::project::Project;

struct Job {
    std::shared_ptr<Project> project;
    std::vector<std::shared_ptr<ContourOperation>> ops;
};

// One part per outline and one contour round each, stepped from 0 to
// `end` `depth_of_cut` at a time with the tool.
Job make_job(const std::vector<BasePath>& outlines, const rid_uri::tool::SharedTool& cutter,
             double end, double depth_of_cut, const std::optional<Tabs>& tabs) {
    Job job{Project::create("Bench", "Oak", rid_uri::project::Vec3{2000, 2000, 50},
                            rid_uri::project::Machine::create("M")),
            {}};
    job.project->add_tool(cutter);
    auto preset =
        rid_uri::tool::ToolPreset::create(Uuid::new_v4(), "P", cutter->id(), cutter, std::nullopt);
    job.project->add_tool_preset(preset);
    // Keeps the shared edges in outline order, so that the operations can be made in a second
    // loop, once all the parts are in the project.
    std::vector<rid_uri::path::PathPtr> shared;
    for (const BasePath& outline : outlines) {
        shared.push_back(std::make_shared<BasePath>(outline));
        rid_uri::part::PathMap paths;
        paths.emplace(shared.back()->id(), shared.back());
        job.project->add_part(
            std::make_shared<rid_uri::part::BasePart>(Uuid::new_v4(), "Part", std::move(paths)));
    }
    for (const auto& edge : shared) {
        auto op = ContourOperation::create(Uuid::new_v4(), "Contour");
        (void)job.project->root_group()->add_child(op);
        // A bare pointer to the very object that the part's path map shares, not to the caller's
        // outline.
        op->set_edge(edge.get());
        auto& core = op->core();
        core.set_tool_preset_id(preset->id());
        core.set_h_feed_rate(1000);
        core.set_v_feed_rate(300);
        // End and step together set the number of levels: -6 by 2 gives -2, -4 and -6, and -40 by
        // 1 gives 40.
        core.set_end_depth(end);
        core.set_depth_of_cut(depth_of_cut);
        core.set_spring_pass(false);
        (void)op->set_property("descent", rid_uri::property::PropertyValue::of_enum("STEPPED"));
        // Empty for the V-bit job, which is cut without tabs.
        op->set_tabs(tabs);
        job.ops.push_back(std::move(op));
    }
    return job;
}

// The static is built on the first call, ahead of the timed loop in run_over, and serves both nest
// benchmarks, so they time the same operations.
const Job& nest_job() {
    static const Job job =
        make_job(contour_bench::nest(),
                 rid_uri::tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                                    rid_uri::tool::EndmillDims{6, 20, 50, 6, 2})
                     .value(),
                 -6.0, 2.0, Tabs{.mode = TabMode::Auto, .auto_count = 4, .width = 4, .height = 2});
    return job;
}

// A wavy ring of 2,000 straight edges, 200 mm across.
BasePath wavy_outline() {
    constexpr int kEdges = 2'000;
    std::vector<Point3D> points;
    for (int i = 0; i < kEdges; ++i) {
        const double a = 2 * std::numbers::pi * i / kEdges;
        // The radius swings between 95 and 105 in 12 waves of about 167 edges, so the outline
        // keeps turning between convex and concave instead of being a plain circle.
        const double r = 100 + 5 * std::sin(12 * a);
        points.push_back({250 + r * std::cos(a), 250 + r * std::sin(a), 0});
    }
    rid_uri::path::SegmentList segments;
    for (int i = 0; i < kEdges; ++i) {
        // The modulo joins the last point to the first: edge 1,999 runs from point 1,999 back to
        // point 0, which the closed path needs.
        segments.push_back(PathSegment::line(points[i], points[(i + 1) % kEdges]));
    }
    return BasePath::create("wavy", std::move(segments), true);
}

// A 30° V-bit 40 levels deep, clearing its shoulders at a stepover of 2 %
// of its width.
const Job& vbit_job() {
    static const Job job = [] {
        Job j =
            make_job({wavy_outline()},
                     rid_uri::tool::VBit::create(
                         Uuid::new_v4(), "V30", rid_uri::tool::EndmillDims{30, 45, 60, 6, 2}, 30, 0)
                         .value(),
                     -40.0, 1.0, std::nullopt);
        // make_job has no parameter for the shoulder settings, so they are added afterwards. One
        // outline went in, so front() is the only operation.
        j.ops.front()->core().set_clear_shoulders(true);
        j.ops.front()->core().set_stepover(0.02);
        return j;
    }();
    return job;
}

// Times one call on each operation of a job. The callable returns a result that tests false on
// failure and then carries an error; taking it as a template parameter lets offset_paths() and
// generate(), whose results may differ in type, share the loop.
template <typename Call>
void run_over(benchmark::State& state, const Job& job, const Call& call) {
    for (auto _ : state) {
        for (const auto& op : job.ops) {
            auto out = call(*op);
            if (!out) {
                // The first failure ends the run with the operation's own message, so a time that
                // covers failed calls is not reported as a result.
                state.SkipWithError(out.error().message().c_str());
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    // One item is one operation: 1,000 an iteration for the nest but a single one for the V-bit
    // job, so rates compare only within a job.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(job.ops.size()));
}

// The baseline for nest_generate: the same operations, stopped at their offsets. The gap between
// the two is what generate() spends on everything else, such as levels and tabs.
void nest_offset_paths(benchmark::State& state) {
    run_over(state, nest_job(), [](const ContourOperation& op) { return op.offset_paths(); });
}

void nest_generate(benchmark::State& state) {
    run_over(state, nest_job(), [](const ContourOperation& op) { return op.generate(); });
}

void vbit_offset_paths(benchmark::State& state) {
    run_over(state, vbit_job(), [](const ContourOperation& op) { return op.offset_paths(); });
}

// Set against vbit_offset_paths, this shows what the 40 levels and their shoulder passes cost on a
// single long outline, where the nest spreads its work over many short ones.
void vbit_shoulders_generate(benchmark::State& state) {
    run_over(state, vbit_job(), [](const ContourOperation& op) { return op.generate(); });
}

BENCHMARK(nest_offset_paths)->Unit(benchmark::kMillisecond);
BENCHMARK(nest_generate)->Unit(benchmark::kMillisecond);
BENCHMARK(vbit_offset_paths)->Unit(benchmark::kMillisecond);
BENCHMARK(vbit_shoulders_generate)->Unit(benchmark::kMillisecond);

}  // namespace
