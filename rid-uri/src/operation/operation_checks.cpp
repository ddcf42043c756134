/*
 * Looks over one operation node before it is cut and collects warnings for the user.
 * check_operation finds the preset and tool in force, packs what it read into a Subject, and
 * passes that to a row of independent steps that append to one shared list. Each step returns
 * early when the data it needs is absent, so a missing tool, depth or project silences a step
 * instead of failing the call. The lead move step is the one that generates the toolpath; the
 * others compare stored settings and geometry.
 */
#include "rid_uri/operation/operation_checks.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "lib_base/saturate.hpp"
#include "rid_uri/operation/laser/laser_operation.hpp"
#include "rid_uri/operation/lead_moves.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/path/dogbone.hpp"
#include "rid_uri/path/dogbone_path.hpp"

namespace rid_uri::operation {
namespace {

using check::format_fixed;
using check::format_significant;
using check::Severity;
using check::ValidationIssue;

// Used when the context carries no voxel size of its own.
constexpr double kFallbackVoxelResolution = 0.2;
// A laser's usable depth is its cutting height divided by this; past 75 %
// of it smoke clearing suffers.
constexpr double kLaserReachDivisor = 1.5;
// The same limit is written out as 75 in the warning text of laser_reach_issues, so the two have
// to change together.
constexpr double kLaserReachWarnShare = 0.75;
// A feed this many times the chipload feed is reported.
constexpr double kChiploadFeedMargin = 1.1;

// Everything one call reads once and hands to its steps.
struct Subject {
    // A reference, not a copy, so a Subject must not outlive the node it was built from.
    const OperationNode& node;
    // Null when the node is not an operation, for instance a group. Most steps stop there.
    const Operation* operation;
    std::string source;
    // Null when there is no project, the preset names no tool, or the project does not find it.
    tool::SharedTool tool;
    // Points into the object that tool holds and is null for other kinds of tool. Keeping both in
    // one struct keeps the pointer valid.
    const tool::LaserTool* laser;
    // Empty without an operation, and also when the operation itself reports no end depth.
    std::optional<double> end_depth;
};

void image_laser_issues(const Subject& s, std::vector<ValidationIssue>& out) {
    const ImageLaserOperation* image = s.node.as_image_laser();
    if (image == nullptr) {
        return;
    }
    // Without an image there are no scan lines to judge, so the missing image is the one issue
    // this step reports.
    if (!image->has_image()) {
        out.push_back(
            ValidationIssue::create(Severity::Critical, s.source,
                                    "Image engraving requires a bitmap image, but none is set")
                .with_suggestion("Set an image on the operation, or use a laser hatch fill to "
                                 "engrave vector artwork"));
        return;
    }
    const double dpmm = image->dpmm();
    // Written as a negated comparison so that NaN is turned away along with zero and negatives,
    // before the division below.
    if (s.laser == nullptr || !(dpmm > 0.0)) {
        return;
    }
    const double spacing = 1.0 / dpmm;
    const double spot = s.laser->spec().spot_size_y;
    // At 10 dpmm the lines are 0.1 mm apart, so a 0.15 mm spot overlaps. The suggestion then is 1
    // / 0.15, about 7 dpmm. A spot exactly as wide as the spacing passes.
    if (spot > spacing) {
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, s.source,
                fmt::format("Scan lines are {} mm apart ({} dpmm) but the laser spot is {} mm "
                            "wide — adjacent lines overlap and burn the surface more than once",
                            format_significant(spacing, 3), format_fixed(dpmm, 0),
                            format_significant(spot, 3)))
                .with_suggestion(fmt::format(
                    "Lower the resolution to about {} dpmm (one line per spot width) or coarser",
                    format_fixed(1.0 / spot, 0))));
    }
}

void laser_reach_issues(const Subject& s, std::vector<ValidationIssue>& out) {
    // Needs an operation, a laser with a positive cutting height, and an end depth below zero. The
    // negated comparisons also reject NaN.
    if (s.operation == nullptr || s.laser == nullptr || !(s.laser->spec().cutting_height > 0.0) ||
        !s.end_depth || !(*s.end_depth < 0.0)) {
        return;
    }
    const double depth = -*s.end_depth;
    // A cutting height of 15 mm gives a reach of 10 mm. A depth of 10.5 is then critical, 8 is a
    // warning, and 7.5 or less stays silent.
    const double reach = s.laser->spec().cutting_height / kLaserReachDivisor;
    if (depth > reach) {
        out.push_back(
            ValidationIssue::create(
                Severity::Critical, s.source,
                fmt::format("Cut depth {} mm exceeds the laser's usable reach of {} mm — the laser "
                            "lens would crash into the top of the workpiece",
                            format_fixed(depth, 2), format_fixed(reach, 2)))
                .with_suggestion("Reduce the cut depth, or use a lens with a longer focal length"));
    } else if (depth > kLaserReachWarnShare * reach) {
        // Adding a half before floor rounds to the nearest whole percent: 8 mm of a 10 mm reach
        // becomes 80.
        const int64_t share = lib_base::to_i64(std::floor(depth * 100.0 / reach + 0.5));
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, s.source,
                fmt::format("Cut depth {} mm uses {}% of the laser's {} mm reach — smoke clearing "
                            "suffers past about {}%",
                            format_fixed(depth, 2), share, format_fixed(reach, 2), 75))
                .with_suggestion("Reduce the cut depth, add passes, or use a longer focal length"));
    }
}

void spindle_speed_issues(const Subject& s, const OperationCheckContext& context,
                          std::vector<ValidationIssue>& out) {
    // Lasers are left out because they have no spindle. A missing tool ends the step too, since it
    // cannot be told whether a spindle is involved.
    if (s.tool == nullptr || s.laser != nullptr) {
        return;
    }
    std::optional<int32_t> rpm;
    // A group is asked as well as an operation. For other kinds of node the speed stays empty and
    // is reported as not set.
    if (s.operation != nullptr || s.node.as_group() != nullptr) {
        rpm = s.node.core().effective_rpm();
    }
    // This test comes first so that zero and negative speeds read as unset, not as below the
    // machine minimum. Speeds equal to either limit pass.
    if (!rpm || *rpm <= 0) {
        out.push_back(ValidationIssue::create(Severity::Warning, s.source, "Spindle RPM not set")
                          .with_suggestion("Set RPM in operation or preset properties"));
    } else if (*rpm < context.min_rpm) {
        out.push_back(ValidationIssue::create(Severity::Warning, s.source,
                                              fmt::format("RPM ({}) is below machine minimum ({})",
                                                          *rpm, context.min_rpm))
                          .with_suggestion("Increase RPM or check machine settings"));
    } else if (context.max_rpm > 0 && *rpm > context.max_rpm) {
        // A machine without a maximum (0 or less) never warns here.
        out.push_back(ValidationIssue::create(Severity::Warning, s.source,
                                              fmt::format("RPM ({}) exceeds machine maximum ({})",
                                                          *rpm, context.max_rpm))
                          .with_suggestion("Decrease RPM or check machine settings"));
    }
}

void chipload_feed_issues(const Subject& s, std::vector<ValidationIssue>& out) {
    if (s.operation == nullptr) {
        return;
    }
    const OperationCore& core = s.node.core();
    // With chipload-based feed switched on, the entered feed is not held against the chipload
    // maximum.
    if (core.effective_use_chipload_feed()) {
        return;
    }
    const std::optional<double> feed = core.effective_h_feed_rate();
    const std::optional<double> chipload_feed = core.chipload_feed_rate();
    // Both feeds must be known. With a chipload feed of 1000 mm/min, 1050 stays silent and 1200 is
    // reported.
    if (!feed || !chipload_feed || !(*feed > kChiploadFeedMargin * *chipload_feed)) {
        return;
    }
    out.push_back(
        ValidationIssue::create(
            Severity::Warning, s.source,
            fmt::format("Horizontal feed ({} mm/min) exceeds the "
                        "chipload-based maximum ({} mm/min) by more than 10%",
                        format_fixed(*feed, 0), format_fixed(*chipload_feed, 0)))
            .with_suggestion("Reduce the feed rate, or enable chipload-based feed on the preset"));
}

void coolant_issues(const Subject& s, const OperationCheckContext& context,
                    std::vector<ValidationIssue>& out) {
    if (s.operation == nullptr) {
        return;
    }
    const property::Coolant coolant = s.node.core().effective_coolant();
    // Doubles as the result of the test: it stays null when the coolant is supported or is neither
    // mist nor air, and otherwise supplies the word for the message.
    const char* name = nullptr;
    if (coolant == property::Coolant::Mist && !context.mist_coolant) {
        name = "mist";
    } else if (coolant == property::Coolant::Air && !context.air_coolant) {
        name = "air";
    }
    if (name == nullptr) {
        return;
    }
    out.push_back(
        ValidationIssue::create(Severity::Warning, s.source,
                                fmt::format("Uses {} coolant but machine doesn't support it", name))
            .with_suggestion("Disable coolant or configure machine coolant settings"));
}

void voxel_resolution_issues(const Subject& s, const OperationCheckContext& context,
                             std::vector<ValidationIssue>& out) {
    if (s.operation == nullptr || s.node.project() == nullptr || !s.end_depth) {
        return;
    }
    // An unset start depth counts as the surface, 0. The absolute difference makes the result
    // independent of which depth is the lower one.
    const double start = s.node.core().start_depth().value_or(0.0);
    const double cut_depth = std::fabs(start - *s.end_depth);
    // A cut of no depth has no volume to measure, and the suggestion below would come out as a
    // resolution of 0.
    if (cut_depth == 0.0) {
        return;
    }
    const double resolution =
        context.voxel_resolution > 0.0 ? context.voxel_resolution : kFallbackVoxelResolution;
    // Warns when the cut is less than two voxels deep. At a resolution of 0.2 a 0.3 mm cut warns,
    // since 0.4 > 0.3, and the advice is a quarter of the depth, 0.075. A 0.5 mm cut passes.
    if (!(2.0 * resolution > cut_depth)) {
        return;
    }
    out.push_back(
        ValidationIssue::create(
            Severity::Warning, s.source,
            fmt::format("Cut depth ({} mm) is small relative to the voxel resolution ({} mm), so "
                        "cut-volume statistics for this operation will be inaccurate",
                        format_significant(cut_depth, 3), format_significant(resolution, 3)))
            .with_suggestion(fmt::format(
                "Lower the voxel resolution to about {} mm or finer in Optimization settings",
                format_significant(cut_depth * 0.25, 3))));
}

// " of <name>" when the base path has a name, then " at (x, y), (x, y)".
std::string corner_positions_text(const path::Path& base, const std::vector<Point3D>& corners) {
    std::string text;
    if (const std::optional<std::string> name = base.name()) {
        text += " of " + *name;
    }
    // Callers pass at least one corner; an empty list would leave a bare " at " in the message.
    text += " at ";
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += fmt::format("({}, {})", path::format_two_decimals(corners[i].x),
                            path::format_two_decimals(corners[i].y));
    }
    return text;
}

void dogbone_issues(const Subject& s, std::vector<ValidationIssue>& out) {
    // The tool is read only for the diameter tests at the end, yet without one the corner reports
    // are left out too.
    if (s.tool == nullptr) {
        return;
    }
    // Held in a local for the whole step, because dogbone is a raw pointer obtained from it.
    const path::PathPtr edge = s.node.edge();
    const path::DogbonePath* dogbone = edge ? edge->as_dogbone() : nullptr;
    if (dogbone == nullptr) {
        return;
    }
    const path::PathPtr& base = dogbone->base();
    const path::SharedSegments segments = base->segments();
    if (segments == nullptr || segments->size() < 3) {
        return;
    }
    const path::DogboneReliefs reliefs = path::dogbone_reliefs(*dogbone, *segments);
    const double diameter = dogbone->diameter();
    const std::string diameter_text = format_significant(diameter, 3);

    // The two corner reports rest on path geometry alone, so they are given for any node with such
    // an edge, also one that is not an operation.
    if (!reliefs.skipped_corners.empty()) {
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, s.source,
                fmt::format("{} corner(s){} have edges too short for the {} mm dogbone, as a "
                            "corner relief or a T-bone on either edge, so those corners will not "
                            "be cut",
                            reliefs.skipped_corners.size(),
                            corner_positions_text(*base, reliefs.skipped_corners), diameter_text))
                .with_suggestion("Use a smaller bit, or lengthen the edges at those corners"));
    }
    if (!reliefs.fallback_corners.empty()) {
        out.push_back(ValidationIssue::create(
            Severity::Info, s.source,
            fmt::format("{} corner(s){} take a T-bone on the edge that can hold it: the {} mm "
                        "dogbone's {} relief trims more off the other edge than it is long",
                        reliefs.fallback_corners.size(),
                        corner_positions_text(*base, reliefs.fallback_corners), diameter_text,
                        path::name_word(dogbone->style()))));
    }

    bool any_relief = false;
    for (const auto& join : reliefs.joins) {
        any_relief = any_relief || join.has_value();
    }
    // If no corner receives a relief, its diameter has no effect on the cut and the tests below
    // would only add noise. They also need an operation, for its end depth.
    if (s.operation == nullptr || !any_relief) {
        return;
    }
    // The tool is measured where it meets the surface, which matters for tapered bits: an end
    // depth of -5 asks for the diameter at height 5. Without a negative end depth the tip diameter
    // is used.
    const double height = s.end_depth && *s.end_depth < 0.0 ? -*s.end_depth : 0.0;
    const double tool_diameter = s.tool->diameter_at(height);
    // A 6 mm dogbone fails with a 6 mm tool, because the relief must be wider than the cutter. For
    // the Corner style it must also stay below twice the tool diameter: with a 3 mm tool 6 >= 6
    // warns, while with a 4 mm tool 6 < 8 passes. Other styles have no upper limit here.
    if (tool_diameter >= diameter) {
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, s.source,
                fmt::format("Dogbone diameter ({} mm) does not exceed the tool diameter ({} mm), "
                            "so the relief collapses under the tool-radius offset and will not "
                            "be cut",
                            diameter_text, format_significant(tool_diameter, 3)))
                .with_suggestion("Increase the dogbone diameter above the tool diameter"));
    } else if (dogbone->style() == path::DogboneStyle::Corner && diameter >= 2.0 * tool_diameter) {
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, s.source,
                fmt::format("Corner dogbone diameter ({} mm) is at least twice the tool diameter "
                            "({} mm), so the tool cannot reach the corner vertex and the relief "
                            "will not be cut",
                            diameter_text, format_significant(tool_diameter, 3)))
                .with_suggestion("Reduce the corner dogbone diameter below twice the tool "
                                 "diameter"));
    }
}

// Runs the real generation and lead placement and reads the counts from the result, instead of
// estimating the room from settings. That makes it the heaviest step, so the cheap exits come
// before generate().
void lead_move_issues(const Subject& s, std::vector<ValidationIssue>& out) {
    if (s.operation == nullptr || s.operation->has_selector()) {
        return;
    }
    const CamResult<tool::TipProfile> profile = s.operation->require_tool();
    // A missing tool is not reported from here; the step just has nothing to work with.
    if (!profile) {
        return;
    }
    const LeadSettings leads = lead_settings(*s.operation, profile->taper_slope);
    const bool compensated = leads.compensation != toolpath::plan::CutterCompensation::Off;
    // Compensation alone is enough to go on, since even with no lead type set it may need room for
    // its straight moves.
    if (leads.lead_type == property::LeadType::None && !compensated) {
        return;
    }
    CamResult<std::vector<toolpath::plan::CuttingGroup>> groups = s.operation->generate();
    // The generation error is dropped on purpose of this step's scope: only lead moves are judged
    // here.
    if (!groups) {
        return;
    }
    // The groups are moved in and must not be read afterwards; only the counters of the result are
    // used.
    const LeadMoveResult result = apply_lead_moves(std::move(*groups), leads, *profile);
    // Under Control compensation a pass without room is critical, as the compensation has nowhere
    // to switch on and off. In the other modes the pass is still cut, only without its leads, so a
    // warning is enough.
    if (result.blocked_passes > 0 &&
        leads.compensation == toolpath::plan::CutterCompensation::Control) {
        out.push_back(
            ValidationIssue::create(
                Severity::Critical, s.source,
                fmt::format("{} wall pass(es) have no room for the straight lead-in and "
                            "lead-out, a tool radius long, that cutter compensation turns on and "
                            "off over",
                            result.blocked_passes))
                .with_suggestion("Give the part more room, or set the machine's cutter "
                                 "compensation to wear or off"));
    } else if (result.blocked_passes > 0) {
        out.push_back(
            ValidationIssue::create(Severity::Warning, s.source,
                                    fmt::format("{} wall pass(es) have no room for the lead "
                                                "moves, even at a quarter of their size, and are "
                                                "cut without them",
                                                result.blocked_passes))
                .with_suggestion("Make the lead radius or length smaller, or move the start "
                                 "point"));
    }
    // Tested on its own, not as another else branch, because one operation can have blocked and
    // shortened passes together.
    if (result.shortened_passes > 0) {
        out.push_back(ValidationIssue::create(
            Severity::Info, s.source,
            fmt::format("{} wall pass(es) have their lead moves made shorter to keep clear of the "
                        "part",
                        result.shortened_passes)));
    }
}

}  // namespace

std::vector<ValidationIssue> check_operation(const OperationNode& node,
                                             const OperationCheckContext& context) {
    // A node that cuts with no tool (the pause) has no preset in force, even
    // inside a group that sets one: it runs no spindle to warn about.
    if (!node.uses_tool_preset()) {
        return {};
    }
    // Comes from the node itself or a group above it. With none in force no step runs, including
    // those that do not read the preset.
    const tool::SharedToolPreset preset = node.effective_tool_preset();
    if (preset == nullptr) {
        return {};
    }
    tool::SharedTool tool;
    // The tool is looked up once here. If any link is missing it stays null, which the steps have
    // to allow for.
    if (const auto project = node.project(); project && preset->tool_id()) {
        tool = project->find_tool(*preset->tool_id());
    }
    const Operation* operation = node.as_operation();
    // Designated initializers must follow the order in which Subject declares its fields.
    const Subject subject{
        .node = node,
        .operation = operation,
        .source = node.display_name(),
        .tool = tool,
        .laser = tool ? tool->as<tool::LaserTool>() : nullptr,
        .end_depth = operation ? operation->end_depth() : std::nullopt,
    };

    std::vector<ValidationIssue> out;
    // The call order is the order of the issues in the result, as nothing sorts them later. No
    // step reads what another one added.
    image_laser_issues(subject, out);
    laser_reach_issues(subject, out);
    spindle_speed_issues(subject, context, out);
    chipload_feed_issues(subject, out);
    coolant_issues(subject, context, out);
    voxel_resolution_issues(subject, context, out);
    dogbone_issues(subject, out);
    lead_move_issues(subject, out);
    return out;
}

}  // namespace rid_uri::operation
