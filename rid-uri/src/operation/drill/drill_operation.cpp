/*
 * Turns one edge path into a pecked drill hole and checks that the hole can be made. drill_point
 * picks the XY position, tip_allowance and peck_step settle how far down to go and in what steps,
 * and generate strings the resulting vertices into a single cutting line in a single group. issues
 * applies many of the same tests through the same helpers, so a problem can be listed without
 * generating. The two must stay in step: a rule changed in one usually has to change in the other.
 * Depths are negative below the stock surface, and a missing start depth counts as 0.
 */
#include "rid_uri/operation/drill/drill_operation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_excellon/excellon.hpp"
#include "lib_polygon/polygon.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/path/copper_roles.hpp"
#include "rid_uri/path/region.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

using check::Severity;
using check::ValidationIssue;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;

// The flag exists only to run the lambda during static initialisation, which registers the display
// name for this type.
[[maybe_unused]] const bool kTypeNameRegistered = [] {
    register_operation_type_name(typeid(DrillOperation),
                                 [](const OperationNode&) -> std::optional<std::string_view> {
                                     return to_string(OperationKind::Drill);
                                 });
    return true;
}();

// Magnitudes above this are halved before a midpoint is taken.
constexpr double kHalfMax = 8.988465674311579e307;

CamError failure(std::string message) {
    return CamError::invalid_state(std::move(message));
}

std::string three(double v) {
    return lib_base::format_fixed_half_up(v, 3);
}

double midpoint(double a, double b) {
    // Two values within the limit have a finite sum, so the plain average is used for them; beyond
    // it the sum could overflow to infinity.
    if (std::fabs(a) > kHalfMax || std::fabs(b) > kHalfMax) {
        return a / 2.0 + b / 2.0;
    }
    return (a + b) / 2.0;
}

std::string depth_problem(double depth, const tool::Tool& cutter) {
    return "Drill depth " + three(depth) + "mm exceeds tool '" + cutter.name() +
           "' cutting height " + three(cutter.cutting_height()) + "mm";
}

// Slots named in one issue; the rest are counted.
constexpr std::size_t kNamedSlots = 3;

// A slot a drill file routes: an open run the drill would make one round
// hole at the start of, leaving the rest of the slot uncut.
bool is_routed_slot(const path::Path& p) {
    // Both conditions matter: a closed path with the slot role is drilled at its centroid, and an
    // open path without that role is drilled at its first point.
    return !p.closed() && path::path_tag(p, path::kRoleKey) == lib_excellon::kSlotRole;
}

std::string slot_label(const path::Path& p) {
    return "'" + p.name().value_or("unnamed") + "' (" + three(p.length()) + " mm long)";
}

constexpr char kSlotAdvice[] =
    "a drill makes one round hole at the start of a slot, not the slot. Cut slots with an "
    "engrave operation along them and an end mill of the slot's width, and leave them out of "
    "the drill (exclude the tag role = slot)";

std::string slot_problem(const path::Path& slot) {
    return "Edge " + slot_label(slot) + " is a slot: " + kSlotAdvice;
}

// One issue for all the slots a selector picks, however many a board has.
std::string slots_problem(const std::vector<path::PathPtr>& slots) {
    std::string named;
    // Only the first few slots are spelled out, while the message still gives the full count: five
    // slots read as "5 paths", three labels and an ellipsis.
    for (std::size_t i = 0; i < slots.size() && i < kNamedSlots; ++i) {
        named += (i == 0 ? "" : ", ") + slot_label(*slots[i]);
    }
    if (slots.size() > kNamedSlots) {
        named += ", …";
    }
    return std::to_string(slots.size()) + (slots.size() == 1 ? " path" : " paths") +
           " the selector picks " + (slots.size() == 1 ? "is a slot" : "are slots") + " (" + named +
           "): " + kSlotAdvice;
}

}  // namespace

// Gives the XY position of the hole, or nothing when there is no edge or it has no segments. An
// open path yields its first point and a closed one its area centroid, which can lie outside a
// concave outline; drill_point_inside tests for that.
std::optional<lib_polygon::Vec2> drill_point(const Operation& op) {
    const path::PathPtr edge = op.edge();
    if (!edge) {
        return std::nullopt;
    }
    const path::SharedSegments segments = edge->segments();
    if (segments->empty()) {
        return std::nullopt;
    }
    if (!edge->closed()) {
        return lib_polygon::Vec2{segments->front().start.x, segments->front().start.y};
    }
    const std::size_t n = segments->size();
    // Shoelace sums: area collects twice the signed area, and sx and sy the matching centroid
    // moments. The bounding box is gathered in the same pass for the degenerate case below.
    double area = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double min_x = segments->front().start.x;
    double max_x = min_x;
    double min_y = segments->front().start.y;
    double max_y = min_y;
    for (std::size_t i = 0; i < n; ++i) {
        const Point3D& p = (*segments)[i].start;
        // The modulo joins the last segment back to the first. Only start points are read, so the
        // outline is treated as the polygon through them.
        const Point3D& q = (*segments)[(i + 1) % n].start;
        const double cross = p.x * q.y - p.y * q.x;
        area += cross;
        sx += (p.x + q.x) * cross;
        sy += (p.y + q.y) * cross;
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    // An outline with almost no area, such as a line traced out and back, would divide by nearly
    // zero. The centre of the bounding box stands in: points (0,0) and (4,0) give (2,0).
    if (std::fabs(area) < 1e-12) {
        return lib_polygon::Vec2{midpoint(min_x, max_x), midpoint(min_y, max_y)};
    }
    // The usual divisor is six times the area, and area already holds twice that, hence 3. A
    // square from (0,0) to (2,2) has area 8 and sx 24, so x is 24 / 24 = 1. The sign cancels, so
    // winding direction does not matter.
    return lib_polygon::Vec2{sx / (3.0 * area), sy / (3.0 * area)};
}

bool drill_point_inside(const Operation& op) {
    const path::PathPtr edge = op.edge();
    // A missing or open edge encloses nothing, so the test passes. Callers that need an edge must
    // check for it separately, as issues and generate do.
    if (!edge || !edge->closed()) {
        return true;
    }
    const std::optional<lib_polygon::Vec2> point = drill_point(op);
    if (!point) {
        return false;
    }
    const lib_polygon::PolygonSet region = path::paths_to_region(*edge, {});
    if (region.polygons().empty()) {
        return false;
    }
    // A point on the boundary is accepted, because only Outside fails.
    return region.locate_point(point->x, point->y, lib_polygon::FillRule::NonZero) !=
           lib_polygon::PointLocation::Outside;
}

std::shared_ptr<DrillOperation> DrillOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<DrillOperation>(new DrillOperation(id, std::move(name)));
}

std::string DrillOperation::fmt() const {
    const std::optional<double> peck = settings_.peck_depth();
    return fmt::format(
        "DrillOperation {{ core: {}, peck_depth: {} }}", core_.debug_text(),
        peck ? fmt::format("Some({})", lib_base::format_short(*peck)) : std::string("None"));
}

SharedNode DrillOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

// Extra depth that lets the full diameter of a twist drill, and not just its cone, pass through
// the bottom of the stock. It is zero for other tools, for blind holes and when the operation has
// no project to give the stock thickness.
double DrillOperation::tip_allowance(const tool::Tool& cutter, double end) const {
    const auto* drill = cutter.as<tool::TwistDrill>();
    const auto link = project();
    if (!drill || !link) {
        return 0.0;
    }
    // Through holes are those ending at or below the underside, with 1e-6 of slack for rounding.
    // Writing the test negated makes a NaN end count as blind.
    if (!(end <= 1e-6 - link->stock_thickness())) {
        return 0.0;
    }
    const double diameter = drill->diameter_at(drill->cutting_height());
    // Cone height is the radius over the tangent of half the point angle; dividing by 360 converts
    // to radians and halves in one step. A 3 mm drill with a 118 degree point gives 1.5 /
    // tan(59°), about 0.9 mm.
    return (diameter / 2.0) / std::tan(drill->point_angle() * std::numbers::pi / 360.0);
}

// Chooses the peck depth: the stored setting if positive, then a rule for V-bits, then the tool
// diameter. The result is not guaranteed to be positive, so generate checks it before dividing by
// it.
double DrillOperation::peck_step(const tool::Tool& cutter, double depth) const {
    if (const std::optional<double> peck = settings_.peck_depth(); peck && *peck > 0.0) {
        return *peck;
    }
    if (const auto* vbit = cutter.as<tool::VBit>()) {
        // The squared cosine of the half angle shrinks the step for blunter bits: 90 degrees with
        // a 10 mm cutting height gives 0.3 * 10 * 0.5 = 1.5 mm.
        const double c = std::cos(vbit->v_angle() * std::numbers::pi / 360.0);
        return 0.3 * vbit->cutting_height() * c * c;
    }
    const double width = cutter.diameter_at(cutter.cutting_height());
    // Capped at the hole depth, so a 6 mm tool in a 4 mm hole goes down in one peck.
    return std::isnan(depth) ? width : std::min(width, depth);
}

// The area the hole covers seen from above. Missing inputs, a hole with no depth or a tool with no
// width give an empty optional inside a successful result, not an error.
CamResult<std::optional<lib_polygon::PolygonSet>> DrillOperation::footprint() const {
    if (has_selector()) {
        return operation_region(*this);
    }
    const std::optional<lib_polygon::Vec2> point = drill_point(*this);
    const tool::SharedTool cutter = core_.tool();
    const std::optional<double> end = end_depth();
    if (!point || !cutter || !end) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    // Measured to the programmed end depth, without the tip allowance that generate adds. The
    // diameter is then taken at this depth, which matters for tapered tools.
    const double depth = std::max(core_.start_depth().value_or(0.0) - *end, 0.0);
    if (!(depth > 0.0)) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    const double radius = cutter->diameter_at(depth) / 2.0;
    if (!(radius > 0.0)) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    auto ring = lib_polygon::Polygon::circle(point->x, point->y, radius);
    if (!ring) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    return std::optional<lib_polygon::PolygonSet>(lib_polygon::PolygonSet({std::move(*ring)}));
}

CamResult<std::unique_ptr<lib_voxel::Volume>> DrillOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    return straight_cut_volume(*this, grid);
}

std::vector<ValidationIssue> DrillOperation::issues() const {
    std::vector<ValidationIssue> found = validate_operation_common(*this);
    const std::string source = display_name();
    auto add = [&](std::string message) {
        found.push_back(ValidationIssue::create(Severity::Critical, source, std::move(message)));
    };
    if (const std::optional<double> peck = settings_.peck_depth(); peck && *peck <= 0.0) {
        add("Peck depth must be greater than 0");
    }
    // With a selector, the matched paths are examined for slots only and share one message.
    // Without one, the edge is tested in a chain that reports at most one problem, from the most
    // basic to the most specific.
    if (has_selector()) {
        std::vector<path::PathPtr> slots = selector_matched_paths(*this);
        std::erase_if(slots, [](const path::PathPtr& p) { return !is_routed_slot(*p); });
        if (!slots.empty()) {
            add(slots_problem(slots));
        }
    } else {
        if (!edge()) {
            add("Drill operation requires an edge path");
        } else if (is_routed_slot(*edge())) {
            add(slot_problem(*edge()));
        } else if (!drill_point_inside(*this)) {
            // A closed edge without segments has no drill point yet still reaches this branch,
            // hence the "unknown" text.
            const std::optional<lib_polygon::Vec2> point = drill_point(*this);
            add("Drill point (" +
                (point ? three(point->x) + ", " + three(point->y) : std::string("unknown")) +
                ") falls outside the edge polygon (concave or compound shape) \u2014 drill would "
                "punch through air. Split into convex sub-shapes.");
        }
    }
    const tool::SharedTool cutter = core_.tool();
    const std::optional<double> end = end_depth();
    if (cutter && end) {
        // Tip allowance counts toward the reach of the tool: an end of -10 with 0.9 of tip needs
        // 10.9 mm of cutting height. The comparison below leaves 1e-9 for rounding, the same
        // margin as in generate.
        const double depth =
            core_.start_depth().value_or(0.0) - (*end - tip_allowance(*cutter, *end));
        if (depth > cutter->cutting_height() + 1e-9) {
            add(depth_problem(depth, *cutter));
        }
    }
    return found;
}

std::vector<property::PropertyDescriptor> DrillOperation::property_descriptors() const {
    std::vector<property::PropertyDescriptor> out;
    out.emplace_back("endDepth", "double", "mm", std::nullopt, "Bottom of the hole, negative (mm)");
    out.emplace_back("hFeedRate", "double", "mm/min", std::nullopt,
                     "Horizontal feed rate (mm/min)");
    out.emplace_back("vFeedRate", "double", "mm/min", std::nullopt, "Plunge feed rate (mm/min)");
    out.emplace_back("rpm", "int", "rpm", std::nullopt, "Spindle speed (RPM)");
    return out;
}

std::vector<property::PropertyDescriptor> DrillOperation::extra_property_descriptors() const {
    std::vector<property::PropertyDescriptor> out;
    out.emplace_back("startDepth", "double", "mm", property::PropertyValue::of_double(0.0),
                     "Top of the hole (mm)");
    // The start depth comes first, followed by the descriptors the drill settings declare for
    // themselves.
    for (property::PropertyDescriptor& d : DrillSettings::own_descriptors()) {
        out.push_back(std::move(d));
    }
    return out;
}

// Builds the toolpath after a series of checks, returning the first failure as an invalid-state
// error. The order counts: the drill point is confirmed first because later messages and the
// vertices dereference it, and the tool and end depth are confirmed before the depth arithmetic
// uses them.
CamResult<std::vector<CuttingGroup>> DrillOperation::generate() const {
    const std::optional<lib_polygon::Vec2> point = drill_point(*this);
    if (!point) {
        return std::unexpected(failure("Drill operation has no edge to derive a drill point from"));
    }
    if (const path::PathPtr slot = edge(); slot && is_routed_slot(*slot)) {
        return std::unexpected(failure(slot_problem(*slot)));
    }
    if (!drill_point_inside(*this)) {
        return std::unexpected(failure(
            "Drill point (centroid " + three(point->x) + ", " + three(point->y) +
            ") falls outside the edge polygon \u2014 typical of L/U/crescent shapes. Split the "
            "edge into convex sub-shapes or set an explicit drill location."));
    }
    const tool::SharedTool cutter = core_.tool();
    if (!cutter) {
        return std::unexpected(failure("Drill operation requires a tool"));
    }
    const std::optional<double> end = end_depth();
    if (!end) {
        return std::unexpected(failure("End depth must be specified"));
    }
    // Lower than the programmed end by the tip allowance, so all the following checks and the
    // pecks use the real bottom of the travel.
    const double bottom = *end - tip_allowance(*cutter, *end);
    const double start = core_.start_depth().value_or(0.0);
    const double depth = start - bottom;
    // A depth that is not a finite number would never reach the bottom.
    if (!(depth > 0.0) || !std::isfinite(depth)) {
        return std::unexpected(failure("End depth must be below start depth"));
    }
    if (depth > cutter->cutting_height() + 1e-9) {
        return std::unexpected(failure(depth_problem(depth, *cutter)));
    }
    const double step = peck_step(*cutter, depth);
    // A zero step would leave z unchanged and the loop below would never end. The negated
    // comparison rejects NaN as well.
    if (!(step > 0.0) || !std::isfinite(step)) {
        return std::unexpected(
            failure("The drill's peck step is " + lib_base::format_short(step) +
                    " mm, not a positive finite number: set a peck depth greater than 0"));
    }
    // Bounds the loop and the vertex list before they are built. A tiny step can push the quotient
    // to infinity, which also exceeds the limit and is printed as "inf".
    const double pecks = std::ceil(depth / step);
    if (pecks > static_cast<double>(kMaxDrillPecks)) {
        return std::unexpected(failure(fmt::format(
            "The drill would need {} pecks, more than the limit of {}; raise the peck depth",
            std::isfinite(pecks) ? fmt::format("{:.0f}", pecks) : std::string("inf"),
            kMaxDrillPecks)));
    }
    // Each peck plunges deeper and all but the last return to the start depth. From 0 to -5 in
    // steps of 2 the Z values are 0, -2, 0, -4, 0, -5.
    std::vector<Point3D> vertices{{point->x, point->y, start}};
    double z = start;
    while (z > bottom) {
        // Clamps the last peck to the bottom exactly, which is also what ends the loop.
        z = std::max(z - step, bottom);
        vertices.push_back({point->x, point->y, z});
        if (z > bottom) {
            vertices.push_back({point->x, point->y, start});
        }
    }
    auto segments = CuttingLine::from_vertices(vertices, std::nullopt, std::nullopt);
    if (!segments) {
        return std::unexpected(std::move(segments.error()));
    }
    auto line = CuttingLine::create(std::move(*segments));
    if (!line) {
        return std::unexpected(std::move(line.error()));
    }
    auto group = CuttingGroup::create({std::move(*line)});
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    std::vector<CuttingGroup> groups;
    groups.push_back(std::move(*group));
    return groups;
}

}  // namespace rid_uri::operation
