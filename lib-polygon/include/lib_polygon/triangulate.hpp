#pragma once
// Triangles of a plane region: a counter-clockwise outer ring minus its holes.

#include <array>
#include <expected>
#include <span>
#include <vector>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

using Triangle = std::array<Vec2, 3>;

// Ear clipping after bridging the holes into the outer ring. Holes of fewer
// than three vertices are ignored, the others are taken in either winding
// (by their vertices; arcs are not read). When clipping stalls, repeated
// points and flat corners are dropped once and clipping resumes; a part of
// the ring still left then (all of a clockwise outer ring, for one) gets no
// triangles, and a hole with no outer edge to its right is left out. Every
// triangle has the outer ring's counter-clockwise winding.
//
// A non-finite vertex is refused as InvalidArgument naming it.
[[nodiscard]] std::expected<std::vector<Triangle>, PolygonError> triangulate(
    std::span<const Vec2> outer, std::span<const Polygon> holes);

}  // namespace lib_polygon
