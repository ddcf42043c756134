#pragma once
// The region the tool centre of a pocket-family operation may reach: the
// edge minus the islands, shrunk by the tool radius at the top of the cut,
// minus every keep-out standing above the floor grown by the room the tool
// needs beside it. And the boundary paths drawn from that region.

#include <optional>
#include <string>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/project_link.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/keep_out_obstacle.hpp"

namespace rid_uri::operation::pocket {

using lib_base::Uuid;

class PocketOperation;

// region_for_radius at clearing_tool_radius. InvalidState "Pocket operation
// requires a tool preset" without a project, a preset, its tool or the tool
// in the project.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> clearing_region(const PocketOperation& op);

// Half the tool's diameter at the height of the cut (own start depth, 0 when
// unset, minus the end depth; 0 without an end depth). InvalidState "No tool
// preset assigned" when the project, preset or tool is missing.
[[nodiscard]] CamResult<double> clearing_tool_radius(const PocketOperation& op);

// The inset region minus each grown keep-out (non-zero), possibly empty.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> clearable_region(const PocketOperation& op,
                                                                  double radius);
// clearable_region; InvalidState "Shape is too small for the selected tool"
// when nothing is left.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> region_for_radius(const PocketOperation& op,
                                                                   double radius);

// The edge minus the islands shrunk by `radius` (the project's execution).
// InvalidArgument "Pocket operation requires an edge path" without an edge;
// an offset failure as InvalidState with its text.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> inset_pocket_region(const PocketOperation& op,
                                                                     double radius);

// The project's keep-out obstacles whose top lies above the end depth, each
// grown by half the width of what passes beside it at its height: the
// flutes, else the shank or the cutting diameter, or the collet cone. Empty
// without a project, an end depth or a tool; an obstacle whose growth fails
// is left out. The other fields of each are kept.
std::vector<toolpath::plan::KeepOutObstacle> pocket_keep_out_obstacles(const PocketOperation& op);

// The largest outer ring of the region (the first of equal ones) as a closed
// path named "clearing-edge". InvalidState "Shape has no clearable area left
// after insetting by the tool radius (the eroded region degenerated to a
// sliver)" without an outer ring, "Shape has no clearable area" when the
// ring makes no path.
[[nodiscard]] CamResult<path::BasePath> region_edge(const lib_polygon::PolygonSet& region);
// The region's outer rings as closed paths, largest first: the first is
// region_edge's "clearing-edge", the others (the first of equal ones first)
// "clearing-edge-1", "clearing-edge-2", … Rings that make no path are left
// out; the failures are region_edge's.
[[nodiscard]] CamResult<std::vector<path::BasePath>> region_edges(
    const lib_polygon::PolygonSet& region);
// region_edge of the operation's clearing region.
[[nodiscard]] CamResult<path::BasePath> clearing_edge(const PocketOperation& op);

// Each hole as a closed path named "clearing-island-" and its number among
// the holes (holes that make no path keep their number); the first failed
// conversion is the answer.
[[nodiscard]] CamResult<std::vector<path::BasePath>> clearing_islands(
    const lib_polygon::PolygonSet& region);

// The paths of the ids (the leading one first, when given), each from the
// first of the project's parts that holds it, all from one snapshot of the
// parts; ids no part holds are skipped.
std::vector<path::PathPtr> find_paths_by_id(const ProjectLink& project,
                                            const std::optional<Uuid>& leading,
                                            const std::vector<Uuid>& ids);

// Whether the region keeps material when shrunk by d (by d + 0.001, at least
// 1e-6 mm² of summed signed area). An offset failure is returned.
[[nodiscard]] CamResult<bool> has_clearable_area(const lib_polygon::PolygonSet& region, double d);

}  // namespace rid_uri::operation::pocket
