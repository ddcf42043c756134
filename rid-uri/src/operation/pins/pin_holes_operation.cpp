/*
 * Cuts the two holes for the pins that locate the stock after its turn, and holds the helpers that
 * the pin check shares. generate() chooses by tool: a laser traces each hole's outline once per
 * pass at z = 0, while a router clears each hole in rings, level by level. Both need the project's
 * pin pair from two_sided_setup(), and both return groups whose order is to be kept. The depth
 * comes from the stock thickness plus the overcut, and a router with too short a cutting height
 * stops earlier, which issues() reports.
 */
#include "rid_uri/operation/pins/pin_holes_operation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/depth_levels.hpp"
#include "rid_uri/operation/laser/laser_family.hpp"
#include "rid_uri/operation/pins/pin_circles.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

using check::Severity;
using check::ValidationIssue;
using property::PropertyDescriptor;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;

constexpr std::string_view kNotTwoSided =
    "The project is not two-sided: set its turn and pin pair first";

[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<PinHolesOperation, OperationKind::PinHoles>();

std::string optional_debug(const std::optional<double>& v) {
    return v ? "Some(" + lib_base::format_short(*v) + ")" : std::string("None");
}
std::string optional_debug(const std::optional<int32_t>& v) {
    return v ? fmt::format("Some({})", *v) : std::string("None");
}

bool is_laser(const tool::SharedTool& t) {
    return t && t->tool_class() == tool::ToolClass::Laser;
}

CamResult<CuttingGroup> ordered_group(std::vector<CuttingPath> cuts) {
    auto group = CuttingGroup::create(std::move(cuts));
    if (group) {
        group->keep_order = true;
    }
    return group;
}

}  // namespace

// A missing project and a project without a pin pair give the same InvalidState error.
// two_sided_issue() relies on that kind to recognise the case, so a change of kind here would
// silence the issue.
CamResult<PinPair> two_sided_setup(const OperationNode& operation) {
    const auto link = operation.project();
    std::optional<PinPair> pins = link ? link->pin_pair() : std::nullopt;
    if (!pins) {
        return std::unexpected(CamError::invalid_state(std::string(kNotTwoSided)));
    }
    return *pins;
}

std::optional<ValidationIssue> two_sided_issue(const OperationNode& operation) {
    const auto setup = two_sided_setup(operation);
    if (setup || setup.error().kind() != CamError::Kind::InvalidState) {
        return std::nullopt;
    }
    return ValidationIssue::create(Severity::Critical, operation.display_name(), kNotTwoSided);
}

// There are three outcomes: an error in the footprint is passed on, an empty footprint succeeds
// with a null pointer, and a filled one becomes a volume from z = 0 down to bottom. Callers must
// therefore check the pointer even after success.
CamResult<std::unique_ptr<lib_voxel::Volume>> pin_disc_volume(
    const lib_voxel::VoxelGrid& grid, CamResult<std::optional<lib_polygon::PolygonSet>> footprint,
    double bottom) {
    if (!footprint) {
        return std::unexpected(footprint.error());
    }
    if (!*footprint) {
        return std::unique_ptr<lib_voxel::Volume>{};
    }
    return std::make_unique<lib_voxel::OutlineVolume>(
        lib_voxel::OutlineVolume::create(grid, (*footprint)->polygons(), 0.0, bottom));
}

// The order counts: PinHolesOperation::extra_property_descriptors() picks the plunge feed as entry
// 0 and the speed as entry 1.
std::vector<PropertyDescriptor> pin_plunge_and_speed_descriptors() {
    return {
        PropertyDescriptor("vFeedRate", "double", "mm/min", std::nullopt,
                           "Plunge feed rate (mm/min)"),
        PropertyDescriptor("rpm", "int", "rpm", std::nullopt, "Spindle speed (RPM)"),
    };
}

CamResult<CuttingLoop> circle_loop(double cx, double cy, double radius, double z) {
    // Written as a negated comparison so that a NaN radius is refused as well as zero and negative
    // ones.
    if (!(radius > 0.0)) {
        return std::unexpected(CamError::invalid_argument("A circle needs a positive radius, got " +
                                                          lib_base::format_short(radius)));
    }
    const Point3D east{cx + radius, cy, z};
    const Point3D west{cx - radius, cy, z};
    const Point3D centre{cx, cy, z};
    // A full circle has the same start and end point, so it is split into two half arcs that meet
    // at east and west.
    return CuttingLoop::create(
        {CutSegment::arc(east, west, centre, false), CutSegment::arc(west, east, centre, false)});
}

// Gives the radii of the tool's centre, from the innermost to the outermost. A 20 mm hole with a 4
// mm tool and a stepover of 0.5 starts at 10 - 2 = 8 and steps by 2, giving 2, 4, 6, 8. The tool
// diameter must be positive and finite, and smaller than the hole; generate_router() checks this
// before it calls.
std::vector<double> pin_hole_rings(double hole_diameter, double tool_diameter, double stepover) {
    const double t = tool_diameter / 2.0;
    // The step is at least a tenth of the tool radius, so a stepover of 0 still moves inwards and
    // the loop ends.
    const double step = std::max(stepover * tool_diameter, t / 10.0);
    std::vector<double> rings{hole_diameter / 2.0 - t};
    // A ring no wider than the tool's radius already reaches the centre, so no further one is
    // needed. The floor of t / 2 keeps the last radius positive: from 3 with a step of 3.2 and t =
    // 2, the next ring is 1 and not -0.2.
    while (rings.back() > t) {
        rings.push_back(std::max(rings.back() - step, t / 2.0));
    }
    // The rings were found from the outside in but are cut from the inside out, so the one that
    // sets the hole's size comes last.
    std::reverse(rings.begin(), rings.end());
    return rings;
}

std::shared_ptr<PinHolesOperation> PinHolesOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<PinHolesOperation>(new PinHolesOperation(id, std::move(name)));
}

std::string PinHolesOperation::fmt() const {
    const PinHolesKeys s = state();
    return fmt::format(
        "PinHolesOperation {{ core: {}, settings: Mutex {{ data: Settings {{ overcut: {}, power: "
        "{}, passes: {} }} }} }}",
        core_.debug_text(), optional_debug(s.overcut), optional_debug(s.power),
        optional_debug(s.passes));
}

SharedNode PinHolesOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

// The depth is negative, measured from the stock's top at z = 0: 18 mm of stock with an overcut of
// 0.5 gives -18.5. Without a project the thickness counts as 0, and an unset overcut adds nothing.
double PinHolesOperation::pin_hole_bottom() const {
    const auto link = project();
    const double thickness = link ? link->stock_thickness() : 0.0;
    return -(thickness + state().overcut.value_or(0.0));
}

// Returns an end only when the tool falls short. With a cutting height of 12 and a bottom of
// -18.5, the holes end at -12. A height of 0 or less counts as no limit. generate_router() clips
// its depth by the same rule, and the two must agree for the warning to match the cut.
std::optional<double> PinHolesOperation::shortened_hole_end() const {
    const tool::SharedTool cutter = core_.tool();
    if (!cutter || is_laser(cutter)) {
        return std::nullopt;
    }
    const double h = cutter->cutting_height();
    const double bottom = pin_hole_bottom();
    if (h > 0.0 && -h > bottom) {
        return -h;
    }
    return std::nullopt;
}

// The discs have the full hole size, whatever the tool. Without a pin pair the value is empty and
// not an error.
CamResult<std::optional<lib_polygon::PolygonSet>> PinHolesOperation::footprint() const {
    const auto setup = two_sided_setup(*this);
    if (!setup) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    return std::optional(pin_circles(setup->pins, setup->hole_diameter / 2.0));
}

CamResult<std::unique_ptr<lib_voxel::Volume>> PinHolesOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    return pin_disc_volume(grid, footprint(), pin_hole_bottom());
}

std::vector<ValidationIssue> PinHolesOperation::issues() const {
    std::vector<ValidationIssue> out = validate_operation_common(*this);
    if (auto issue = two_sided_issue(*this)) {
        out.push_back(std::move(*issue));
    }
    // The holes would stop short of the bottom face, and the turned stock
    // would not sit on the pins.
    if (const auto end = shortened_hole_end()) {
        out.push_back(
            ValidationIssue::create(Severity::Warning, display_name(),
                                    "The tool cuts only " + lib_base::format_short(-*end) +
                                        " mm deep, so the pin holes stop at " +
                                        lib_base::format_short(*end) +
                                        " mm, above their bottom at " +
                                        lib_base::format_short(pin_hole_bottom()) + " mm")
                .with_suggestion("Use a tool long enough to cut through the stock, so that it "
                                 "sits on the pins after the turn"));
    }
    return out;
}

OperationCapabilities PinHolesOperation::capabilities() const {
    return capabilities_of(OperationKind::PinHoles);
}

std::vector<PropertyDescriptor> PinHolesOperation::property_descriptors() const {
    return {PropertyDescriptor("hFeedRate", "double", "mm/min", std::nullopt,
                               "Horizontal cutting feed rate (mm/min)")};
}

std::vector<PropertyDescriptor> PinHolesOperation::extra_property_descriptors() const {
    std::vector<PropertyDescriptor> own = PinHolesSettings::own_descriptors();
    std::vector<PropertyDescriptor> feeds = pin_plunge_and_speed_descriptors();
    // The list is put together by index to set the order of the properties.
    // PinHolesSettings::own_descriptors() must return at least three entries, and their order
    // decides what lands where. An entry added there does not show up until it is listed here.
    return {
        std::move(own[0]),
        std::move(feeds[0]),
        std::move(feeds[1]),
        PropertyDescriptor("depthOfCut", "double", "mm", std::nullopt,
                           "Maximum depth removed per pass (mm)"),
        std::move(own[1]),
        std::move(own[2]),
    };
}

// Unlike the pin check, this puts no default in place of an unset power, so an empty result can
// mean either no laser or no power set.
std::optional<int32_t> PinHolesOperation::laser_power() const {
    if (!is_laser(core_.tool())) {
        return std::nullopt;
    }
    return state().power;
}

CamResult<std::vector<CuttingGroup>> PinHolesOperation::generate() const {
    const tool::SharedTool cutter = core_.tool();
    if (!cutter) {
        return std::unexpected(CamError::invalid_state("Pin holes need a tool"));
    }
    // The tool is handed on by reference, and the local shared pointer keeps it alive during the
    // call.
    return is_laser(cutter) ? generate_laser(*cutter) : generate_router(*cutter);
}

CamResult<std::vector<CuttingGroup>> PinHolesOperation::generate_laser(
    const tool::Tool& laser) const {
    const double beam = laser.diameter_at(0.0) / 2.0;
    const auto setup = two_sided_setup(*this);
    if (!setup) {
        return std::unexpected(setup.error());
    }
    const PinHolesKeys s = state();
    // A negative power would reach the program as a huge S value.
    if (s.power) {
        // Only the check matters here; the checked value is dropped, as the groups built below are
        // not given a power.
        if (auto power = laser_group_power(*s.power); !power) {
            return std::unexpected(power.error());
        }
    }
    // Unset, zero, negative and single passes all mean one trace. The limit is tested before the
    // loop, so an excessive count builds nothing.
    const int32_t passes = s.passes && *s.passes >= 2 ? *s.passes : 1;
    if (passes > kMaxPinHolePasses) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("passes is {}, more than the limit of {} traces of each hole; lower passes",
                        passes, kMaxPinHolePasses)));
    }
    // The path lies half a beam inside the hole's edge, so that the beam's outer side meets it: a
    // 6 mm hole and a 0.2 mm beam give 2.9 mm. A beam as wide as the hole or wider leaves no
    // positive radius, and circle_loop() returns the error.
    const double radius = setup->hole_diameter / 2.0 - beam;
    std::vector<CuttingGroup> groups;
    // Each pass becomes a group of its own that traces both holes, so one hole is not traced again
    // before the other has had its turn.
    for (int32_t pass = 0; pass < passes; ++pass) {
        std::vector<CuttingPath> cuts;
        for (const lib_polygon::Vec2& pin : setup->pins) {
            auto loop = circle_loop(pin.x, pin.y, radius, 0.0);
            if (!loop) {
                return std::unexpected(loop.error());
            }
            cuts.emplace_back(*loop);
        }
        auto group = ordered_group(std::move(cuts));
        if (!group) {
            return std::unexpected(group.error());
        }
        groups.push_back(std::move(*group));
    }
    return groups;
}

// Checks the tool, the pin pair, the fit, the depth of cut and the number of cuts before it builds
// any path. The checks come in a fixed order, as the later sums divide by a step that is positive
// only once the diameter has passed.
CamResult<std::vector<CuttingGroup>> PinHolesOperation::generate_router(
    const tool::Tool& router) const {
    const double h = router.cutting_height();
    const double d = router.diameter_at(h);
    // A diameter of 0 or NaN would give a ring step of 0 and no end of rings.
    if (!(d > 0.0) || !std::isfinite(d)) {
        return std::unexpected(CamError::invalid_state(
            "Pin holes need a tool of positive diameter, got " + lib_base::format_short(d)));
    }
    const double t = d / 2.0;
    const double bottom = pin_hole_bottom();
    // Both values are negative, so the larger is the shallower: a bottom of -18.5 with a height of
    // 12 ends at -12.
    const double end = h > 0.0 ? std::max(bottom, -h) : bottom;
    const auto setup = two_sided_setup(*this);
    if (!setup) {
        return std::unexpected(setup.error());
    }
    const double hole = setup->hole_diameter;
    const double outer = hole / 2.0 - t;
    // A tool exactly as wide as the hole is refused too, since its centre would have no circle to
    // follow.
    if (outer <= 0.0) {
        return std::unexpected(CamError::invalid_state(
            "The tool is too wide to bore a " + lib_base::format_plain(hole) + " mm pin hole"));
    }
    const double stepover = core_.effective_stepover();
    // This must stay the same formula as in pin_hole_rings(), or the bound below no longer holds
    // for the rings built there.
    const double step = std::max(stepover * d, t / 10.0);
    const std::optional<double> per_pass = core_.effective_depth_of_cut();
    if (!per_pass) {
        return std::unexpected(CamError::invalid_state("Depth of cut must be specified"));
    }
    auto levels = depth_levels(0.0, end, *per_pass);
    if (!levels) {
        return std::unexpected(levels.error());
    }
    // At most this many rings: the outer one, the steps down to t, one more.
    const double ring_bound = std::floor((outer - t) / step) + 2.0;
    // The factor 2 stands for the two pins. With outer = 8, t = 2 and a step of 2 the bound is 3 +
    // 2 = 5 rings, one more than the 4 really built, and 10 levels make 100 cuts. Counting in
    // double avoids integer overflow for extreme settings.
    const double cuts = ring_bound * 2.0 * static_cast<double>(levels->size());
    // The negated test also refuses NaN. It has to come before the rings are built, so that a tiny
    // step can't fill memory first.
    if (!(cuts <= kMaxPinHoleRingCuts)) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "The pin holes would need {} ring cuts, more than the limit of {}; raise the "
            "stepover or the depth of cut",
            lib_base::format_plain(cuts), lib_base::format_plain(kMaxPinHoleRingCuts))));
    }
    // The radii depend on neither the level nor the pin, so one list serves them all.
    const std::vector<double> rings = pin_hole_rings(hole, d, stepover);

    std::vector<CuttingGroup> groups;
    groups.reserve(levels->size());
    // Both holes are cut at one level before the next level starts, and each level is a group of
    // its own. Any failed loop or group drops the whole result.
    for (const double z : *levels) {
        std::vector<CuttingPath> level_cuts;
        level_cuts.reserve(rings.size() * 2);
        for (const lib_polygon::Vec2& pin : setup->pins) {
            for (const double r : rings) {
                auto loop = circle_loop(pin.x, pin.y, r, z);
                if (!loop) {
                    return std::unexpected(loop.error());
                }
                level_cuts.emplace_back(*loop);
            }
        }
        auto group = ordered_group(std::move(level_cuts));
        if (!group) {
            return std::unexpected(group.error());
        }
        groups.push_back(std::move(*group));
    }
    return groups;
}

}  // namespace rid_uri::operation
