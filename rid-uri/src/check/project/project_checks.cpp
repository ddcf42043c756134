#include "rid_uri/check/project/project_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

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
#include "rid_uri/gcode/cut_free_order.hpp"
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
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::check {
namespace {

using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// Jobs longer than this (seconds) get the laser power check.
constexpr double kLongLaserJobSeconds = 900.0;
// Cuts into an imported model up to this (mm³) are the voxels a cutter
// resting on the surface grazes, not a cut into it.
constexpr double kModelOvercutMm3 = 1.0;
// A footprint this far (mm) past a stock edge still lies on it.
constexpr double kOutsideStockSlack = 0.001;

void append(std::vector<ValidationIssue>& out, std::vector<ValidationIssue> more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

void settings_issues(const project::Project& project, std::vector<ValidationIssue>& out) {
    // A NaN safe Z or thickness fails neither comparison and raises nothing.
    // Z 0 is the stock top: a safe Z there is set, but not safe.
    const double safe_z = project.safe_z();
    if (safe_z <= 0.0) {
        const std::string shown = lib_base::format_plain(safe_z == 0.0 ? 0.0 : safe_z);
        out.push_back(
            ValidationIssue::create(
                Severity::Critical, "Safe Z",
                safe_z == 0.0
                    ? fmt::format("Safe Z is {} mm, at the stock top: rapids between cuts would "
                                  "run along the stock",
                                  shown)
                    : fmt::format("Safe Z is {} mm, below the stock top: rapids would run "
                                  "through the stock",
                                  shown))
                .with_suggestion(
                    "Set Safe Z in Project Settings above the stock top and anything clamped "
                    "on it"));
    }
    // Links between cuts rapid at the clearance over the stock the planner
    // knows is left: at 0 they graze it.
    if (const double clearance = project.clearance(); clearance <= 0.0) {
        out.push_back(ValidationIssue::create(
                          Severity::Warning, "Clearance",
                          fmt::format("Clearance is {} mm: links between cuts rapid just over "
                                      "the stock left uncut",
                                      lib_base::format_plain(clearance == 0.0 ? 0.0 : clearance)))
                          .with_suggestion("Set a clearance of a few millimetres in Project "
                                           "Settings"));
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

// The program writes no feed above the machine's cutting rate (its rapid
// rate when it sets none): a faster feed is cut at that rate, and said so.
void feed_limit_issues(const project::Machine& machine,
                       const std::vector<operation::SharedNode>& leaves,
                       std::vector<ValidationIssue>& out) {
    const double limit =
        machine.max_cutting_rate > 0.0 ? machine.max_cutting_rate : machine.max_feed_rate;
    if (!(limit > 0.0)) {
        return;
    }
    for (const operation::SharedNode& node : leaves) {
        if (node->as_operation() == nullptr) {
            continue;
        }
        const operation::OperationCore& core = node->core();
        const std::pair<const char*, std::optional<double>> feeds[] = {
            {"Feed rate", core.effective_h_feed_rate()},
            {"Plunge rate", core.effective_v_feed_rate()},
        };
        for (const auto& [what, feed] : feeds) {
            if (!feed || !(*feed > limit)) {
                continue;
            }
            out.push_back(
                ValidationIssue::create(
                    Severity::Warning, node->display_name(),
                    fmt::format("{} ({} mm/min) exceeds the machine's maximum ({} mm/min): the "
                                "program runs it at {} mm/min",
                                what, lib_base::format_plain(*feed), lib_base::format_plain(limit),
                                lib_base::format_plain(limit)))
                    .with_suggestion("Lower the feed to what the machine can cut, and check the "
                                     "chip load at that feed"));
        }
    }
}

// The machine's Z travel: its envelope's height, else its work area's.
std::optional<double> z_travel(const project::Machine& machine) {
    if (machine.envelope) {
        const double height = machine.envelope->max.z - machine.envelope->min.z;
        if (height > 0.0) {
            return height;
        }
    }
    if (machine.work_area.z > 0.0) {
        return machine.work_area.z;
    }
    return std::nullopt;
}

// A tool the machine cannot hold (a shank wider than its collet) or cannot
// carry over the work (longer than its Z travel): each critical, naming both
// figures and the operations that use it. How far the moves reach from safe
// Z down to the cuts is the travel check's.
void machine_fit_issues(const project::Machine& machine,
                        const std::vector<operation::SharedNode>& leaves,
                        std::vector<ValidationIssue>& out) {
    struct Use {
        tool::SharedTool tool;
        std::vector<std::string> operations;
    };
    std::vector<Use> uses;
    const std::optional<double> travel = z_travel(machine);
    for (const operation::SharedNode& node : leaves) {
        if (node->as_operation() == nullptr) {
            continue;
        }
        const tool::SharedTool t = node->core().tool();
        if (!t || t->tool_class() == tool::ToolClass::Laser) {
            continue;
        }
        auto use = std::find_if(uses.begin(), uses.end(),
                                [&](const Use& u) { return u.tool->id() == t->id(); });
        if (use == uses.end()) {
            uses.push_back(Use{t, {}});
            use = std::prev(uses.end());
        }
        use->operations.push_back(node->display_name());
    }
    for (const Use& use : uses) {
        const tool::Tool& t = *use.tool;
        const std::string users = fmt::format("{}", fmt::join(use.operations, ", "));
        const double shank = t.shank_width();
        if (machine.collet && machine.collet->diameter > 0.0 &&
            shank > machine.collet->diameter + 1e-6) {
            out.push_back(
                ValidationIssue::create(
                    Severity::Critical, t.name(),
                    fmt::format("{} has a {} mm shank, wider than the {} mm collet of {}: it "
                                "cannot be mounted; used by {}",
                                t.name(), lib_base::format_plain(shank),
                                lib_base::format_plain(machine.collet->diameter), machine.name,
                                users))
                    .with_suggestion("Use a tool whose shank the collet holds, or set the "
                                     "machine's collet"));
        }
        const double length = t.overall_height();
        if (travel && length > *travel + 1e-6) {
            out.push_back(
                ValidationIssue::create(
                    Severity::Critical, t.name(),
                    fmt::format("{} is {} mm long, longer than the {} mm Z travel of {}: it "
                                "cannot be carried over the work; used by {}",
                                t.name(), lib_base::format_plain(length),
                                lib_base::format_plain(*travel), machine.name, users))
                    .with_suggestion("Use a shorter tool, or a machine with more Z travel"));
        }
    }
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
        // The core's selector: a fill resolves its selector itself and
        // answers has_selector() false, yet cuts what it matches.
        if (op == nullptr || !node->capabilities().requires_edge || op->core().has_selector() ||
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

// An operation on a part the job (or the tree's order) runs after the
// through cut that frees the part: said once a pair, by the later one.
void cut_free_order_issues(const project::Project& project, std::span<const Toolpath> programs,
                           std::vector<ValidationIssue>& out) {
    for (const gcode::CutFreeFinding& found : gcode::cut_free_findings(project, programs)) {
        out.push_back(
            ValidationIssue::create(Severity::Warning, found.later, gcode::cut_free_message(found))
                .with_suggestion(fmt::format(
                    "Run {} last: move it below the operations on its part", found.first)));
    }
}

// How far past what an operation cuts (its footprint, which holds its
// tool's sweep) its moves may reach: its leads and its overscan.
double reach_margin(const operation::OperationNode& node) {
    double margin = 0.0;
    const operation::LeadSettings leads = node.core().effective_lead_settings();
    if (leads.lead_type != property::LeadType::None) {
        margin += 2.0 * leads.radius.value_or(0.0) + leads.length.value_or(0.0) + leads.overlap;
    }
    if (const operation::Operation* op = node.as_operation()) {
        margin += std::fmax(op->group_distance(), 0.0);
    }
    return std::isfinite(margin) ? margin : 0.0;
}

// The tool's widest radius.
double widest_radius(const operation::OperationNode& node) {
    const tool::SharedTool t = node.core().tool();
    if (!t) {
        return 0.0;
    }
    const double r = std::fmax(t->diameter_at(t->cutting_height()), t->diameter_at(0.0)) / 2.0;
    return std::isfinite(r) && r > 0.0 ? r : 0.0;
}

// How far the programs reach, in work coordinates: at most (before a job)
// the operations' cuts grown by their margins, or at least (against the
// programs of a job that may be out of date) their cuts shrunk by the tool's
// widest radius, since the spindle travels with the tool's centre; both with
// the work zero the programs start from and return to. In Z at most from
// safe Z down to the deepest end depth; nothing at least.
enum class Bound : uint8_t { AtMost, AtLeast };

std::optional<JobReach> job_reach(const project::Project& project, std::span<const CutBounds> cuts,
                                  Bound bound) {
    if (cuts.empty()) {
        return std::nullopt;
    }
    JobReach reach{lib_polygon::BoundingBox::inverted(), 0.0, 0.0};
    reach.box.include(0.0, 0.0);
    if (bound == Bound::AtMost) {
        reach.z_high = std::fmax(project.safe_z(), 0.0);
    }
    for (const CutBounds& cut : cuts) {
        const lib_polygon::BoundingBox& b = cut.box;
        if (bound == Bound::AtMost) {
            const double m = reach_margin(*cut.node);
            reach.box.merge({b.min_x - m, b.min_y - m, b.max_x + m, b.max_y + m});
            if (const std::optional<double> depth = cut.node->core().end_depth()) {
                reach.z_low = std::fmin(reach.z_low, *depth);
            }
            continue;
        }
        const double r = widest_radius(*cut.node);
        const double mid_x = std::midpoint(b.min_x, b.max_x);
        const double mid_y = std::midpoint(b.min_y, b.max_y);
        reach.box.merge({std::fmin(b.min_x + r, mid_x), std::fmin(b.min_y + r, mid_y),
                         std::fmax(b.max_x - r, mid_x), std::fmax(b.max_y - r, mid_y)});
    }
    return reach;
}

void travel_issues(const project::Project& project, const project::Machine& machine,
                   std::span<const Toolpath> programs, std::span<const CutBounds> cuts,
                   std::vector<ValidationIssue>& out) {
    const std::optional<project::TravelEnvelope> travel = machine_travel_box(machine);
    // Before a job, what its programs will reach at most tells whether the
    // machine reaches them. After it, its programs do; and when they fit,
    // what the parts need at least, should they have moved since the job.
    std::vector<ValidationIssue> found =
        program_travel_issues(programs, project, travel, machine.work_area);
    if (found.empty()) {
        found = region_travel_issues(
            job_reach(project, cuts, programs.empty() ? Bound::AtMost : Bound::AtLeast), project,
            travel, machine.work_area);
    }
    append(out, std::move(found));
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

// A surface finish whose cuts meet more of the stock the earlier operations
// left than the allowance and a depth of cut: a load the tool is not meant
// to take, which can break it or tear the part, so the export refuses it.
// Found by planning against the stock, so it is the one refusal known only
// once the job is generated; before, validation says that the check is
// still to come.
void deep_engagement_issues(const project::Project& project, bool planned,
                            std::vector<ValidationIssue>& out) {
    const auto& state = project.generation_state();
    if (!planned) {
        const std::vector<operation::SharedNode> nodes =
            operation::enabled_leaf_nodes(project.root_group()->children());
        if (std::any_of(nodes.begin(), nodes.end(), [](const operation::SharedNode& n) {
                return project::surface_of_operation(*n).has_value();
            })) {
            out.push_back(
                ValidationIssue::create(Severity::Info, "Toolpath",
                                        "How deep each surface finish cuts into the stock the "
                                        "earlier operations leave is checked once the toolpath "
                                        "is planned; a finish that meets more than the "
                                        "roughing's allowance and a depth of cut stops the "
                                        "export then")
                    .with_suggestion("Generate the toolpath and validate again before "
                                     "exporting"));
        }
        return;
    }
    if (!state) {
        return;
    }
    for (const generation::DeepEngagement& found : state->deep_engagements()) {
        out.push_back(
            ValidationIssue::create(Severity::Critical, found.operation_name,
                                    gcode::deep_engagement_warning(found))
                .with_suggestion("Rough there first with a tool that reaches it, so that the "
                                 "finish meets no more than its allowance"));
    }
}

// Calls f(node, operation, tool) for every enabled operation whose tool
// turns in a spindle.
template <typename F>
void for_each_spindle_operation(const project::Project& project, F&& f) {
    for (const operation::SharedNode& node :
         operation::enabled_leaf_nodes(project.root_group()->children())) {
        const operation::Operation* op = node->as_operation();
        const tool::SharedTool t = op != nullptr ? node->core().tool() : nullptr;
        if (t && t->tool_class() == tool::ToolClass::Spindle) {
            f(*node, *op, *t);
        }
    }
}

// A cut deeper below the stock top than its tool's flutes: whether the
// shank or the collet meets the material above them is found by planning
// against the stock (holder_contact_issues), and a contact stops the
// export. Before the job, validation says that this check is still to come.
void below_the_flutes_issues(const project::Project& project, bool planned,
                             std::vector<ValidationIssue>& out) {
    if (planned) {
        return;
    }
    for_each_spindle_operation(project, [&](const operation::OperationNode& node,
                                            const operation::Operation& op, const tool::Tool& t) {
        const std::optional<double> end = op.end_depth();
        // A drill deeper than its flutes is refused by the drill's own check.
        if (!end || t.as<tool::TwistDrill>() != nullptr || !(t.cutting_height() > 0.0) ||
            !(-*end > t.cutting_height() + 1e-9)) {
            return;
        }
        out.push_back(
            ValidationIssue::create(
                Severity::Info, node.display_name(),
                fmt::format("{} cuts {} mm deep, deeper than the {} mm flutes of {}: whether "
                            "the shank or the collet meets the material above them is checked "
                            "once the toolpath is planned, and a contact stops the export then",
                            node.display_name(), lib_base::format_plain(-*end),
                            lib_base::format_plain(t.cutting_height()), t.name()))
                .with_suggestion("Generate the toolpath and validate again before exporting"));
    });
}

// The lowest cutting Z of each operation's moves in a planned job, by the
// operation's id.
std::map<std::array<uint8_t, 16>, double> deepest_cuts(std::span<const Toolpath> programs) {
    std::map<std::array<uint8_t, 16>, double> deepest;
    for (const Toolpath& program : programs) {
        for (const toolpath::plan::GroupSpan& span : program.group_spans) {
            if (!span.operation_id) {
                continue;
            }
            const uint64_t end = std::min<uint64_t>(span.end_move, program.moves.size());
            for (uint64_t i = span.first_move; i < end; ++i) {
                const ToolMove& m = program.moves[i];
                if (m.type != MoveType::Linear && m.type != MoveType::ArcCw &&
                    m.type != MoveType::ArcCcw) {
                    continue;
                }
                const auto [at, fresh] = deepest.try_emplace(*span.operation_id, m.target.z);
                if (!fresh && m.target.z < at->second) {
                    at->second = m.target.z;
                }
            }
        }
    }
    return deepest;
}

// A cut deeper below the stock top than its tool is long: whatever holds
// the tool grips it above that length, so beside the cut's walls the collet
// and the spindle nose go below the stock top. The shank and collet search
// of planning starts at the top of the flutes and cannot see a holder it
// has no size for, so this is told from the depths: the operation's end
// depth before a job (a surface operation's depth is known only then), the
// deepest cut of its moves once planned. It is a warning, not a stop: the
// stock around the cut may have been cleared deep enough first, which only
// the operator knows.
void tool_length_issues(const project::Project& project, std::span<const Toolpath> programs,
                        std::vector<ValidationIssue>& out) {
    const std::map<std::array<uint8_t, 16>, double> planned = deepest_cuts(programs);
    for_each_spindle_operation(project, [&](const operation::OperationNode& node,
                                            const operation::Operation& op, const tool::Tool& t) {
        if (!(t.overall_height() > 0.0)) {
            return;
        }
        std::optional<double> lowest;
        if (!programs.empty()) {
            if (const auto found = planned.find(node.id().bytes()); found != planned.end()) {
                lowest = found->second;
            }
        } else if (!project::surface_of_operation(node).has_value()) {
            lowest = op.end_depth();
        }
        if (!lowest || !(-*lowest > t.overall_height() + 1e-9)) {
            return;
        }
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, node.display_name(),
                fmt::format("{} cuts {} mm deep, deeper than {} is long ({} mm overall): the "
                            "collet and the spindle would run into the stock beside the cut",
                            node.display_name(), lib_base::format_fixed_half_up(-*lowest, 2),
                            t.name(), lib_base::format_plain(t.overall_height())))
                .with_suggestion("Use a longer tool, cut less deep, or set the tool's overall "
                                 "length to what it measures if it is longer"));
    });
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
                                    gcode::left_out_warning(failure))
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
    {
        const std::vector<operation::SharedNode> leaves =
            operation::enabled_leaf_nodes(project.root_group()->children());
        machine_fit_issues(machine, leaves, out);
        feed_limit_issues(machine, leaves, out);
    }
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
    cut_free_order_issues(project, programs, out);
    append(out, holder_contact_issues(programs));
    below_the_flutes_issues(project, !programs.empty(), out);
    tool_length_issues(project, programs, out);
    append(out, keep_out_issues(project, programs));
    long_laser_job_issues(project, stats, out);
    model_overcut_issues(project, stats, out);
    deep_engagement_issues(project, job != nullptr, out);
    return out;
}

}  // namespace rid_uri::check
