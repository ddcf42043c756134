#include "rid_uri/check/project/two_sided_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>

#include <fmt/format.h>

#include "lib_polygon/boolean.hpp"
#include "rid_uri/generation/cross_operation_ordering.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_circles.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/tree_checks.hpp"

namespace rid_uri::check {
namespace {

using operation::PinCheckOperation;
using operation::PinHolesOperation;
using operation::SharedNode;

// The keep-out about a pin: half the hole, then 3 mm, 1 mm and 3 mm more.
constexpr double kPinRing = 3.0;
constexpr double kPinGap = 1.0;
constexpr double kPinMargin = 3.0;
// An overlap of a footprint and the pin zones above this area (mm²) counts.
constexpr double kPinZoneArea = 1e-6;

bool is_pin_holes(const operation::OperationNode& node) {
    return dynamic_cast<const PinHolesOperation*>(&node) != nullptr;
}

bool is_pin_check(const operation::OperationNode& node) {
    return dynamic_cast<const PinCheckOperation*>(&node) != nullptr;
}

bool pins_fit(const project::TwoSided& two_sided, const project::Project& project, double m) {
    const project::Vec3 stock = project.stock();
    const project::Xy zero = project.xy_zero();
    return std::all_of(two_sided.pins.begin(), two_sided.pins.end(), [&](const Point3D& pin) {
        return pin.x - m >= -zero.x && pin.y - m >= -zero.y && pin.x + m <= stock.x - zero.x &&
               pin.y + m <= stock.y - zero.y;
    });
}

// Whether the node's footprint overlaps the zones by more than a speck; a
// failed intersection is its error, since a part of a result could hide an
// overlap.
std::expected<bool, lib_polygon::PolygonError> cuts_into(const operation::OperationNode& node,
                                                         const lib_polygon::PolygonSet& zones) {
    const CamResult<std::optional<lib_polygon::PolygonSet>> footprint = node.footprint();
    if (!footprint || !footprint->has_value()) {
        return false;
    }
    lib_polygon::Clipper clipper;
    clipper.add_paths((*footprint)->polygons(), lib_polygon::PathRole::Subject);
    clipper.add_paths(zones.polygons(), lib_polygon::PathRole::Clip);
    const auto common = lib_polygon::polygon_boolean_checked(
        clipper, lib_polygon::BooleanOp::Intersection, lib_polygon::FillRule::NonZero);
    if (!common) {
        return std::unexpected(common.error());
    }
    double area = 0.0;
    for (const lib_polygon::Polygon& polygon : common->polygons()) {
        area += polygon.signed_area();
    }
    return std::fabs(area) > kPinZoneArea;
}

}  // namespace

std::vector<ValidationIssue> two_sided_issues(const project::Project& project) {
    std::vector<ValidationIssue> out;
    const std::optional<project::TwoSided> two_sided = project.two_sided();
    if (!two_sided) {
        return out;
    }
    const double d = two_sided->hole_diameter;
    const double m = d * 0.5 + kPinRing + kPinGap + kPinMargin;
    if (!pins_fit(*two_sided, project, m)) {
        out.push_back(ValidationIssue::create(Severity::Critical, "Two-sided",
                                              "A pin and its keep-out do not fit inside the stock")
                          .with_suggestion("Move the pins in from the stock edges"));
    }

    std::vector<ValidationIssue> placement =
        operation::two_sided_placement_issues(project.root_group()->children());
    out.insert(out.end(), std::make_move_iterator(placement.begin()),
               std::make_move_iterator(placement.end()));

    const std::vector<SharedNode> ops =
        operation::enabled_leaf_nodes(project.root_group()->children());
    if (std::none_of(ops.begin(), ops.end(),
                     [](const SharedNode& n) { return is_pin_holes(*n); })) {
        out.push_back(ValidationIssue::create(Severity::Warning, "Two-sided",
                                              "No operation cuts the pin holes the stock turns on")
                          .with_suggestion("Add a pin holes operation"));
    }

    double r = m;
    for (const SharedNode& node : ops) {
        if (const auto* check = dynamic_cast<const PinCheckOperation*>(node.get())) {
            const double c = operation::pin_check_clearance_radius(*check, d);
            if (!std::isnan(c)) {
                r = std::max(r, c);
            }
        }
    }
    const std::array<lib_polygon::Vec2, 2> pins{
        lib_polygon::Vec2{two_sided->pins[0].x, two_sided->pins[0].y},
        lib_polygon::Vec2{two_sided->pins[1].x, two_sided->pins[1].y}};
    const lib_polygon::PolygonSet zones = operation::pin_circles(pins, r);
    const double thickness = project.stock_thickness();

    for (const SharedNode& node : ops) {
        const bool bottom = node->core().side() == operation::Side::Bottom;
        if (is_pin_holes(*node)) {
            if (bottom) {
                out.push_back(
                    ValidationIssue::create(Severity::Critical, node->display_name(),
                                            "The pin holes are cut from the front, before the "
                                            "stock is turned")
                        .with_suggestion("Move the pin holes into Top"));
            }
            continue;
        }
        const auto overlap = is_pin_check(*node)
                                 ? std::expected<bool, lib_polygon::PolygonError>(false)
                                 : cuts_into(*node, zones);
        if (!overlap) {
            out.push_back(
                ValidationIssue::create(
                    Severity::Critical, node->display_name(),
                    "Could not check the cuts against the pin zones: " + overlap.error().message)
                    .with_suggestion("Check the pin positions and hole diameter"));
        } else if (*overlap) {
            out.push_back(
                ValidationIssue::create(Severity::Critical, node->display_name(),
                                        fmt::format("Cuts within {} mm of a pin, where the pin "
                                                    "hole and its check marks go",
                                                    format_significant(r, 4)))
                    .with_suggestion("Move the part clear of the pins, or move the pins"));
        }
        if (bottom && generation::cuts_through_stock(*node, thickness)) {
            out.push_back(ValidationIssue::create(Severity::Warning, node->display_name(),
                                                  "Cuts through the stock on the back: a part cut "
                                                  "free before the last turn moves")
                              .with_suggestion("Cut through from the front, which is cut last"));
        }
    }
    return out;
}

}  // namespace rid_uri::check
