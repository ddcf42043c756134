#pragma once
// Lead-in and lead-out moves of closed wall passes: each pass is opened at a
// start with room for both leads on its free side, carried on past its start
// by the overlap, and left closed (and counted) where no lead fits.

#include <vector>

#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {

class Operation;

struct LeadMoveResult {
    // The groups in their order, rebuilt where a pass changed.
    std::vector<toolpath::plan::CuttingGroup> groups;
    // Passes whose leads fit only at half or quarter size.
    int shortened_passes = 0;
    // Passes for which no lead fits.
    int blocked_passes = 0;
};

// The operation's effective lead values with its entry-point flag and the
// compensation in force: Off for a tapered cutter (taper above 0), without a
// project, or on a machine without controller compensation.
LeadSettings lead_settings(const Operation& operation, double taper);

// Opens every closed cut of every group whose cut and inside-flag lists match
// in length. With no lead type and no compensation the groups come back
// untouched. Sizes 1, 0.5 and 0.25 are tried (only 1 under controller
// compensation), each at the generated start and then at the middles of up
// to 8 of the longest straight segments (unless the operation has its own
// entry point). Never fails.
LeadMoveResult apply_lead_moves(std::vector<toolpath::plan::CuttingGroup> groups,
                                const LeadSettings& settings, const tool::TipProfile& cutter);

// A copy of the group, every setting included, holding these cuts instead.
toolpath::plan::CuttingGroup cutting_group_with_settings(
    const toolpath::plan::CuttingGroup& group, std::vector<toolpath::plan::CuttingPath> cuts);

}  // namespace rid_uri::operation
