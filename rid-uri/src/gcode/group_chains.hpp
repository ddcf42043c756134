#pragma once
// Which of a batch's cutting groups may be planned apart from one another.
//
// A group reads and changes the stock only near its cuts: within its
// cutter's radius at its deepest, a helix entry beside a cut (inside the
// group's entry region when it has one), and the shank and collet over cuts
// deeper than the flutes. Consecutive groups whose reaches meet form one
// chain, planned group after group as one planner continues; a chain whose
// first group reaches nowhere the group before it reaches is planned from its
// own first cut, and joined to the chain before by a link made when the
// chains are put together. A chain waits only for the earlier chains whose
// reach meets its own: the chains of one level meet none of each other, so
// they can be planned at once, and the stock each reads is the one the
// groups before it in the batch leave there, on any number of threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/tool_envelope.hpp"

namespace rid_uri::gcode {

// The tool, spindle speed and coolant a spindle segment's planner holds
// before a group, as the groups before it leave them.
struct HolderState {
    std::optional<lib_base::Uuid> tool;
    bool spindle_known = false;
    uint32_t spindle_rpm = 0;
    property::Coolant coolant = property::Coolant::Off;
};

// The holder's state before each group, from a segment that starts with no
// tool, no known speed and the coolant off.
std::vector<HolderState> holder_states(std::span<const toolpath::plan::CuttingGroup> groups);

// Whether the holder takes another tool, or its spindle another speed,
// before the group: the planner lifts to the safe Z first, and its link from
// there reads nothing of the stock it could change.
bool holder_changes(const HolderState& holder, const toolpath::plan::CuttingGroup& group);

// The batch's groups [first, end), planned as one.
struct GroupChain {
    size_t first = 0;
    size_t end = 0;
    // 0 for a chain that meets no earlier chain; else one more than the
    // highest level among the earlier chains it meets.
    uint32_t level = 0;
    // The earlier chains whose reach meets this one's, in batch order: the
    // chain is planned after them, and a later chain that meets it after it.
    std::vector<size_t> after;
};

// Slack (mm) round a group's reach for the stock's cells and the probes'
// rounding: a column more than a probe reads stays outside another chain.
inline constexpr double kReachSlack = 0.5;
// Cells round a group's reach left to the grid's rounding of a volume.
inline constexpr double kReachCells = 3.0;

// The chains of the groups in batch order, covering every group once: a
// group joins the chain of the one before when their reaches meet or the
// holder changes before it. One chain of all of them when a group's reach
// is not known (a pause, laser pulses, a group without a tool, settings or
// a cut) or `apart` is off. `holders` are the groups' holder_states;
// `voxel_edge` is the stock model's cell (mm).
std::vector<GroupChain> group_chains(std::span<const toolpath::plan::CuttingGroup> groups,
                                     std::span<const HolderState> holders,
                                     const std::optional<toolpath::plan::Collet>& collet,
                                     double voxel_edge, bool apart);

}  // namespace rid_uri::gcode
