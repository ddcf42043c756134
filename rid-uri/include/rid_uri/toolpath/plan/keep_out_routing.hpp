#pragma once
// Level rapids routed around keep-outs: a rapid whose straight travel would
// bring the tool assembly into a keep-out taller than the travel height is
// replaced by a chain of rapids at the same height along the shortest way
// around the keep-outs it can find.

#include <cstddef>
#include <optional>

#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"
#include "rid_uri/toolpath/plan/tool_envelope.hpp"

namespace rid_uri::toolpath::plan {

// How much farther out than the blocked region the route's corners lie, mm.
inline constexpr double kWaypointClearance = 0.1;

// Whether (x, y) lies inside the region: inside its bounding box (bounds
// inclusive) with a non-zero winding number, arcs taken exactly.
bool region_contains(const lib_polygon::PolygonSet& region, lib_polygon::Vec2 p);

// Whether the straight segment a → b meets the region: an end or the
// midpoint lies inside, or the segment properly crosses an edge, straight or
// arc. Touching an edge and running along one do not count.
bool segment_meets_region(const lib_polygon::PolygonSet& region, lib_polygon::Vec2 a,
                          lib_polygon::Vec2 b);

// Every level rapid of the group (the moves from `first_move` on, the tool
// at `before` ahead of them) whose travel meets a keep-out grown by the tool
// assembly radius at the keep-out's height above the travel is replaced by
// rapids through corners of the keep-outs grown a little more, on the
// shortest such way (no change when there is none, or when the travel starts
// or ends inside a grown keep-out). `group_start` keeps pointing at the same
// move. Nothing happens without an envelope, obstacles or moves. A failed
// offset is returned as InvalidState; the moves not yet put back are lost
// with the failed group.
[[nodiscard]] CamResult<void> route_rapids_around_keep_outs(
    PlannerState& state, const std::optional<ToolEnvelope>& envelope, std::size_t first_move,
    const Point3D& before);

// The travel that ends a program: from where the tool stands, level to
// `home`, where the program's closing lines take it. It is routed round the
// keep-outs as any level rapid is; where no route clears them it rises above
// the tallest keep-out taller than the travel, crosses at that height and
// comes down over `home`. The moves of that travel, but for its last (which
// the program's own return makes), are appended; what still brings the tool
// into a keep-out is recorded as an intrusion of `group`, the tool's last
// group. Nothing happens without an envelope, obstacles or moves. A failed
// offset is returned as InvalidState.
[[nodiscard]] CamResult<void> plan_return_travel(PlannerState& state, const CuttingGroup& group,
                                                 const std::optional<ToolEnvelope>& envelope,
                                                 lib_polygon::Vec2 home);

}  // namespace rid_uri::toolpath::plan
