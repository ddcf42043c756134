#pragma once
// The cutting-group planner: one CuttingGroup turned into machine moves
// appended to the planner state of its program segment. It decides what
// happens between and around the cuts (tool, spindle and coolant changes, the
// order of the cuts and where each closed cut starts, how the tool gets from
// one cut to the next, laser overscan, cutter compensation) and hands the
// geometry of entries, emission, pulses and keep-out routing to their own
// steps. It retracts only before a tool or speed change and before a pause.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/keep_out_obstacle.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"
#include "rid_uri/toolpath/plan/tool_envelope.hpp"

namespace rid_uri::toolpath::planner {

using plan::CuttingGroup;
using plan::PlannerState;

// Asked between cuts; an error (Cancelled) ends the group with it.
using CancelCheck = std::function<CamResult<void>()>;

// Plans the group on the state: moves, span, collision events and keep-out
// intrusions are appended. InvalidState "Group must have settings populated"
// for a path group without feeds above 0 and an entry strategy; the errors of
// the steps it calls are returned unchanged, the moves appended so far
// staying in the state (the caller drops the segment).
[[nodiscard]] CamResult<void> plan_cutting_group(PlannerState& state, const CuttingGroup& group,
                                                 const CancelCheck& cancel = {});

// The keep-outs grown by the tool assembly's radius at each one's height
// (serial, miter limit 2, unverified), each with its top; an obstacle whose
// offset fails is left out, one with no radius to grow by (or without an
// envelope) kept as it is.
std::vector<plan::ObstacleRegion> grow_obstacles(std::span<const plan::KeepOutObstacle> obstacles,
                                                 const std::optional<plan::ToolEnvelope>& envelope);

// Appends the group's span (first and end move at `group_start`) when
// `planned` is set; the coolant only in spindle segments.
void record_group_span(PlannerState& state, const CuttingGroup& group, bool planned);

// The tool's diameter at height z (never below 1 mm; 1 without a tool).
double tool_diameter_at(const std::optional<plan::ToolShape>& tool, double z);

}  // namespace rid_uri::toolpath::planner
