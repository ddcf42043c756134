/*
 * Builds full circles around the two pins as polygons, and works out the radius of the disc that a
 * pin check's marks take up.
 */
#include "rid_uri/operation/pins/pin_circles.hpp"

#include <vector>

#include "rid_uri/operation/operation.hpp"

namespace rid_uri::operation {
namespace {

// The pin check's ring lies 3 mm outside the hole; its ticks start 1 mm
// further out and run 3 mm long.
constexpr double kRingGap = 3.0;
// These gaps repeat the pin check's own numbers: 3 + 1 is its tick start of 4 mm, and 3 more its
// tick end of 7 mm. Change both together.
constexpr double kTickGap = 1.0;
constexpr double kTickLength = 3.0;

}  // namespace

std::optional<lib_polygon::Polygon> pin_circle(lib_polygon::Vec2 pin, double radius) {
    const lib_polygon::EdgeArc arc = lib_polygon::EdgeArc::active(pin, false);
    auto circle = lib_polygon::Polygon::with_arcs(
        {{pin.x + radius, pin.y}, {pin.x - radius, pin.y}}, {arc, arc});
    if (!circle) {
        return std::nullopt;
    }
    return std::move(*circle);
}

lib_polygon::PolygonSet pin_circles(const std::array<lib_polygon::Vec2, 2>& pins, double radius) {
    std::vector<lib_polygon::Polygon> circles;
    for (const lib_polygon::Vec2& pin : pins) {
        // A circle that can't be built is dropped, so the set may hold fewer than two.
        if (auto circle = pin_circle(pin, radius)) {
            circles.push_back(std::move(*circle));
        }
    }
    return lib_polygon::PolygonSet(std::move(circles));
}

// For a 6 mm hole the marks start at 3 + 3 + 1 = 7 mm. A laser with a 0.2 mm beam adds the tick
// length and half the beam: 10.1 mm.
double pin_check_clearance_radius(const Operation& operation, double hole_diameter) {
    const double marks = hole_diameter / 2.0 + kRingGap + kTickGap;
    const tool::SharedTool laser = operation.core().tool();
    if (!laser || laser->tool_class() != tool::ToolClass::Laser) {
        return marks;
    }
    return marks + kTickLength + laser->diameter_at(0.0) / 2.0;
}

}  // namespace rid_uri::operation
