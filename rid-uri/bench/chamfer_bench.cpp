// The chamfer's footprint and generate step on a nest of 1,000 parts (a
// 90° V-bit, 1 mm deep, outside) against the offsets they make alone: the
// edge offset by half the chamfer width and the outline grown by the band.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "contour_nest.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/operation/chamfer/chamfer_operation.hpp"
#include "rid_uri/operation/contour/contour_generation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"

namespace {

using lib_base::Uuid;
using rid_uri::operation::ChamferOperation;
using rid_uri::path::BasePath;
using rid_uri::project::Project;

// Keeps the project next to its operations, which are given their edge as a bare pointer and their
// preset by id.
struct ChamferJob {
    std::shared_ptr<Project> project;
    std::vector<std::shared_ptr<ChamferOperation>> ops;
};

// Built on the first call and then shared. Both benchmarks fetch it ahead of their timed loop, so
// neither times the setup, and repeated runs of a benchmark reuse the same 1,000 operations.
const ChamferJob& chamfer_nest_job() {
    static const ChamferJob job = [] {
        ChamferJob j{Project::create("Bench", "Oak", rid_uri::project::Vec3{2000, 2000, 20},
                                     rid_uri::project::Machine::create("M")),
                     {}};
        // No background generation of the nest competes with the timed loops.
        j.project->set_auto_generate_toolpaths(false);
        auto cutter = rid_uri::tool::VBit::create(
                          Uuid::new_v4(), "V90", rid_uri::tool::EndmillDims{12, 6, 40, 6, 2}, 90, 0)
                          .value();
        j.project->add_tool(cutter);
        auto preset = rid_uri::tool::ToolPreset::create(Uuid::new_v4(), "P", cutter->id(), cutter,
                                                        std::nullopt);
        j.project->add_tool_preset(preset);
        for (const BasePath& outline : contour_bench::nest()) {
            auto edge = std::make_shared<BasePath>(outline);
            rid_uri::part::PathMap paths;
            // The map entry shares ownership of the edge and moves into the part, so the path
            // outlives the local pointer, which ends with this loop step. The operation below gets
            // only the bare pointer to the same object.
            paths.emplace(edge->id(), edge);
            j.project->add_part(std::make_shared<rid_uri::part::BasePart>(Uuid::new_v4(), "Part",
                                                                          std::move(paths)));
            auto op = ChamferOperation::create(Uuid::new_v4(), "Chamfer");
            (void)j.project->root_group()->add_child(op);
            op->set_edge(edge.get());
            op->core().set_tool_preset_id(preset->id());
            op->core().set_h_feed_rate(1000);
            op->core().set_v_feed_rate(300);
            (void)op->set_property("chamferDepth",
                                   rid_uri::property::PropertyValue::of_double(1.0));
            // The moved pointer is left empty, so this has to follow the last setting made through
            // it.
            j.ops.push_back(std::move(op));
        }
        return j;
    }();
    return job;
}

// The baseline: makes the two offsets directly, without the operation around them. What
// chamfer_footprint_and_generate takes beyond this is the cost of the remaining work.
void chamfer_offsets_alone(benchmark::State& state) {
    const ChamferJob& job = chamfer_nest_job();
    lib_polygon::OffsetOptions options;
    options.miter_limit = 2.0;
    options.verify = false;
    for (auto _ : state) {
        for (const auto& op : job.ops) {
            // Read from the operation, so that both offsets follow the depth and the cutter set up
            // in the job.
            const double width = rid_uri::operation::chamfer_width(*op).value();
            const auto edge = op->edge();
            auto path = edge->offset(width / 2.0);
            benchmark::DoNotOptimize(path);
            auto outline = rid_uri::operation::contour_edge_outline(*edge);
            // Grows by the full width plus 0.1, while the edge above moves by only half the width.
            auto band = lib_polygon::polygon_offset(*outline, width + 0.1, options);
            benchmark::DoNotOptimize(band);
        }
    }
    // One item is one part, so an iteration counts 1,000 items and the rates of the two benchmarks
    // can be compared directly.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(job.ops.size()));
}

void chamfer_footprint_and_generate(benchmark::State& state) {
    const ChamferJob& job = chamfer_nest_job();
    for (auto _ : state) {
        for (const auto& op : job.ops) {
            auto footprint = op->footprint();
            auto groups = op->generate();
            // A failed operation returns early and would make the timing look fast, so the first
            // failure marks the whole run as an error and leaves the loop.
            if (!footprint || !groups) {
                state.SkipWithError("chamfer failed");
                return;
            }
            // Without a use of the results the optimiser could drop the work that made them.
            benchmark::DoNotOptimize(footprint);
            benchmark::DoNotOptimize(groups);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(job.ops.size()));
}

BENCHMARK(chamfer_offsets_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(chamfer_footprint_and_generate)->Unit(benchmark::kMillisecond);

}  // namespace
