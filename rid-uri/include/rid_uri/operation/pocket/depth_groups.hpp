#pragma once
// The cutting groups of one depth level of a pocket-family operation: a
// wall group along the clearing boundary and a clearing group of the level's
// clearing cuts, in the order wallLast says, and the spring pass that cuts
// the walls once more at the final depth.

#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/pocket/clearing/offset_clearing.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation::pocket {

// The clearing boundary: the outer rings the tool works inside of (the
// largest first) and the holes it works round.
struct WallPaths {
    std::vector<path::BasePath> edges;
    std::vector<path::BasePath> islands;
};

// The cut with the Z of every segment end set to z, its kind (and a line's
// compensation side) kept.
[[nodiscard]] CamResult<toolpath::plan::CuttingPath> cut_at_depth(
    const toolpath::plan::CuttingPath& cut, double z);

// The walls turned for the operation's cut direction: CONVENTIONAL reverses
// each (new id, name with "_reversed"), CLIMB keeps them as they are.
WallPaths wall_paths_in_direction(const PocketOperation& op, const WallPaths& walls);

// One group of the kind's walls at z (pocket: edges and islands; clear
// outside: islands; facing: none), edges inside, islands outside; nothing
// appended when the kind has no wall there.
[[nodiscard]] CamResult<void> wall_group(std::vector<toolpath::plan::CuttingGroup>& groups,
                                         const WallPaths& walls, PocketKind kind, double z);

// The cuts moved to z, kept in order for a spiral, ordered by the stored
// clearing order (INSIDE_OUT when unset or spiral). InvalidArgument
// "CuttingGroup requires at least one path" for no cut.
[[nodiscard]] CamResult<toolpath::plan::CuttingGroup> clearing_group(const PocketSettings& clearing,
                                                                     const clearing::CutList& cuts,
                                                                     double z);

// The level's wall group and, when there is a cut, its clearing group: the
// wall first unless wallLast is on. Groups appended before a failure stay.
[[nodiscard]] CamResult<void> depth_level_groups(const PocketOperation& op,
                                                 std::vector<toolpath::plan::CuttingGroup>& groups,
                                                 const WallPaths& walls,
                                                 const clearing::CutList& cuts, double z);

// The wall group at the final depth once more, marked as the spring pass.
[[nodiscard]] CamResult<void> spring_pass_group(PocketKind kind,
                                                std::vector<toolpath::plan::CuttingGroup>& groups,
                                                const WallPaths& walls, double end_depth);

// The spring pass is on unless the operation, its preset or a group turns
// it off.
bool effective_spring_pass(const PocketOperation& op);

}  // namespace rid_uri::operation::pocket
