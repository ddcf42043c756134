/*
 * Marks a ring and four ticks around each of the two pin holes, then stops the program so that the
 * operator can look at them. plan() lets only a laser through, takes the marks from plan_operation
 * and appends the stop as the last group. generate() builds the geometry from the project's pin
 * pair and fails when the project has none. footprint() and volume() describe the marked area as
 * plain discs, and stay empty where no marks would be planned for lack of a laser or a pin pair.
 */
#include "rid_uri/operation/pins/pin_check_operation.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/unicode.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/laser/laser_family.hpp"
#include "rid_uri/operation/pins/pin_circles.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/plan_step.hpp"

namespace rid_uri::operation {
namespace {

using check::Severity;
using check::ValidationIssue;
using property::PropertyDescriptor;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingPath;

// The ring 3 mm outside the hole; ticks from 4 to 7 mm outside it.
constexpr double kRingGap = 3.0;
constexpr double kTickStart = 4.0;
constexpr double kTickEnd = 7.0;
// How deep a router marks when the operation has no end depth.
constexpr double kRouterMarkDepth = -0.2;

[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<PinCheckOperation, OperationKind::PinCheck>();

// East, north, west, south.
constexpr std::array<lib_polygon::Vec2, 4> kTickDirections = {
    {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}}};

}  // namespace

std::shared_ptr<PinCheckOperation> PinCheckOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<PinCheckOperation>(new PinCheckOperation(id, std::move(name)));
}

std::string PinCheckOperation::fmt() const {
    const PinCheckKeys s = state();
    return fmt::format(
        "PinCheckOperation {{ core: {}, settings: Mutex {{ data: Settings {{ power: {}, message: "
        "{} }} }} }}",
        core_.debug_text(), s.power ? fmt::format("Some({})", *s.power) : std::string("None"),
        s.message ? "Some(" + debug_quoted(*s.message) + ")" : std::string("None"));
}

SharedNode PinCheckOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

bool PinCheckOperation::has_laser() const {
    const tool::SharedTool t = core_.tool();
    return t && t->tool_class() == tool::ToolClass::Laser;
}

// A message of only white space gives way to the default, so the operator gets a text to read. Any
// other message is returned untrimmed, with its outer spaces.
std::string PinCheckOperation::stop_message() const {
    std::optional<std::string> message = state().message;
    if (message && !lib_base::unicode::trim_white_space(*message).empty()) {
        return std::move(*message);
    }
    return std::string(kPinCheckDefaultMessage);
}

// With a router tool, or with no tool, the result is an empty list and not an error, and issues()
// tells the user why. The stop has to be added last, since the marks must be there before the
// operator is asked to check them.
CamResult<std::vector<CuttingGroup>> PinCheckOperation::plan() const {
    if (!has_laser()) {
        return std::vector<CuttingGroup>{};
    }
    auto groups = plan_operation(*this);
    if (!groups) {
        return groups;
    }
    // Built directly: CuttingGroup::create refuses a group without cuts.
    CuttingGroup stop;
    stop.comment = core_.name();
    stop.pause_message = stop_message();
    stop.operation_id = id();
    groups->push_back(std::move(stop));
    return groups;
}

// Builds one group of ten paths: a ring and four ticks for each of two pins. It handles a router
// tool too, although plan() returns early for one. The first loop or line that can't be built ends
// the whole call with its error, so no partial set of marks comes back.
CamResult<std::vector<CuttingGroup>> PinCheckOperation::generate() const {
    const auto setup = two_sided_setup(*this);
    if (!setup) {
        return std::unexpected(setup.error());
    }
    const bool laser = has_laser();
    // A negative power would reach the program as a huge S value.
    if (const auto power = state().power; laser && power) {
        if (auto checked = laser_group_power(*power); !checked) {
            return std::unexpected(checked.error());
        }
    }
    // A laser marks at the surface, z = 0, whatever end depth is set. A router goes to its end
    // depth, or to -0.2 mm without one.
    const double z = laser ? 0.0 : core_.end_depth().value_or(kRouterMarkDepth);
    const double half = setup->hole_diameter / 2.0;
    std::vector<CuttingPath> cuts;
    for (const lib_polygon::Vec2& pin : setup->pins) {
        // For a 6 mm hole, half is 3, so the ring has a radius of 6 mm and the ticks run from 7 to
        // 10 mm from the pin's centre.
        auto ring = circle_loop(pin.x, pin.y, half + kRingGap, z);
        if (!ring) {
            return std::unexpected(ring.error());
        }
        cuts.emplace_back(*ring);
        for (const lib_polygon::Vec2& dir : kTickDirections) {
            const Point3D from{pin.x + dir.x * (half + kTickStart),
                               pin.y + dir.y * (half + kTickStart), z};
            const Point3D to{pin.x + dir.x * (half + kTickEnd), pin.y + dir.y * (half + kTickEnd),
                             z};
            auto tick = CuttingLine::create({CutSegment::line(from, to)});
            if (!tick) {
                return std::unexpected(tick.error());
            }
            cuts.emplace_back(*tick);
        }
    }
    auto group = CuttingGroup::create(std::move(cuts));
    if (!group) {
        return std::unexpected(group.error());
    }
    // Asks for the paths in the order they were built: the ring and ticks of one pin, then those
    // of the other.
    group->keep_order = true;
    return std::vector<CuttingGroup>{std::move(*group)};
}

// Without a laser or a pin pair this succeeds with an empty value, which volume() turns into a
// null volume. The missing pair is reported by issues() instead.
CamResult<std::optional<lib_polygon::PolygonSet>> PinCheckOperation::footprint() const {
    if (!has_laser()) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    const auto setup = two_sided_setup(*this);
    if (!setup) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    return std::optional(
        pin_circles(setup->pins, pin_check_clearance_radius(*this, setup->hole_diameter)));
}

CamResult<std::unique_ptr<lib_voxel::Volume>> PinCheckOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    // One voxel deep, so that the marks register in the stock model.
    const double resolution = grid.resolution();
    // The disc reaches from z = 0 down by one voxel, for example to -0.5 at a resolution of 0.5. A
    // NaN resolution gives a bottom of 0, so that NaN does not reach the volume.
    return pin_disc_volume(grid, footprint(), std::isnan(resolution) ? 0.0 : -resolution);
}

std::vector<ValidationIssue> PinCheckOperation::issues() const {
    std::vector<ValidationIssue> out = validate_operation_common(*this);
    if (auto issue = two_sided_issue(*this)) {
        out.push_back(std::move(*issue));
    }
    if (!has_laser()) {
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, display_name(),
                "A pin check marks only with a laser: with a router tool it plans nothing")
                .with_suggestion("Delete it, or give it a laser tool"));
    }
    return out;
}

OperationCapabilities PinCheckOperation::capabilities() const {
    return capabilities_of(OperationKind::PinCheck);
}

std::vector<PropertyDescriptor> PinCheckOperation::property_descriptors() const {
    return {PropertyDescriptor("hFeedRate", "double", "mm/min", std::nullopt,
                               "Horizontal feed rate of the marks (mm/min)")};
}

std::vector<PropertyDescriptor> PinCheckOperation::extra_property_descriptors() const {
    std::vector<PropertyDescriptor> out = PinCheckSettings::own_descriptors();
    // The default shown is the constant that generate() falls back to, so the two can't drift
    // apart.
    out.push_back(PropertyDescriptor("endDepth", "double", "mm",
                                     property::PropertyValue::of_double(kRouterMarkDepth),
                                     "How deep a router marks the rings, negative (mm)"));
    // The returned vector lives until the loop ends, which is why its elements can be moved out.
    for (PropertyDescriptor& d : pin_plunge_and_speed_descriptors()) {
        out.push_back(std::move(d));
    }
    return out;
}

// An unset power becomes the default here. generate() checks only a power that was set, so the
// default has to be a valid one in its own right.
std::optional<int32_t> PinCheckOperation::laser_power() const {
    if (!has_laser()) {
        return std::nullopt;
    }
    return state().power.value_or(kPinCheckDefaultPower);
}

}  // namespace rid_uri::operation
