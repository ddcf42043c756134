#pragma once
// The record of every run of moves that brings some part of the tool (bit,
// shank or collet) inside a keep-out: a critical issue of the project, since
// such a move breaks the tool or the machine on a clamp.

#include <cstddef>
#include <optional>

#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"
#include "rid_uri/toolpath/plan/tool_envelope.hpp"

namespace rid_uri::toolpath::plan {

// Samples along one move per mm of its length (at most 0.25 mm apart).
inline constexpr double kIntrusionSamplesPerMm = 4.0;
// A sample this little nearer than the clearance still counts as clear, mm.
inline constexpr double kIntrusionTolerance = 1e-6;
// The most samples taken along one move (a move of about 4 km at the sample
// step); a longer move is sampled more sparsely.
inline constexpr uint64_t kMaxIntrusionSamples = uint64_t{1} << 24;

// The distance from p to the region: 0 inside it, else to the nearest point
// of its edges (exact arcs included); +infinity for an empty region.
double distance_to_region(const lib_polygon::PolygonSet& region, lib_polygon::Vec2 p);
// The distance from p to the nearest point of the region's edges (exact
// arcs included), inside or outside it; +infinity for an empty region.
double distance_to_region_edges(const lib_polygon::PolygonSet& region, lib_polygon::Vec2 p);

// Walks the group's moves (from `first_move` on, the tool at `before` ahead
// of them) in samples at most 0.25 mm apart and appends a KeepOutIntrusion
// at the first sample of a move where the tool assembly radius at the
// keep-out's height above the sample reaches into a keep-out taller than the
// sample. A run of moves inside the same keep-out for the same operation
// yields one record; the run carries over from group to group. Nothing
// happens without an envelope, obstacles or moves.
void check_keep_out_intrusions(PlannerState& state, const CuttingGroup& group,
                               const std::optional<ToolEnvelope>& envelope, std::size_t first_move,
                               const Point3D& before);

}  // namespace rid_uri::toolpath::plan
