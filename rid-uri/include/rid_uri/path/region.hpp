#pragma once
// Closed paths of the project turned into regions (outer rings
// counter-clockwise, holes clockwise, arcs exact), and the fitting of one arc
// over a run of arc segments.

#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

// The runs of consecutive segments that each start where the previous one
// ended (XY within 1e-6 mm).
std::vector<path::SegmentList> split_connected_chains(std::span<const path::PathSegment> segments);

// One ring per chain that forms a polygon; all of a path's rings are turned
// together so that an outer path's total area is positive and a hole path's
// negative.
std::vector<lib_polygon::Polygon> path_to_polygons(const path::Path& path, bool outer);

// The path's rings brought to one orientation as a whole: counter-clockwise
// in total, outer rings and holes kept opposite (the rings of an outer path).
std::vector<lib_polygon::Polygon> path_to_oriented_polygons(const path::Path& path);

// The outer path's rings, then each hole path's rings, in one set. Overlaps
// are left to the fill rule of whoever reads the set.
lib_polygon::PolygonSet paths_to_region(const path::Path& outer,
                                        std::span<const path::PathPtr> holes);

// One arc from the run's first start to its last end when a single circle
// fits every joint within 0.005 mm and every segment of the run is an arc
// of that circle (its centre and radius within 0.005 mm of the circle's);
// it turns the way the first segment turns.
std::optional<path::PathSegment> fit_arc_to_points(std::span<const path::PathSegment> run);

}  // namespace rid_uri::path
