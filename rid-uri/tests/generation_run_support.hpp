#pragma once
// The generation run's test fixtures: a project whose runs a test starts
// itself, what those runs report, and readers of the segments they store.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::gcode::test_support {

using namespace std::chrono_literals;
using generation::GenerationProgress;
using generation::GenerationState;
using generation::GenerationStatus;
using lib_base::Uuid;
using project::Project;
using project::test_support::TestOperation;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::Toolpath;

// A straight cut from (x0, y) to (x1, y) at depth z; the operation that
// plans it stamps its tool, feeds and names on it.
inline CuttingGroup line(double x0, double x1, double y, double z) {
    const std::vector<Point3D> points = {{x0, y, z}, {x1, y, z}};
    auto segments = CuttingLine::from_vertices(points, std::nullopt, std::nullopt).value();
    std::vector<toolpath::plan::CuttingPath> paths;
    paths.push_back(CuttingLine::create(segments).value());
    return CuttingGroup::create(std::move(paths)).value();
}

// What a run reported, in order; shared with the listeners, which may run
// on a generation worker.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<GenerationStatus> statuses;
    std::vector<GenerationProgress> progress;

    std::vector<GenerationStatus> status_list() {
        std::lock_guard lock(mutex);
        return statuses;
    }
    std::vector<GenerationProgress> progress_list() {
        std::lock_guard lock(mutex);
        return progress;
    }
    // Waits for a run's last report: the progress of its final status
    // (COMPLETE, CANCELLED or FAILED), which follows the status event.
    bool wait_for_end(std::chrono::seconds limit = 30s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            if (progress.empty()) {
                return false;
            }
            const GenerationStatus last = progress.back().status;
            return last == GenerationStatus::Complete || last == GenerationStatus::Cancelled ||
                   last == GenerationStatus::Failed;
        });
    }
    void clear() {
        std::lock_guard lock(mutex);
        events.clear();
        statuses.clear();
        progress.clear();
    }
};

// A project whose runs the test starts itself (automatic generation off),
// with a 3 mm end mill and a laser, each behind a preset.
struct Job {
    std::shared_ptr<Project> project;
    std::shared_ptr<GenerationState> state;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    tool::SharedTool mill =
        tool::FlatEndmill::create(Uuid::new_v4(), "Mill", tool::EndmillDims{3, 12, 40, 3, 2})
            .value();
    tool::SharedTool laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                                     tool::LaserSpec{"m", 0.2, 0.2, 1000, 2, 5});
    tool::SharedToolPreset mill_preset;
    tool::SharedToolPreset laser_preset;
    uint64_t id = 0;

    explicit Job(project::Vec3 stock = {100, 50, 12}) {
        project = Project::create("P", "Oak", stock, project::Machine::create("M"));
        project->set_auto_generate_toolpaths(false);
        state = project->generation_state();
        project::OptimizationConfig coarse;
        coarse.voxel_resolution = 0.5;
        project->set_optimization(coarse);
        project->add_tool(mill);
        project->add_tool(laser);
        mill_preset = project::test_support::preset_for(*project, mill, "Mill preset");
        laser_preset = project::test_support::preset_for(*project, laser, "Laser preset");
        listen(project, seen);
    }

    static void listen(const std::shared_ptr<Project>& project, const std::shared_ptr<Seen>& seen) {
        project->events()->add_listener(
            std::nullopt, [seen](const property::PropertyChangeEvent& event) {
                std::lock_guard lock(seen->mutex);
                seen->events.push_back(event.name);
                if (event.name == "generationStatus") {
                    seen->statuses.push_back(
                        static_cast<GenerationStatus>(*event.new_value->get<uint8_t>()));
                    seen->events.back() += ":";
                    seen->events.back() += generation::to_string(seen->statuses.back());
                } else if (event.name == "generationProgress") {
                    seen->progress.push_back(*event.new_value->get<GenerationProgress>());
                }
                seen->changed.notify_all();
            });
    }

    // A stand-in operation planning `groups`, below `parent` (Root when
    // null), cutting with the preset's tool (none when null).
    std::shared_ptr<TestOperation> add(
        const std::string& name, const tool::SharedToolPreset& preset,
        std::vector<CuttingGroup> groups = {},
        std::shared_ptr<operation::OperationGroup> parent = nullptr) {
        auto op = TestOperation::create(name);
        op->generated = std::move(groups);
        if (preset) {
            op->core().set_tool_preset_id(preset->id());
        }
        EXPECT_TRUE((parent ? parent : project->root_group())->add_child(op));
        return op;
    }

    // A tool of the project behind a preset of its own.
    tool::SharedToolPreset preset_of(const tool::SharedTool& tool, const std::string& name) {
        project->add_tool(tool);
        return project::test_support::preset_for(*project, tool, name);
    }

    // A part holding `paths`.
    void add_part(const std::string& name, const std::vector<path::PathPtr>& paths) {
        part::PathMap map;
        for (const path::PathPtr& path : paths) {
            map.emplace(path->id(), path);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), name, map));
    }

    // An operation of a real kind on `edge` (none when null), below
    // `parent` (Root when null), cutting with the preset's tool at
    // 1000 mm/min across and 300 mm/min down, 2 mm per pass.
    template <typename Op>
    std::shared_ptr<Op> place(std::shared_ptr<Op> op, const path::PathPtr& edge,
                              const tool::SharedToolPreset& preset,
                              std::shared_ptr<operation::OperationGroup> parent = nullptr) {
        EXPECT_TRUE((parent ? parent : project->root_group())->add_child(op));
        if (edge) {
            op->set_edge(edge.get());
        }
        op->core().set_tool_preset_id(preset->id());
        op->core().set_h_feed_rate(1000);
        op->core().set_v_feed_rate(300);
        op->core().set_depth_of_cut(2.0);
        return op;
    }

    void two_sided(project::Turn turn, project::Xy pin1, project::Xy pin2) {
        project->set_two_sided(project::TwoSided::create(turn, pin1, pin2, 6, 20).value());
    }

    // Runs a generation on this thread as a worker would start it.
    CamResult<void> run() {
        id = state->request_counter().load() + 1;
        state->request_counter().store(id);
        EXPECT_TRUE(state->start_run(id));
        seen->clear();
        return run_generation(state, project, id);
    }
};

// The comments of a segment's group spans (the operation's name for an
// operation of one group), in order.
inline std::vector<std::string> span_names(const Toolpath& segment) {
    std::vector<std::string> out;
    for (const auto& span : segment.group_spans) {
        out.push_back(span.comment.value_or(""));
    }
    return out;
}

}  // namespace rid_uri::gcode::test_support
