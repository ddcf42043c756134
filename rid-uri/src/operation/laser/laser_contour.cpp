/*
 * Plans a laser cut along a path: offsets the edge so the beam runs on or beside it, turns each
 * outline the wanted way round, restarts it near the entry point and emits one cutting group per
 * outline and depth. contour_pass_depths supplies the depths both to generate() and to the focus
 * check in issues(), so the two judge the same plan. Contour settings are read as a snapshot
 * through state(). generate() stops at the first error and drops the groups made so far.
 */
#include "rid_uri/operation/laser/laser_contour.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/saturate.hpp"
#include "rid_uri/operation/contour/tab_planner.hpp"
#include "rid_uri/operation/laser/resolvable.hpp"
#include "rid_uri/path/path_cut.hpp"

namespace rid_uri::operation {
namespace {

// Exists for the side effect of its initializer, which registers the type name during static
// initialization; nothing here reads the value.
[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<LaserContourOperation, OperationKind::LaserContour>();

using check::Severity;
using check::ValidationIssue;
using toolpath::plan::CuttingGroup;

// The depth a lens focused on the stock top may burn down to, as a share of
// its focal length.
constexpr double kFocusReach = 1.5;

CamError too_many_passes(int64_t passes, const char* key) {
    return CamError::invalid_argument(
        fmt::format("{} would need {} passes, more than the limit of {}; change {}", key, passes,
                    kMaxLaserPasses, key));
}

// Twice the area of the chords plus the arcs' segments: counter-clockwise
// when not negative (a NaN counts as clockwise).
bool runs_counter_clockwise(const path::Path& p) {
    double sum = 0.0;
    for (const path::PathSegment& s : *p.segments()) {
        // Shoelace sum over the segment ends. The unit square (0,0), (1,0), (1,1), (0,1) adds 0 +
        // 1 + 1 + 0 = 2, so it runs counter-clockwise; the reverse order gives -2. Only the sign
        // is used, so the sum is not halved.
        sum += s.start.x * s.end.y - s.end.x * s.start.y;
        if (s.is_arc()) {
            // Chords alone cannot tell which way a circle runs: two half arcs have chords that
            // cancel to 0. With radius 1 and a sweep of pi, each arc adds 0.5 * (pi - 0) = 1.57
            // with the sign of its sweep, and that decides.
            const double sweep = std::abs(s.sweep);
            const double segment = 0.5 * s.radius * s.radius * (sweep - std::sin(sweep));
            sum += s.sweep < 0.0 ? -segment : segment;
        }
    }
    return sum >= 0.0;
}

std::string optional_text(const std::optional<double>& v) {
    return v ? fmt::format("Some({})", *v) : "None";
}

}  // namespace

std::shared_ptr<LaserContourOperation> LaserContourOperation::create(Uuid id, std::string name,
                                                                     const path::Path* edge) {
    auto op =
        std::shared_ptr<LaserContourOperation>(new LaserContourOperation(id, std::move(name)));
    if (edge) {
        op->core_.set_edge_id(edge->id());
    }
    return op;
}

std::string LaserContourOperation::fmt() const {
    const LaserContourState s = state();
    const LineSettings l = line().settings();
    return fmt::format(
        "LaserContourOperation {{ settings: ContourSettings {{ cut_depth_per_pass: {}, "
        "extra_passes: {}, side: {}, offset: {}, tabs: {} }}, core: {{ id: {}, name: {} }}, "
        "laser: LineSettings {{ power: {}, z_step: {}, num_passes: {}, overscan_distance: {}, "
        "speed: {} }} }}",
        optional_text(s.cut_depth_per_pass),
        s.extra_passes ? std::to_string(*s.extra_passes) : "None",
        s.side ? std::string(contour_side_names()[static_cast<size_t>(*s.side)]) : "None",
        optional_text(s.offset), s.tabs ? std::string(to_string(s.tabs->mode)) : "None",
        id().to_string(), debug_quoted(name()), l.power ? std::to_string(*l.power) : "None",
        optional_text(l.z_step), l.num_passes ? std::to_string(*l.num_passes) : "None",
        l.overscan_distance, laser_speed_names()[static_cast<size_t>(l.speed)]);
}

SharedNode LaserContourOperation::duplicate() const {
    // The copy gets a fresh id, and the suffix piles up: duplicating "Cut (Copy)" gives "Cut
    // (Copy) (Copy)".
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

std::vector<property::PropertyDescriptor> LaserContourOperation::property_descriptors() const {
    using property::PropertyDescriptor;
    std::vector<PropertyDescriptor> out = {
        PropertyDescriptor("endDepth", "double", "mm", std::nullopt,
                           "Cut depth (mm), negative for downward"),
        PropertyDescriptor("hFeedRate", "double", "mm/min", std::nullopt,
                           "Cutting feed rate (mm/min)"),
    };
    // Takes the shared descriptors in the order own_descriptors lists them; the extra list below
    // follows its own key order instead. No key stands in both lists, and a new setting shows up
    // only once it is named in one of them.
    for (const PropertyDescriptor& d : LaserContourSettings::own_descriptors()) {
        if (d.name == "power" || d.name == "side") {
            out.push_back(d);
        }
    }
    return out;
}

std::vector<property::PropertyDescriptor> LaserContourOperation::extra_property_descriptors()
    const {
    using property::PropertyDescriptor;
    std::vector<PropertyDescriptor> out = {
        PropertyDescriptor("startDepth", "double", "mm", property::PropertyValue::of_double(0.0),
                           "Top of the cut (mm)")};
    const std::vector<PropertyDescriptor> own = LaserContourSettings::own_descriptors();
    for (const std::string_view key :
         {"numPasses", "cutDepthPerPass", "extraPasses", "zStep", "offset", "tabs", "laserSpeed"}) {
        const auto found = std::ranges::find(own, key, &PropertyDescriptor::name);
        // A key without a descriptor is skipped without a message, so a misspelt name above just
        // makes the property vanish from the list.
        if (found != own.end()) {
            out.push_back(*found);
        }
    }
    return out;
}

// Chooses among three plans, and the first match wins: a pass count with an end depth below zero
// splits the depth evenly; a depth per pass with such an end steps down until the end is reached;
// otherwise the passes step down from the surface by depth_per_pass(). Each plan refuses more than
// kMaxLaserPasses before filling the list.
CamResult<std::vector<double>> LaserContourOperation::contour_pass_depths() const {
    const std::optional<int32_t> passes = settings_.effective_num_passes();
    const std::optional<double> end = core_.end_depth();
    const double start = core_.start_depth().value_or(0.0);
    const std::optional<double> per_pass = state().cut_depth_per_pass;
    std::vector<double> depths;
    if (passes && *passes > 0 && end && *end < 0.0) {
        if (*passes > kMaxLaserPasses) {
            return std::unexpected(too_many_passes(*passes, "numPasses"));
        }
        // From 0 to -3 in 3 passes the step is 1 and the depths are -1, -2 and -3; no pass runs at
        // the start depth itself.
        const double step = std::abs(start - *end) / static_cast<double>(*passes);
        for (int32_t i = 1; i <= *passes; ++i) {
            depths.push_back(start - static_cast<double>(i) * step);
        }
        return depths;
    }
    if (per_pass && end && *per_pass > 0.0 && *end < 0.0) {
        // From 0 to -5 at 2 per pass, 5 / 2 = 2.5 rounds up to 3 passes: -2, -4, and then max(-6,
        // -5) = -5. The max() keeps the last, shorter pass from going beyond the end depth.
        const double count = std::ceil(std::abs(start - *end) / *per_pass);
        if (std::isfinite(count) && count > static_cast<double>(kMaxLaserPasses)) {
            // The count may be larger than int64_t can hold, where a plain cast would be
            // undefined, hence the saturating one.
            return std::unexpected(
                too_many_passes(lib_base::saturating_cast<int64_t>(count), "cutDepthPerPass"));
        }
        const int64_t m = std::isfinite(count) && count >= 0.0 ? static_cast<int64_t>(count) : 0;
        for (int64_t i = 1; i <= m; ++i) {
            depths.push_back(std::max(start - static_cast<double>(i) * *per_pass, *end));
        }
        return depths;
    }
    const int64_t k = passes && *passes >= 1 ? *passes : 1;
    if (k > kMaxLaserPasses) {
        return std::unexpected(too_many_passes(k, "numPasses"));
    }
    const double step = settings_.depth_per_pass();
    // Must precede the loop: 0 times an infinite step is NaN, so even the first pass would get no
    // valid depth.
    if (!std::isfinite(step)) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("zStep must be a finite number, got {}", step)));
    }
    for (int64_t i = 0; i < k; ++i) {
        // The first pass lies at 0, the surface: 3 passes with a step of 0.5 give 0, -0.5 and -1.
        depths.push_back(-static_cast<double>(i) * step);
    }
    return depths;
}

// Gives nullopt for a missing edge, preset or project as well as for a failed or empty offset,
// without saying which; generate() reports each of these with its own error.
std::optional<std::vector<path::PathPtr>> LaserContourOperation::compensated_paths() const {
    const path::PathPtr edge = this->edge();
    if (!edge || !core_.effective_tool_preset() || !project()) {
        return std::nullopt;
    }
    const LaserContourState s = state();
    const double k = tool_centre_distance(s.side.value_or(ContourSide::OnLine),
                                          s.offset.value_or(0.0), tool_radius());
    auto outlines = edge->offset_paths(k, path::OffsetJoin::Round);
    if (!outlines || outlines->empty()) {
        return std::nullopt;
    }
    std::vector<path::PathPtr> out;
    out.reserve(outlines->size());
    for (path::BasePath& p : *outlines) {
        out.push_back(std::make_shared<path::BasePath>(std::move(p)));
    }
    return out;
}

std::vector<ValidationIssue> LaserContourOperation::issues() const {
    std::vector<ValidationIssue> out;
    if (!check_laser_tool(*this, out)) {
        return out;
    }
    check_laser_feed(*this, out);
    const std::string source = display_name();
    const auto critical = [&](std::string message) {
        out.push_back(ValidationIssue::create(Severity::Critical, source, message));
    };
    const LaserContourState s = state();
    if (auto problem = contour_offset_problem(s.offset)) {
        critical(std::move(*problem));
    }
    if (s.tabs && s.tabs->mode != TabMode::Off) {
        for (std::string& problem : tab_problems(*s.tabs)) {
            critical(std::move(problem));
        }
    }
    const tool::SharedTool beam = core_.tool();
    // On the line the beam follows an open path as it is, and the contour
    // restarts every pass where it enters, which only a loop allows: the
    // job refuses it, so the checks do first, as generate offsets it.
    if (const path::PathPtr edge = this->edge();
        edge && !edge->closed() && beam && !contour_offset_problem(s.offset)) {
        const double radius = beam->diameter_at(0.0) * 0.5;
        const auto outlines =
            edge->offset_paths(tool_centre_distance(s.side.value_or(ContourSide::OnLine),
                                                    s.offset.value_or(0.0), radius),
                               path::OffsetJoin::Round);
        // Looks at the offset result and not at the edge, so an open edge whose outlines all come
        // out closed passes. A failed offset adds no issue here.
        if (outlines && std::any_of(outlines->begin(), outlines->end(),
                                    [](const path::BasePath& p) { return !p.closed(); })) {
            out.push_back(
                ValidationIssue::create(Severity::Critical, source,
                                        "Path '" + edge->name().value_or("unnamed") +
                                            "' is open; a laser contour on the line cuts closed "
                                            "paths only")
                    .with_suggestion("Burn an open path, such as a drawing's loose stroke, with a "
                                     "laser engrave along it, or close it in the drawing"));
        }
    }
    // The negated comparison also stops a NaN focal length, so below this point focus is greater
    // than zero.
    if (!beam || beam->tool_class() != tool::ToolClass::Laser || !(beam->cutting_height() > 0.0)) {
        return out;
    }
    const auto depths = contour_pass_depths();
    if (!depths) {
        return out;
    }
    double reach = 0.0;
    for (const double z : *depths) {
        reach = std::max(reach, -z);
    }
    if (!std::isfinite(reach)) {
        reach = 0.0;
    }
    const double focus = beam->cutting_height();
    // A focal length of 50 allows 50 / 1.5 = 33.33, so a plan reaching 35 is reported and one
    // reaching 30 is not.
    if (reach > focus / kFocusReach) {
        critical(fmt::format(
            "Cut plan reaches {:.2f}mm below surface ({} passes × {:.2f}mm step) but the {} lens "
            "focal length of {:.1f}mm only allows {:.2f}mm of safe descent (focal_length / 1.5). "
            "Reduce passes or cut depth, or use a longer-focal lens.",
            reach, settings_.effective_num_passes().value_or(1), settings_.depth_per_pass(),
            beam->name(), focus, focus / kFocusReach));
    }
    return out;
}

CamResult<std::vector<CuttingGroup>> LaserContourOperation::generate() const {
    const path::PathPtr edge = this->edge();
    if (!edge) {
        return std::unexpected(
            CamError::invalid_state("Laser contour operation requires an edge path"));
    }
    if (!project()) {
        return std::unexpected(
            CamError::invalid_state("Operation must be associated with a project"));
    }
    if (!core_.effective_tool_preset()) {
        return std::unexpected(CamError::invalid_state("Operation must have a tool preset"));
    }
    const tool::SharedTool beam = core_.tool();
    if (!beam) {
        return std::unexpected(CamError::invalid_state("Tool preset must have a tool"));
    }
    // Called for its error alone; the power itself is not put into the groups here.
    if (auto power = laser_group_power(this->power()); !power) {
        return std::unexpected(std::move(power.error()));
    }
    const LaserContourState s = state();
    const ContourSide side = s.side.value_or(ContourSide::OnLine);
    const property::CutDirection direction = core_.effective_direction();
    const Tabs tabs = s.tabs.value_or(Tabs{});
    if (auto problem = tab_generation_problem(tabs)) {
        return std::unexpected(CamError::invalid_argument(std::move(*problem)));
    }

    const double spot = beam->diameter_at(0.0);
    const double radius = spot * 0.5;
    auto outlines = edge->offset_paths(tool_centre_distance(side, s.offset.value_or(0.0), radius),
                                       path::OffsetJoin::Round);
    if (!outlines) {
        return std::unexpected(std::move(outlines.error()));
    }
    std::vector<path::BasePath> resolved;
    resolved.reserve(outlines->size());
    for (const path::BasePath& p : *outlines) {
        resolved.push_back(resolvable_path(p, radius));
    }
    // An inward offset can consume a small shape entirely and leave no outline, which is refused
    // here rather than returned as an empty plan.
    if (resolved.empty()) {
        return std::unexpected(CamError::invalid_state(
            "Path offset resulted in empty path - offset may be too large"));
    }
    const auto depths = contour_pass_depths();
    if (!depths) {
        return std::unexpected(depths.error());
    }

    // Conventional gives clockwise outside or on the line and counter-clockwise inside; any other
    // direction gives the opposite. For Inside with Conventional, false != true is true, so the
    // outline runs counter-clockwise.
    const bool want_ccw =
        (side != ContourSide::Inside) != (direction == property::CutDirection::Conventional);
    const std::optional<Point3D> entry = core_.entry_point();
    std::vector<CuttingGroup> groups;
    for (const path::BasePath& outline : resolved) {
        // Turning comes first, as the start position and the tab intervals are taken from the
        // turned path and would not fit one that is reversed afterwards.
        const path::BasePath turned =
            runs_counter_clockwise(outline) == want_ccw ? outline.duplicate() : outline.reversed();
        // Without an entry point the outline begins at its own start; with one, each outline
        // begins at its point closest to it in x and y.
        auto at =
            entry ? turned.closest_position(entry->x, entry->y) : turned.position_at_distance(0.0);
        if (!at) {
            return std::unexpected(std::move(at.error()));
        }
        auto restarted = turned.reordered_from(*at);
        if (!restarted) {
            return std::unexpected(std::move(restarted.error()));
        }
        auto intervals = tab_intervals(*restarted, tabs, spot, TabFace::Whole);
        if (!intervals) {
            return std::unexpected(std::move(intervals.error()));
        }
        const bool tabbed = tabs.mode != TabMode::Off && !intervals->empty();
        // All passes of an outline come before the next outline: two outlines and depths of -1 and
        // -2 give four groups, in the order first at -1, first at -2, second at -1, second at -2.
        for (const double z : *depths) {
            // Over a tab the beam rises to the stock top and is switched off:
            // a beam still burning there would cut the tab through.
            auto cut = tabbed ? tabbed_cut(*restarted, z, 0.0, *intervals, 0U)
                              : path::cut_from_path_at_depth(*restarted, z);
            if (!cut) {
                return std::unexpected(std::move(cut.error()));
            }
            auto group = CuttingGroup::create({std::move(*cut)});
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            groups.push_back(std::move(*group));
        }
    }
    return groups;
}

}  // namespace rid_uri::operation
