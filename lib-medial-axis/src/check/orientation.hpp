#pragma once
// The exact sign of a turn of three double points.

#include "lib_polygon/vec2.hpp"

namespace lib_medial_axis {

// The sign of cross(b - a, c - a): +1 for a left (counter-clockwise) turn,
// -1 for a right turn, 0 when the three points are exactly collinear. Exact
// for finite coordinates whose products neither overflow nor underflow.
int exact_turn(lib_polygon::Vec2 a, lib_polygon::Vec2 b, lib_polygon::Vec2 c);

}  // namespace lib_medial_axis
