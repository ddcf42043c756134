#pragma once
// The order in which a group's cuts are made, starting where the tool
// stands: short travel, and a penalty for every keep-out taller than the
// stock top that a straight link would cross. Open cuts may be split where
// they come closest to the tool; every cut and piece keeps its direction.

#include <span>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/toolpath/plan/keep_out_obstacle.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::path {

using toolpath::plan::KeepOutObstacle;

// The most improvement passes of the loop tour.
inline constexpr int kMaxTourPasses = 40;
// An open cut is split only where its closest point lies between the first
// and the last eighth of its length.
inline constexpr double kSplitFraction = 0.125;

// The cuts in cutting order from `from`: fewer than two as given; three or
// more loops by a nearest-neighbour tour improved by reversals
// (optimize_path_order); otherwise a greedy walk that each time takes the
// cheapest cut, entering a loop at its nearest vertex and splitting an open
// line at its closest point when that lies in the line's middle and is
// nearer than its start. `snap_radius` moves a split point lying that near a
// segment end onto the end. A failing closest-point query or piece is
// returned.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingPath>> order_paths(
    std::span<const toolpath::plan::CuttingPath> paths, lib_polygon::Vec2 from,
    std::span<const KeepOutObstacle> obstacles, double snap_radius);

// Loops (all of them closed, three or more) in the order of a tour over
// their centroids from `from`, shortened by reversing stretches (at most 40
// passes). A loop whose centroid is not a number is left out.
std::vector<toolpath::plan::CuttingPath> optimize_path_order(
    std::span<const toolpath::plan::CuttingPath> paths, lib_polygon::Vec2 from,
    std::span<const KeepOutObstacle> obstacles);

// The squared XY distance from (x, y) to the cut's first point; +infinity
// for a cut without segments.
double distance_to_start(const toolpath::plan::CuttingPath& path, double x, double y);

}  // namespace rid_uri::path
