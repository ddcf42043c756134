#pragma once
// Paths as polygons of the polygon geometry.

#include <optional>
#include <span>

#include "lib_polygon/polygon.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/path/path_segment.hpp"

namespace rid_uri::path {

class Path;

// The ring of the segments' XY start points, each arc segment giving its
// edge an exact arc (centre and turn). None without segments or when the
// polygon cannot be formed (a single segment).
std::optional<lib_polygon::Polygon> polygon_from_segments(std::span<const PathSegment> segments);

// The polygon of one path's segments, as polygon_from_segments makes it.
std::optional<lib_polygon::Polygon> path_polygon(const Path& path);

// One polygon edge as a segment with Z 0: a line without an active arc; an
// arc too small or too flat to matter also becomes a line. InvalidState when
// the arc's two radii disagree (arcs are never silently turned into lines).
[[nodiscard]] CamResult<PathSegment> path_segment_from_edge(lib_polygon::Vec2 start,
                                                            lib_polygon::Vec2 end,
                                                            const lib_polygon::EdgeArc& arc);

}  // namespace rid_uri::path
