#pragma once
// Paths as polygons of the polygon geometry.

#include <optional>
#include <span>

#include "lib_polygon/polygon.hpp"
#include "rid_uri/project/path_segment.hpp"

namespace rid_uri::project {

// The ring of the segments' XY start points, each arc segment giving its
// edge an exact arc (centre and turn). None without segments or when the
// polygon cannot be formed (a single segment).
std::optional<lib_polygon::Polygon> polygon_from_segments(std::span<const PathSegment> segments);

}  // namespace rid_uri::project
