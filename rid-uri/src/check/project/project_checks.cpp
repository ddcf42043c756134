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
#include "rid_uri/check/project/laser_reach_checks.hpp"
#include "rid_uri/check/project/tool_load_checks.hpp"
#include "rid_uri/check/project/travel_checks.hpp"
#include "rid_uri/check/project/two_sided_checks.hpp"
#include "rid_uri/gcode/export_job.hpp"
#include "rid_uri/gcode/tool_pockets.hpp"
#include "rid_uri/generation/cross_operation_ordering.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/tree_checks.hpp"
#include "rid_uri/operation/vcarve/carve_check.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "rid_uri/path/region.hpp"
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
// A footprint this far (mm) past a stock edge still lies on it.
constexpr double kOutsideStockSlack = 0.001;
// Footprints sharing less than this (mm²) only touch.
constexpr double kOverlapArea = 1e-6;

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

// What each enabled operation cuts, as the bounds of its footprint in work
// coordinates; operations without a footprint (or whose footprint fails,
// which their own checks or the job report) are left out.
struct CutBounds {
    operation::SharedNode node;
    lib_polygon::BoundingBox box;
    // The shape it cuts round or in (its edge path), without the tool's
    // reach; the footprint's bounds for a kind without an edge.
    lib_polygon::BoundingBox part;
};

std::vector<CutBounds> cut_bounds(const project::Project& project) {
    std::vector<CutBounds> out;
    for (const operation::SharedNode& node :
         operation::enabled_leaf_nodes(project.root_group()->children())) {
        auto footprint = node->footprint();
        if (!footprint || !*footprint || (*footprint)->empty()) {
            continue;
        }
        CutBounds cut{node, (*footprint)->bounds(), (*footprint)->bounds()};
        if (const path::PathPtr edge = node->edge()) {
            const lib_polygon::PolygonSet shape = path::paths_to_region(*edge, {});
            if (!shape.empty()) {
                cut.part = shape.bounds();
            }
        }
        out.push_back(std::move(cut));
    }
    return out;
}

// An operation whose kind cuts along an edge but has none (and no path
// selector) fails the job: said here first, by name.
void missing_edge_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    for (const operation::SharedNode& node :
         operation::enabled_leaf_nodes(project.root_group()->children())) {
        const operation::Operation* op = node->as_operation();
        if (op == nullptr || !node->capabilities().requires_edge || op->has_selector() ||
            node->edge()) {
            continue;
        }
        // A surface operation cuts its model; an edge only bounds it.
        if (project::surface_of_operation(*node).has_value()) {
            continue;
        }
        const std::string name = node->display_name();
        out.push_back(ValidationIssue::create(Severity::Critical, name,
                                              name + " has no edge path: it has nothing to cut")
                          .with_suggestion("Choose the path it cuts as its edge, or delete it"));
    }
}

// What a V-carve's job would refuse of its shapes (too wide for the bit,
// outlines that enclose nothing), said here first, naming the shapes.
void vcarve_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    for (const operation::SharedNode& node :
         operation::enabled_leaf_nodes(project.root_group()->children())) {
        if (const auto* carve =
                dynamic_cast<const operation::vcarve::VCarveOperation*>(node.get())) {
            append(out, operation::vcarve::carve_issues(*carve));
        }
    }
}

// A cut outside the stock is cut as if in material, but a part off the
// stock is almost always a stock size or an X/Y zero set wrong: said per
// operation, with how far it reaches past the stock. A laser operation's
// overscan and turns reach further than its artwork: once the job holds its
// moves, those say how far.
void outside_stock_issues(const project::Project& project, std::span<const CutBounds> cuts,
                          std::span<const Toolpath> programs, std::vector<ValidationIssue>& out) {
    const project::Vec3 stock = project.stock();
    const project::Xy zero = project.xy_zero();
    const double left = -zero.x;
    const double front = -zero.y;
    const double right = stock.x - zero.x;
    const double back = stock.y - zero.y;
    for (const CutBounds& cut : cuts) {
        if (cut.node->as_laser() != nullptr) {
            if (const auto moves = operation_move_box(programs, cut.node->id().bytes())) {
                if (auto issue =
                        laser_reach_issue(cut.node->display_name(), *moves,
                                          {left, front, right, back}, kOutsideStockSlack)) {
                    out.push_back(std::move(*issue));
                }
                continue;
            }
        }
        const lib_polygon::BoundingBox& b = cut.part;
        const double beyond = std::fmax(std::fmax(left - b.min_x, b.max_x - right),
                                        std::fmax(front - b.min_y, b.max_y - back));
        if (!(beyond > kOutsideStockSlack)) {
            continue;
        }
        // Rounded up to a tenth, so that a small overrun never reads as 0.
        const double shown = std::ceil(beyond * 10.0 - 1e-9) / 10.0;
        const std::string name = cut.node->display_name();
        const std::string_view uncounted =
            overshoots_rows(*cut.node) ? ", its overscan and turns not counted" : "";
        out.push_back(ValidationIssue::create(
                          Severity::Warning, name,
                          fmt::format("{} lies outside the stock by {} mm{}: check the stock "
                                      "size and the X/Y zero",
                                      name, lib_base::format_plain(shown), uncounted))
                          .with_suggestion("Set the stock to the size of the sheet and the X/Y "
                                           "zero to where the drawing's origin lies on it"));
    }
}

// A through cut frees the part it runs round: an operation on that part that
// the job runs after it cuts a part that may have moved. Each such pair is
// said once, by the later operation.
void cut_free_order_issues(const project::Project& project, std::span<const Toolpath> programs,
                           std::span<const CutBounds> cuts, std::vector<ValidationIssue>& out) {
    if (programs.empty() || cuts.empty()) {
        return;
    }
    const double thickness = project.stock_thickness();
    struct Known {
        const CutBounds* cut = nullptr;
        bool through = false;
        std::optional<lib_polygon::PolygonSet> region;
    };
    std::vector<Known> known;
    for (const CutBounds& cut : cuts) {
        known.push_back({&cut, generation::cuts_through_stock(*cut.node, thickness), {}});
    }
    const auto find = [&](const std::array<uint8_t, 16>& id) -> Known* {
        for (Known& k : known) {
            if (k.cut->node->id().bytes() == id) {
                return &k;
            }
        }
        return nullptr;
    };
    const auto region_of = [](Known& k) -> const std::optional<lib_polygon::PolygonSet>& {
        if (!k.region) {
            if (auto footprint = k.cut->node->footprint(); footprint && *footprint) {
                k.region = std::move(**footprint);
            }
        }
        return k.region;
    };
    const auto overlaps = [&](Known& a, Known& b) {
        const lib_polygon::BoundingBox& p = a.cut->box;
        const lib_polygon::BoundingBox& q = b.cut->box;
        if (p.min_x > q.max_x || q.min_x > p.max_x || p.min_y > q.max_y || q.min_y > p.max_y) {
            return false;
        }
        const auto& ra = region_of(a);
        const auto& rb = region_of(b);
        if (!ra || !rb) {
            return false;
        }
        auto common = ra->intersection_checked(rb->polygons());
        if (!common) {
            return false;
        }
        double area = 0.0;
        for (const lib_polygon::Polygon& ring : common->polygons()) {
            area += ring.signed_area();
        }
        return std::fabs(area) > kOverlapArea;
    };
    std::vector<std::pair<const Known*, const Known*>> said;
    for (const Toolpath& program : programs) {
        // A through cut frees its part only with its last group: tabs and
        // depth passes before it leave the part held.
        std::vector<std::pair<Known*, size_t>> last;
        for (size_t i = 0; i < program.group_spans.size(); ++i) {
            const toolpath::plan::GroupSpan& span = program.group_spans[i];
            Known* at = span.operation_id ? find(*span.operation_id) : nullptr;
            if (at == nullptr || !at->through) {
                continue;
            }
            auto it = std::find_if(last.begin(), last.end(),
                                   [&](const auto& entry) { return entry.first == at; });
            if (it == last.end()) {
                last.emplace_back(at, i);
            } else {
                it->second = i;
            }
        }
        for (size_t i = 0; i < program.group_spans.size(); ++i) {
            const toolpath::plan::GroupSpan& span = program.group_spans[i];
            Known* at = span.operation_id ? find(*span.operation_id) : nullptr;
            if (at == nullptr || at->through) {
                continue;
            }
            for (const auto& [through, end] : last) {
                const std::pair<const Known*, const Known*> pair(through, at);
                if (end >= i || std::find(said.begin(), said.end(), pair) != said.end() ||
                    !overlaps(*through, *at)) {
                    continue;
                }
                said.push_back(pair);
                const std::string later = at->cut->node->display_name();
                const std::string first = through->cut->node->display_name();
                out.push_back(
                    ValidationIssue::create(Severity::Warning, later,
                                            fmt::format("{} runs after {}, which cuts the part "
                                                        "free: the part may have moved",
                                                        later, first))
                        .with_suggestion(fmt::format(
                            "Run {} last: move it below the operations on its part", first)));
            }
        }
    }
}

void travel_issues(const project::Project& project, const project::Machine& machine,
                   std::span<const Toolpath> programs, std::span<const CutBounds> cuts,
                   std::vector<ValidationIssue>& out) {
    const std::optional<project::TravelEnvelope> travel = machine_travel_box(machine);
    std::vector<ValidationIssue> program_issues =
        program_travel_issues(programs, project, travel, machine.work_area);
    // Before a job (or when the last one fitted but the parts moved since),
    // the parts themselves tell whether the machine reaches them.
    if (program_issues.empty()) {
        std::optional<lib_polygon::BoundingBox> parts;
        for (const CutBounds& cut : cuts) {
            if (!parts) {
                parts = cut.box;
            } else {
                parts->merge(cut.box);
            }
        }
        append(out, region_travel_issues(parts, project, travel, machine.work_area));
    }
    append(out, std::move(program_issues));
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

// Hundredths of a millimetre, as the figures of a finding read.
std::string hundredths(double mm) {
    return lib_base::format_plain(std::round(mm * 100.0) / 100.0);
}

// A surface finish whose cuts meet more of the stock the earlier operations
// left than the allowance and a depth of cut: a load the tool is not meant
// to take. Found by planning against the stock, so it is known once the job
// is generated; the programs are kept and the user is told where.
void deep_engagement_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    const auto& state = project.generation_state();
    if (!state) {
        return;
    }
    for (const generation::DeepEngagement& found : state->deep_engagements()) {
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, found.operation_name,
                fmt::format("{} cuts up to {} mm into the stock the earlier operations left, at X "
                            "{} Y {}; it is meant to take no more than the allowance and a depth "
                            "of cut ({} mm)",
                            found.operation_name, hundredths(found.depth), hundredths(found.x),
                            hundredths(found.y), hundredths(found.limit)))
                .with_suggestion("Rough there first with a tool that reaches it, so that the "
                                 "finish meets no more than its allowance"));
    }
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

// The operations the last job left out because they failed: first, so that
// the user reads them before anything else the job's programs are judged by.
void left_out_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    const auto& state = project.generation_state();
    if (!state) {
        return;
    }
    for (const generation::OperationFailure& failure : state->operation_failures()) {
        out.push_back(
            ValidationIssue::create(Severity::Warning, failure.operation_name,
                                    fmt::format("{} was left out of the toolpath: {}",
                                                failure.operation_name, failure.message))
                .with_suggestion("Correct the operation and generate again; until then the "
                                 "programs hold the other operations without it"));
    }
}

std::vector<ValidationIssue> check_project(const project::Project& project,
                                           const project::Machine& machine) {
    std::vector<ValidationIssue> out;
    left_out_issues(project, out);
    settings_issues(project, out);
    preset_issues(project, out);
    tool_number_issues(project, out);
    pocket_issues(project, out);
    operation_issues(project, operation_check_context(project, machine), out);
    missing_edge_issues(project, out);
    vcarve_issues(project, out);
    // The last generated job, shared as it was stored; empty before any.
    std::shared_ptr<const std::vector<Toolpath>> job;
    std::optional<generation::ToolpathStats> stats;
    if (const auto& state = project.generation_state()) {
        job = state->toolpath_segments();
        stats = state->stats();
    }
    const std::span<const Toolpath> programs =
        job ? std::span<const Toolpath>(*job) : std::span<const Toolpath>();

    const std::vector<CutBounds> cuts = cut_bounds(project);
    outside_stock_issues(project, cuts, programs, out);
    append(out, two_sided_issues(project));

    const project::SharedMachine project_machine = project.machine();
    append(out, tool_load_issues(programs, project_machine && project_machine->supports_tool_change,
                                 project.optimization().cross_operation_ordering_enabled));
    travel_issues(project, machine, programs, cuts, out);
    cut_free_order_issues(project, programs, cuts, out);
    append(out, holder_contact_issues(programs));
    append(out, keep_out_issues(project, programs));
    long_laser_job_issues(project, stats, out);
    model_overcut_issues(project, stats, out);
    deep_engagement_issues(project, out);
    return out;
}

}  // namespace rid_uri::check
