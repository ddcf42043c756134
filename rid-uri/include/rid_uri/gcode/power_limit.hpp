#pragma once
// Keeps a diode laser at or below 80 % average power over a program
// segment, and first speeds up the operations that ask for FASTEST.
//
// Long continuous cuts near full power get power and feed lowered together,
// which keeps the energy per millimetre and only makes the cut slower; time
// with the beam off or low earns headroom back. Headroom (the credit) is
// counted in seconds of full power above the allowance and lives for one
// segment only.

#include <span>

#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::gcode {

// Average share of full power the laser may run at.
inline constexpr double kAllowedPowerFraction = 0.8;
// The largest headroom, in seconds of full power above the allowance.
inline constexpr double kPowerCreditCap = 12.000000000000002;
// A slowed move's feed stays at or above this (mm/min).
inline constexpr double kMinimumSlowedFeed = 20.0;
// Rapids are assumed to run at this feed when earning headroom (mm/min).
inline constexpr double kAssumedRapidFeed = 5000.0;

// Rewrites a laser segment (kind 1) in place once its moves and group spans
// are complete: FASTEST operations of `groups` raised towards the laser's
// full power and the machine's top cutting feed, then the power limit when
// the machine's `laser_power_limit` is on. Full power is the `max_power` of
// the first group's laser tool found in `tools`; without one, or with the
// limit off, the segment stays as planned. Runs on the caller's thread; the
// tool list takes its own lock.
void apply_laser_power_limit(toolpath::plan::Toolpath& segment,
                             std::span<const toolpath::plan::CuttingGroup> groups,
                             const project::ToolList& tools, const project::Machine& machine);

}  // namespace rid_uri::gcode
