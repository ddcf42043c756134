#pragma once
// Queries over a part's path map: bounds, lists and filters. Every list
// follows the map's id order. Each query works on the snapshot it is given.

#include <optional>
#include <vector>

#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/part/part.hpp"

namespace rid_uri::part {

// The box of every segment (ends, and the extent of every valid arc); all
// zeros when no path has a segment.
BoundingBox part_bounds(const PathMap& paths);

// The box of one path's segments; none without segments.
std::optional<BoundingBox> path_bounds(const path::Path& path);

std::vector<path::PathPtr> path_list(const PathMap& paths);

// Paths whose attributes hold every pair of the query, byte for byte.
std::vector<path::PathPtr> paths_with_attribute(const PathMap& paths,
                                                const path::AttributeMap& query);

// Paths whose own box touches or overlaps the box.
std::vector<path::PathPtr> paths_in_bounds(const PathMap& paths, const BoundingBox& box);

// Whether 16 evenly spaced points of the path all lie inside the region or
// on its boundary (even-odd rule); a path without segments is not inside.
bool path_inside_region(const path::Path& path, const lib_polygon::PolygonSet& region);

// The other paths lying inside a closed path; empty for an open one.
std::vector<path::PathPtr> paths_inside(const PathMap& paths, const path::Path& container);

// The other closed paths whose region holds the path.
std::vector<path::PathPtr> paths_containing(const PathMap& paths, const path::Path& path);

}  // namespace rid_uri::part
