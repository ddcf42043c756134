#pragma once
// Read-only probes of the planning stock that tell how high the tool must be
// to pass safely and where it may stay down: the highest material under the
// tool at one spot, the highest material or keep-out the tool meets along a
// straight XY move, and whether such a move stays inside a region. Disc and
// stadium are shrunk by one voxel so that voxels the tool only grazes do not
// count; samples lie half a voxel apart.

#include <cstdint>
#include <optional>

#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"

namespace rid_uri::toolpath::plan {

// The top of the highest column under the disc of radius `radius` round
// (x, y) whose voxels hold a bit of `mask`: at most 0 (the stock top), minus
// infinity when no sampled column holds one. The disc is shrunk by one voxel;
// a radius of one voxel or less samples the centre column alone.
double stock_top_under_disc(const lib_voxel::VoxelGrid& grid, uint8_t mask, double x, double y,
                            double radius);
// The same over the planning stock's material bit, read through the column
// scans the stock keeps while it stays as it is; the moves a batch holds are
// cleared over the columns under the disc first (as in
// highest_obstacle_along, over those round the move).
double stock_top_under_disc(const PlanningStock& stock, double x, double y, double radius);

// The highest height the tool (tip radius r1, corner radius r2; the larger
// counts, r2 ignored when not a number) meets travelling straight from p0 to
// p1: the stock's material and the tops of the obstacle regions that hold a
// sample. Material marked for removal in the top voxel counts (as height 0)
// only with `marked_counts`. Minus infinity when nothing is met.
double highest_obstacle_along(const PlanningStock& stock, lib_polygon::Vec2 p0,
                              lib_polygon::Vec2 p1, double r1, double r2, bool marked_counts);

// Whether the band of half width `half_width` round the straight move from
// p0 to p1 stays inside the region (even-odd; its boundary counts as
// inside): its start lies inside and no edge comes nearer the move than the
// half width, measured exactly against lines and arcs. With no half width
// the move itself is sampled every 0.1 mm. True without a region; a move
// shorter than 1e-9 tests its start alone.
bool segment_inside_region(lib_polygon::Vec2 p0, lib_polygon::Vec2 p1, double half_width,
                           const std::optional<lib_polygon::PolygonSet>& region);

}  // namespace rid_uri::toolpath::plan
