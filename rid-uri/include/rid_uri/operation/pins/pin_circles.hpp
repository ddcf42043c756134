#pragma once
// The round areas about the two alignment pins of a two-sided job, as exact
// arcs: the pin holes themselves, and the wider zone a pin check marks.

#include <array>
#include <optional>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"

namespace rid_uri::operation {

class Operation;

// The counter-clockwise circle of radius r about the pin: vertices
// (x + r, y) and (x − r, y), both edges arcs about the pin. None when the
// polygon cannot be built.
std::optional<lib_polygon::Polygon> pin_circle(lib_polygon::Vec2 pin, double radius);

// The circles of both pins, in pin order; a pin whose circle cannot be built
// is left out.
lib_polygon::PolygonSet pin_circles(const std::array<lib_polygon::Vec2, 2>& pins, double radius);

// The radius a pin check occupies about a pin hole of diameter d: its ring
// and ticks reach d / 2 + 7 mm, widened by half the laser's cutting width
// (its diameter at height 0); without a laser tool d / 2 + 4 mm.
double pin_check_clearance_radius(const Operation& operation, double hole_diameter);

}  // namespace rid_uri::operation
