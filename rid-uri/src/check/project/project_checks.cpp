#include "rid_uri/check/project/project_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "rid_uri/check/missing_values.hpp"
#include "rid_uri/check/project/keep_out_checks.hpp"
#include "rid_uri/check/project/laser_power_checks.hpp"
#include "rid_uri/check/project/tool_load_checks.hpp"
#include "rid_uri/check/project/travel_checks.hpp"
#include "rid_uri/check/project/two_sided_checks.hpp"
#include "rid_uri/gcode/export_job.hpp"
#include "rid_uri/gcode/tool_pockets.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/tree_checks.hpp"
#include "rid_uri/project/stock_stage.hpp"
#include "rid_uri/project/surface_waste.hpp"

namespace rid_uri::check {
namespace {

using toolpath::plan::Toolpath;

// Jobs longer than this (seconds) get the laser power check.
constexpr double kLongLaserJobSeconds = 900.0;
// Cuts into an imported model up to this (mm³) are the voxels a cutter
// resting on the surface grazes, not a cut into it.
constexpr double kModelOvercutMm3 = 1.0;

void append(std::vector<ValidationIssue>& out, std::vector<ValidationIssue> more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

void settings_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    // A NaN safe Z or thickness fails neither comparison and raises nothing.
    if (project.safe_z() <= 0.0) {
        out.push_back(
            ValidationIssue::create(Severity::Critical, "Safe Z", "Safe Z height not configured")
                .with_suggestion("Set Safe Z in Project Settings"));
    }
    if (project.z_datum() == project::ZDatum::Spoilboard && project.stock_thickness() <= 0.0) {
        out.push_back(ValidationIssue::create(Severity::Critical, "Z datum",
                                              "Zeroing Z on the spoilboard needs the stock "
                                              "thickness")
                          .with_suggestion("Set the stock thickness, or zero Z on the stock top"));
    }
}

void preset_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    for (const tool::SharedToolPreset& preset : project.tool_preset_snapshot()) {
        tool::SharedTool tool;
        if (preset->tool_id()) {
            tool = project.find_tool(*preset->tool_id());
        }
        append(out, missing_values(*preset, tool.get()));
    }
}

void tool_number_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    std::vector<ToolNumberGroup> groups;
    for (const tool::SharedTool& tool : project.tools()) {
        const int32_t number = tool->tool_number();
        if (number < 1) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const ToolNumberGroup& g) { return g.number == number; });
        if (group == groups.end()) {
            groups.push_back(ToolNumberGroup{number, {}});
            group = std::prev(groups.end());
        }
        group->names.push_back(tool->name());
    }
    append(out, shared_tool_number_issues(groups, "tools"));
}

void pocket_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    const std::vector<gcode::PocketlessTool> tools = gcode::tools_in_no_pocket(project);
    if (tools.empty()) {
        return;
    }
    const project::SharedMachine machine = project.machine();
    const std::string machine_name = machine ? machine->name : std::string();
    for (const gcode::PocketlessTool& tool : tools) {
        out.push_back(
            ValidationIssue::create(
                Severity::Critical, tool.tool_name,
                fmt::format("{} is in no pocket of the tool table of {}; "
                            "used by {}",
                            tool.tool_name, machine_name, fmt::join(tool.operation_names, ", ")))
                .with_suggestion("Load the tool into a pocket in the machine's Tool Table"));
    }
}

void operation_issues(const project::Project& project,
                      const operation::OperationCheckContext& context,
                      std::vector<ValidationIssue>& out) {
    const std::vector<operation::SharedNode> children = project.root_group()->children();
    // The export refuses a project with nothing to machine: say so before
    // it is tried, as a finding that blocks it.
    if (children.empty()) {
        out.push_back(
            ValidationIssue::create(Severity::Critical, "Operations", "No operations defined")
                .with_suggestion("Create operations from imported parts"));
        return;
    }
    for (const operation::SharedNode& child : children) {
        if (!child->enabled()) {
            continue;
        }
        append(out, child->issues());
        append(out, operation::check_operation(*child, context));
        append(out, operation::check_operation_tree(*child, context));
    }
    if (const std::optional<gcode::NothingToExport> nothing = gcode::nothing_to_export(project)) {
        out.push_back(ValidationIssue::create(Severity::Critical, "Operations",
                                              "Nothing to export: " + nothing->reason)
                          .with_suggestion(nothing->suggestion));
    }
}

void travel_issues(const project::Project& project, const project::Machine& machine,
                   std::span<const Toolpath> programs, std::vector<ValidationIssue>& out) {
    const std::optional<project::TravelEnvelope> travel = machine_travel_box(machine);
    append(out, program_travel_issues(programs, project, travel, machine.work_area));
    if (project.machine_position() && !travel) {
        out.push_back(
            ValidationIssue::create(Severity::Warning, "Work area",
                                    "The work zero's machine position is set, but the machine's "
                                    "travel in machine coordinates is not: the programs do not "
                                    "set their own work offset")
                .with_suggestion("Set the machine's travel envelope, or its travel on every "
                                 "axis"));
    }
}

void long_laser_job_issues(const project::Project& project,
                           const std::optional<generation::ToolpathStats>& stats,
                           std::vector<ValidationIssue>& out) {
    const double seconds = stats ? stats->estimated_duration_seconds : 0.0;
    // An unknown (NaN) run time says nothing about the job's length.
    if (std::isnan(seconds) || seconds <= kLongLaserJobSeconds) {
        return;
    }
    const int64_t minutes = lib_base::to_i64(std::floor(seconds / 60.0 + 0.5));
    append(out, laser_power_issues(project.root_group()->children(), project, minutes));
}

// A job over an imported model that cuts into the model: the planned moves'
// overcut of the part (what no operation claims and is not waste), which in
// such a project is the model.
void model_overcut_issues(const project::Project& project,
                          const std::optional<generation::ToolpathStats>& stats,
                          std::vector<ValidationIssue>& out) {
    if (!stats) {
        return;
    }
    const double into_part = stats->overcut_volume_mm3 - stats->overcut_waste_volume_mm3;
    if (!(into_part > kModelOvercutMm3)) {
        return;
    }
    const std::vector<operation::SharedNode> nodes =
        project::flatten_operation_tree(project.root_group()->children());
    const bool model = std::any_of(nodes.begin(), nodes.end(), [](const operation::SharedNode& n) {
        return project::surface_of_operation(*n).has_value();
    });
    if (!model) {
        return;
    }
    out.push_back(
        ValidationIssue::create(Severity::Warning, "Toolpath",
                                fmt::format("The toolpath cuts about {} mm³ into the model",
                                            lib_base::format_short(std::round(into_part))))
            .with_suggestion("Check the surface operations' tools and settings before "
                             "running the program"));
}

}  // namespace

operation::OperationCheckContext operation_check_context(const project::Project& project,
                                                         const project::Machine& machine) {
    return operation::OperationCheckContext{
        .min_rpm = machine.min_rpm,
        .max_rpm = machine.max_rpm,
        .mist_coolant = machine.mist_coolant.has_value(),
        .air_coolant = machine.air_coolant.has_value(),
        .voxel_resolution = project::effective_voxel_resolution(project),
    };
}

std::vector<ValidationIssue> check_project(const project::Project& project,
                                           const project::Machine& machine) {
    std::vector<ValidationIssue> out;
    settings_issues(project, out);
    preset_issues(project, out);
    tool_number_issues(project, out);
    pocket_issues(project, out);
    operation_issues(project, operation_check_context(project, machine), out);
    append(out, two_sided_issues(project));

    // The last generated job, shared as it was stored; empty before any.
    std::shared_ptr<const std::vector<Toolpath>> job;
    std::optional<generation::ToolpathStats> stats;
    if (const auto& state = project.generation_state()) {
        job = state->toolpath_segments();
        stats = state->stats();
    }
    const std::span<const Toolpath> programs =
        job ? std::span<const Toolpath>(*job) : std::span<const Toolpath>();

    const project::SharedMachine project_machine = project.machine();
    append(out, tool_load_issues(programs, project_machine && project_machine->supports_tool_change,
                                 project.optimization().cross_operation_ordering_enabled));
    travel_issues(project, machine, programs, out);
    append(out, holder_contact_issues(programs));
    append(out, keep_out_issues(project, programs));
    long_laser_job_issues(project, stats, out);
    model_overcut_issues(project, stats, out);
    return out;
}

}  // namespace rid_uri::check
