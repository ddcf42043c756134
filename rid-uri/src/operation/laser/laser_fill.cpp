/*
 * Describes a laser fill and works out what it covers: which shapes are filled, how far the beam
 * runs past a row, and what keep-outs take away. fill_targets() yields the shapes,
 * effective_overscan() the run-out, and clip_to_keep_outs() combines both into the remaining
 * region, the forbidden zones and the lost areas. issues() uses this chain to warn about lost
 * areas. The footprint is the union of the targets and takes no account of keep-outs. Region and
 * offset errors are converted to CamError on the way.
 */
#include "rid_uri/operation/laser/laser_fill.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/operation/laser/scan_rows.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/path/region.hpp"
#include "rid_uri/selector/matched_regions.hpp"
#include "rid_uri/toolpath/plan/keep_out_obstacle.hpp"

namespace rid_uri::operation {
namespace {

// Registration happens as a side effect of initialising this constant.
[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<LaserFillOperation, OperationKind::LaserFill>();

using lib_polygon::PolygonSet;

constexpr double kDegreesToRadians = 0.017453292519943295;
// Keep-outs taking less than this (mm²) out of the fill are not reported.
constexpr double kShortfallArea = 0.001;

// Miter limit 2, no verification (the options' defaults), the project's
// threads.
lib_polygon::OffsetOptions fill_offset_options(const Operation& op) {
    const auto link = op.project();
    return {.execution = link ? link->execution() : lib_polygon::Execution::serial()};
}

CamResult<PolygonSet> offset(const PolygonSet& region, double distance,
                             const lib_polygon::OffsetOptions& options) {
    auto out = lib_polygon::polygon_offset(region, distance, options);
    if (!out) {
        return std::unexpected(CamError::from_polygon_error(out.error()));
    }
    return std::move(*out);
}

// Absolute values keep polygons of opposite winding from cancelling each other out in the sum.
double total_area(const PolygonSet& set) {
    double area = 0.0;
    for (const lib_polygon::Polygon& p : set.polygons()) {
        area += std::abs(p.signed_area());
    }
    return area;
}

// An empty first operand returns the second unchanged without running a union. Callers rely on
// this when they start from an empty set and fold regions in one by one.
CamResult<PolygonSet> united(const PolygonSet& a, const PolygonSet& b) {
    if (a.empty()) {
        return b;
    }
    auto out = lib_polygon::polygon_union_checked(a.polygons(), b.polygons());
    if (!out) {
        return std::unexpected(CamError::from_polygon_error(out.error()));
    }
    return std::move(*out);
}

}  // namespace

std::shared_ptr<LaserFillOperation> LaserFillOperation::create(Uuid id, std::string name,
                                                               const path::Path* edge) {
    auto op = std::shared_ptr<LaserFillOperation>(new LaserFillOperation(id, std::move(name)));
    if (edge) {
        op->core_.set_edge_id(edge->id());
    }
    return op;
}

std::string LaserFillOperation::fmt() const {
    const FillSettings f = fill_settings();
    const LineSettings s = line().settings();
    return fmt::format(
        "LaserFillOperation {{ id: {}, name: {}, settings: FillSettings {{ hatch_angle: {}, "
        "line_spacing: {}, pattern: {}, concentric_below: {}, pulse_ms: {} }}, laser: "
        "LineSettings {{ power: {}, z_step: {}, num_passes: {}, overscan_distance: {}, speed: {} "
        "}} }}",
        id().to_string(), debug_quoted(name()), f.hatch_angle,
        f.line_spacing ? fmt::format("{}", *f.line_spacing) : "None",
        laser_fill_pattern_names()[static_cast<size_t>(f.pattern)], f.concentric_below,
        f.pulse_ms ? std::to_string(*f.pulse_ms) : "None",
        s.power ? std::to_string(*s.power) : "None",
        s.z_step ? fmt::format("{}", *s.z_step) : "None",
        s.num_passes ? std::to_string(*s.num_passes) : "None", s.overscan_distance,
        laser_speed_names()[static_cast<size_t>(s.speed)]);
}

// Core and settings are copied into a fresh operation with a new id; the two share no id
// afterwards.
SharedNode LaserFillOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

int32_t LaserFillOperation::num_passes() const {
    return effective_laser_num_passes(core_, line());
}

double LaserFillOperation::z_step() const {
    return effective_laser_z_step(core_, line());
}

std::vector<property::PropertyDescriptor> LaserFillOperation::property_descriptors() const {
    // Own descriptors 0 to 2 are placed here, with stepover between the second and third.
    // extra_property_descriptors() continues at index 3, so both functions depend on the order and
    // on there being at least three.
    const auto own = LaserFillSettings::own_descriptors();
    return {property::PropertyDescriptor("hFeedRate", "double", "mm/min", std::nullopt,
                                         "Cutting feed rate (mm/min)"),
            own[0], own[1],
            property::PropertyDescriptor(
                "stepover", "double", "frac", property::PropertyValue::of_double(1.0),
                "Scan-line spacing as a fraction of the beam spot (0–1; 1 = one full spot). This "
                "is a percentage of the spot, not a distance — for an absolute value set line "
                "spacing instead."),
            own[2]};
}

std::vector<property::PropertyDescriptor> LaserFillOperation::extra_property_descriptors() const {
    std::vector<property::PropertyDescriptor> out = start_depth_descriptors();
    const auto own = LaserFillSettings::own_descriptors();
    out.insert(out.end(), own.begin() + 3, own.end());
    return out;
}

// Shapes to fill, either from the selector or from the operation's own edge and islands, never
// both. A selector without a project matches nothing and gives an empty list. Without a selector
// the edge is taken as it is, with no test for being closed.
std::vector<FillTarget> fill_targets(const LaserFillOperation& op) {
    std::vector<FillTarget> out;
    if (op.core().has_selector()) {
        if (!op.project()) {
            return out;
        }
        for (selector::MatchedRegion& region :
             selector::group_matched_paths(selector_matched_paths(op))) {
            // Only loops enclose something to fill.
            if (region.edge && region.edge->closed()) {
                out.push_back({std::move(region.edge), std::move(region.islands)});
            }
        }
        return out;
    }
    if (path::PathPtr edge = op.edge()) {
        out.push_back({std::move(edge), op.islands()});
    }
    return out;
}

PolygonSet target_region(const FillTarget& target) {
    return path::paths_to_region(*target.outer, target.islands);
}

// Union of all target regions, so ground covered by two overlapping targets counts once. Targets
// with an empty region are skipped, and with none left the result is an empty set, not an error.
CamResult<PolygonSet> targets_region(const std::vector<FillTarget>& targets) {
    PolygonSet out;
    for (const FillTarget& target : targets) {
        const PolygonSet region = target_region(target);
        if (region.empty()) {
            continue;
        }
        auto next = united(out, region);
        if (!next) {
            return next;
        }
        out = std::move(*next);
    }
    return out;
}

// An empty region is reported as no footprint, which callers can tell apart from a failed union.
CamResult<std::optional<PolygonSet>> LaserFillOperation::footprint() const {
    auto region = targets_region(fill_targets(*this));
    if (!region) {
        return std::unexpected(std::move(region.error()));
    }
    if (region->empty()) {
        return std::optional<PolygonSet>{};
    }
    return std::optional<PolygonSet>(std::move(*region));
}

// How far the beam travels beyond the end of a row. The cases are tried in order: concentric fills
// need none, a distance set above 0 wins, and otherwise it is derived from feed and acceleration
// along (dx, dy). The single error is a missing feed, which is possible only in the derived case.
CamResult<double> effective_overscan(const LaserFillOperation& op, double dx, double dy) {
    if (op.fill_settings().pattern == LaserFillPattern::Concentric) {
        return 0.0;
    }
    const double set = op.line().settings().overscan_distance;
    if (set > 0.0) {
        return set;
    }
    const std::optional<double> feed = op.core().effective_h_feed_rate();
    if (!feed) {
        return std::unexpected(CamError::invalid_state("Horizontal feed rate must be specified"));
    }
    const auto link = op.project();
    const LaserMotion motion = link ? link->laser_motion() : LaserMotion{};
    const double a = scan_acceleration(dx, dy, motion.x_acceleration, motion.y_acceleration);
    // Written as a negation so that NaN also lands on the fixed fallback, along with zero and
    // negative values. Otherwise the division below could give an infinite or meaningless
    // distance.
    if (!(a > 0.0)) {
        return 4.0;
    }
    // The feed is per minute, the acceleration per second squared. Stopping from v takes v² /
    // (2a), held to at least 0.5, plus a margin of 2. At 6000 mm/min and 1000 mm/s², v is 100 and
    // the result 5 + 2 = 7 mm; at 600 mm/min the 0.05 is raised to 0.5, giving 2.5 mm.
    const double v = *feed / 60.0;
    return std::max(v * v / (2.0 * a), 0.5) + 2.0;
}

// What keep-outs leave of the targets, or nullopt when none reaches the fill's depth. Callers must
// keep the two apart: nullopt means burn everything, while a clip with an empty remaining region
// means burn nothing.
CamResult<std::optional<KeepOutClip>> clip_to_keep_outs(const LaserFillOperation& op,
                                                        const tool::Tool& tool, double overscan,
                                                        const std::vector<FillTarget>& targets) {
    const int32_t passes = op.num_passes();
    // Depth of the last pass: 3 passes with a step of 0.5 give -1.0. A keep-out whose top lies at
    // or below this depth is never reached by the beam and is left out.
    const double deepest = -(passes < 2 ? 0.0 : static_cast<double>(passes - 1)) * op.z_step();
    const double spot = tool.diameter_at(0.0);
    const auto link = op.project();
    std::vector<toolpath::plan::KeepOutObstacle> kept;
    if (link) {
        for (toolpath::plan::KeepOutObstacle& obstacle : link->keep_out_obstacles()) {
            if (obstacle.z_top > deepest) {
                kept.push_back(std::move(obstacle));
            }
        }
    }
    if (kept.empty()) {
        return std::optional<KeepOutClip>{};
    }
    auto whole = targets_region(targets);
    if (!whole) {
        return std::unexpected(std::move(whole.error()));
    }
    const lib_polygon::OffsetOptions options = fill_offset_options(op);
    KeepOutClip clip;
    clip.remaining = *whole;
    for (const toolpath::plan::KeepOutObstacle& obstacle : kept) {
        // Two growths with different uses. Half a spot keeps the beam's edge off the keep-out and
        // goes into zones; the overscan on top keeps the run-out clear as well and is what the
        // fill loses. With a spot of 0.2 and an overscan of 7, zones grow by 0.1 and the fill
        // retreats by 7.1.
        auto grown = offset(obstacle.region, 0.5 * spot, options);
        if (!grown) {
            return std::unexpected(std::move(grown.error()));
        }
        auto reach = offset(*grown, overscan, options);
        if (!reach) {
            return std::unexpected(std::move(reach.error()));
        }
        // Measured against the whole fill, so overlapping keep-outs both
        // count their overlap.
        auto lost = whole->intersection_checked(reach->polygons());
        if (!lost) {
            return std::unexpected(CamError::from_polygon_error(lost.error()));
        }
        const double area = total_area(*lost);
        if (area > kShortfallArea) {
            clip.shortfalls.push_back({obstacle.name, area});
        }
        // Unlike the measurement above, this narrows step by step, so remaining ends up clear of
        // all kept obstacles.
        auto left = clip.remaining.difference_checked(reach->polygons());
        if (!left) {
            return std::unexpected(CamError::from_polygon_error(left.error()));
        }
        clip.remaining = std::move(*left);
        auto zones = united(clip.zones, *grown);
        if (!zones) {
            return std::unexpected(std::move(zones.error()));
        }
        clip.zones = std::move(*zones);
    }
    return std::optional<KeepOutClip>(std::move(clip));
}

std::vector<check::ValidationIssue> LaserFillOperation::issues() const {
    std::vector<check::ValidationIssue> out;
    if (check_laser_tool(*this, out)) {
        check_laser_feed(*this, out);
    }
    if (!project()) {
        return out;
    }
    const tool::SharedToolPreset preset = core_.effective_tool_preset();
    // The preset's tool id is tested before the tool is looked up; without a beam there is no spot
    // width to clip with.
    const tool::SharedTool beam = preset && preset->tool_id() ? core_.tool() : nullptr;
    if (!beam) {
        return out;
    }
    const double theta = fill_settings().hatch_angle * kDegreesToRadians;
    const auto overscan = effective_overscan(*this, std::cos(theta), std::sin(theta));
    // The one failure possible here is a missing feed, which check_laser_feed() reports, so no
    // second issue is added.
    if (!overscan) {
        return out;
    }
    const auto clip = clip_to_keep_outs(*this, *beam, *overscan, fill_targets(*this));
    // A failed clip and a fill without keep-outs in reach both end here without a warning.
    if (!clip || !*clip) {
        return out;
    }
    for (const KeepOutShortfall& s : (*clip)->shortfalls) {
        out.push_back(check::ValidationIssue::create(
                          check::Severity::Warning, display_name(),
                          fmt::format("Cut short of keep-out {}: {} mm² is left unburnt beside it",
                                      s.name, check::format_fixed(s.area, 1)))
                          .with_suggestion("Move the keep-out, or burn what is left separately"));
    }
    return out;
}

}  // namespace rid_uri::operation
