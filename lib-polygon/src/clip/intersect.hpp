#pragma once
// Allocation-free form of the segment/arc crossing for the sweep.

#include "lib_polygon/clip/intersect.hpp"

namespace lib_polygon::clip {

// Writes up to two points into `out` and returns how many.
int segment_arc_crossings_into(const CircularArc& arc, Vec2 p0, Vec2 p1, Vec2 out[2]);

}  // namespace lib_polygon::clip
