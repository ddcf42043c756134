#pragma once
// The middle of an island without holes, measured by paths inside it.

#include <optional>

#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

// The centre of the grid cell (side max(extent / 200, d / 4)) with the least
// total inside distance to about 48 sample cells, preferring among those
// within 1 % of the least the one whose farthest sample is nearest. Nothing
// when the island has no vertices or no cell centre inside it.
std::optional<lib_polygon::Vec2> find_island_centre(const lib_polygon::PolygonSet& island,
                                                    double d);

}  // namespace rid_uri::operation::pocket::clearing::hsm
