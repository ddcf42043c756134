#pragma once
// Fitting straight lines and circular arcs to the dense point lists of the
// spiral clearing, so that the planner receives a short list of segments.

#include <span>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

// Greedy fit of the points (repeated last-to-first when `closed`): each
// segment grows while every covered point stays within 0.01 mm of it, a line
// while its direction stays within 4° of the first and last steps, an arc
// (radius at most 5000 mm, turning under 3 radians) while its tangents do.
// Segments join end to start at Z = 0; fewer than two distinct points give
// none.
std::vector<toolpath::plan::CutSegment> fit_cut_segments(std::span<const lib_polygon::Vec2> points,
                                                         bool closed);

}  // namespace rid_uri::operation::pocket::clearing::hsm
