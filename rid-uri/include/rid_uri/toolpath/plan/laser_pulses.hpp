#pragma once
// Laser pulses: the beam fires at a point for a time without moving. Each
// pulse becomes a positioning at the point and a DWELL carrying the group's
// power, and the burn is handed to the planning stock.

#include "rid_uri/error.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"

namespace rid_uri::toolpath::plan {

// Plans the group's pulses (the first min(points, times) pairs); true when
// the group had at least one pulse point. Afterwards the last cut is
// forgotten and the segment's first cut is behind it, also for an empty
// point list. InvalidState "Laser pulses need a power" without a power above
// 0, before anything is appended; InvalidArgument "Dwell moves require
// dwellTimeMs > 0" at a time below 1 ms, the earlier pulses and this one's
// positioning staying planned.
[[nodiscard]] CamResult<bool> plan_laser_pulses(PlannerState& state, const CuttingGroup& group);

}  // namespace rid_uri::toolpath::plan
