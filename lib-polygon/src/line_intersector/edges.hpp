#pragma once
// The per-polygon steps of the line intersector, shared with line clipping.

#include <cstddef>
#include <vector>

#include "lib_polygon/line_intersector.hpp"
#include "lib_polygon/polygon.hpp"

namespace lib_polygon::line_intersector {

// Appends the crossings of p0 → p1 with one polygon's edges, sorted by t
// with near duplicates (closer than 1e-9 in t) merged.
void polygon_crossings(const Polygon& polygon, Vec2 p0, Vec2 p1, std::vector<SegmentCrossing>& out);

// Sorts crossings[from..] stably by t (total order) and keeps a crossing
// only when it is the first or lies at least 1e-9 after the last kept one.
void sort_and_merge(std::vector<SegmentCrossing>& crossings, std::size_t from);

}  // namespace lib_polygon::line_intersector
