#pragma once
// A region handed to the medial axis, and the medial edges that come back
// joined into branches with their radii.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "lib_medial_axis/input.hpp"
#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/vcarve/medial_cache.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::operation::vcarve::medial {

// One outer polygon and the holes it owns; both point into the caller's list.
struct PolygonGroup {
    const lib_polygon::Polygon* outer = nullptr;
    std::vector<const lib_polygon::Polygon*> holes;
};

// One group per outer polygon (positive area), in input order. Each hole
// (negative area) goes to the smallest outer that is larger than it and whose
// bounding box holds the hole's centroid (the earlier on equal areas); a hole
// without such an outer, or without a centroid, is dropped.
std::vector<PolygonGroup> group_outers_with_holes(std::span<const lib_polygon::Polygon> polygons);

// The centroid of the ring through the polygon's vertices (arc edges counted
// as chords). "centroid is undefined for a degenerate polygon with zero area"
// below 1e-9 mm² of signed area.
[[nodiscard]] std::expected<lib_polygon::Vec2, std::string> polygon_centroid(
    const lib_polygon::Polygon& polygon);

// Closed paths of the holes named "vcarve-wall-hole-<i>", i counting every
// input hole from 0; a hole that makes no path is skipped.
[[nodiscard]] CamResult<std::vector<path::PathPtr>> wall_paths_of_holes(
    std::span<const lib_polygon::Polygon* const> holes);

// The medial axis of the region inside `boundary` less the holes, as
// branches. A boundary that makes no polygon gives no branches.
[[nodiscard]] CamResult<std::vector<MedialPath>> medial_axis_of_region(
    bool parallel, const path::Path& boundary, std::span<const path::PathPtr> holes);

// Adds each hole path that makes a polygon of at least three vertices (or
// with arcs) to the input as a hole.
[[nodiscard]] CamResult<void> add_holes_to_input(lib_medial_axis::MedialAxisInput& input,
                                                 std::span<const path::PathPtr> holes);

// A medial-edge end point rounded to multiples of 1e-6 mm, half away from
// zero, saturating (NaN gives 0): end points with one key are one node.
struct NodeKey {
    int64_t x = 0;
    int64_t y = 0;

    static NodeKey of(lib_polygon::Vec2 point);

    friend bool operator==(const NodeKey&, const NodeKey&) = default;
};

// Joins the edges through nodes where exactly two edges meet; ends and
// junctions end a branch. Branches are named "medial_<i>" in the order
// started.
std::vector<MedialPath> chain_medial_edges(std::span<const lib_medial_axis::MedialEdge> edges);

}  // namespace rid_uri::operation::vcarve::medial
