#pragma once
// Program segment move assembly: one machine batch of ordered cutting groups
// planned into one program segment. Each group continues where the one
// before left the tool (tool, spindle, coolant and position carry over),
// except that in a spindle batch without keep-outs, surface floors or
// finish checks a group whose reach on the stock meets nothing the group
// before reaches is planned apart: from its own first cut, chosen as though
// the tool came from where the group before ends its cuts, with the link to
// it (up to the height links cross the stock at, across, down) made when
// the parts are joined. Parts that reach nothing of one another are planned
// at once on the project's threads; each reads the stock the groups before
// it in the batch leave, so the segment is the same on any number of
// threads. The segment ends with a retract to the safe Z and, for a laser,
// the power limit applied.
//
// Runs on the generation worker of the run (parts of a segment on the run's
// workers); reads the project on that thread, one value at a time, and
// touches the generation state only through its setters.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/path_preparation.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::gcode {

// The live preview is published at most this often while a segment plans.
inline constexpr std::chrono::milliseconds kPreviewInterval{100};

// The pass a batch is planned in: its side's simulated stock, and the work
// origin in the pass's coordinates ((0, 0) on the front; mirrored across
// the pins on the back of a two-sided job). The safe Z is the project's,
// read when the segment starts.
struct PassRecord {
    std::shared_ptr<lib_voxel::VoxelGrid> stock;
    double start_x = 0.0;
    double start_y = 0.0;
    double safe_z = 0.0;  // not read here
};

struct AssembledSegment {
    toolpath::plan::Toolpath toolpath;
    // Material voxels the segment cut that no operation claimed.
    uint64_t overcut_part_voxels = 0;
    uint64_t overcut_waste_voxels = 0;
    // The surface finishes whose cuts met more of the stock the groups
    // before them left than the allowance and a depth of cut.
    std::vector<generation::DeepEngagement> deep_engagements;
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Cancelled when the state's cancel flag is set or a newer request than
// run `id` exists.
[[nodiscard]] CamResult<void> check_generation_cancelled(const generation::GenerationState& state,
                                                         uint64_t id);

// Plans the batch into one segment of run `id`. Before each group joins the
// segment: the cancellation check and a PLANNING_TOOLPATH progress report
// (the planned groups done before this batch plus the group's 1-based
// index, of the run's total); after each group, or each part planned apart,
// the segment so far published as the live preview behind `planned_so_far`
// (the run's earlier segments), at most once per kPreviewInterval by
// `clock`. The spans are closed so that each ends
// where the next begins, and the last (with the final retract) at the end.
// On success the run's planned-groups-done counter grows by the batch's
// group count. Cancelled, or the planner's error, drops the segment and
// leaves the counter as it was.
[[nodiscard]] CamResult<AssembledSegment> assemble_operation_moves(
    const std::shared_ptr<generation::GenerationState>& state, uint64_t id,
    const std::shared_ptr<project::Project>& project, const PassRecord& pass,
    const generation::MachineBatch& batch, std::span<const toolpath::plan::Toolpath> planned_so_far,
    const Clock& clock = [] { return std::chrono::steady_clock::now(); });

}  // namespace rid_uri::gcode
