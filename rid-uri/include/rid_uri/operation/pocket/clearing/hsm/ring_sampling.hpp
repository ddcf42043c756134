#pragma once
// The region opening and the point rings the spiral clearing works with.

#include <span>
#include <vector>

#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

// The region opened by a quarter of the stepover (features narrower than half
// the stepover removed), with every removed neck that joins two or more parts
// of the opened region put back at its full shape.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> open_region_keeping_bridges(
    const lib_polygon::PolygonSet& region, double stepover,
    const lib_polygon::OffsetOptions& options);

// The polygon's ring with arc edges flattened to a sagitta of 0.005 mm; the
// first vertex is not repeated.
std::vector<lib_polygon::Vec2> polygon_ring_points(const lib_polygon::Polygon& polygon);

// Points evenly spaced along the polyline (a ring when `closed`), at most
// `spacing` apart, starting at its first point; an open result ends at the
// input's last point. A length of at most 1e-6 gives the first point alone.
std::vector<lib_polygon::Vec2> resample_polyline(std::span<const lib_polygon::Vec2> points,
                                                 bool closed, double spacing);

}  // namespace rid_uri::operation::pocket::clearing::hsm
