#include "rid_uri/project/toolpath_stats.hpp"

#include <array>
#include <span>
#include <utility>

#include "lib_polygon/execution.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/generation/voxel_census.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/move_time.hpp"

namespace rid_uri::project {
namespace {

// The claimed voxels of the stock box and whether the uncut ones are mostly
// tool-sweep boundary voxels (touching a cut voxel), in which case the
// volume figures are limited by the voxel size.
struct Census {
    uint64_t operation_voxels = 0;
    uint64_t cut_voxels = 0;
    bool resolution_limited = false;
};

Census take_census(const generation::StockModel& stock, const lib_polygon::Execution& execution) {
    const lib_voxel::VoxelGrid& grid = *stock.grid;
    const generation::VoxelRegion region =
        generation::voxel_region_from_box(grid, {stock.box_min_x, stock.box_min_y, stock.box_min_z},
                                          {stock.box_max_x, stock.box_max_y, stock.box_max_z});
    // One walk over the stock's chunks counts the three.
    const generation::CensusCounts counts = generation::take_census(grid, region, execution);
    const uint64_t uncut = counts.uncut;
    Census census;
    census.cut_voxels = counts.cut;
    census.operation_voxels = census.cut_voxels + uncut;
    if (uncut > 0) {
        // Exactly one half is not limited.
        census.resolution_limited =
            static_cast<double>(uncut - counts.isolated) / static_cast<double>(uncut) > 0.5;
    }
    return census;
}

}  // namespace

CamResult<void> compute_toolpath_stats(const std::shared_ptr<generation::GenerationState>& state,
                                       const Project& project, generation::StockModel front,
                                       generation::SharedStock back, OvercutCounts overcut,
                                       uint64_t id) {
    state->set_status(id, generation::GenerationStatus::ComputingStats, std::nullopt);
    if (state->is_cancelled(id)) {
        return std::unexpected(CamError::cancelled());
    }
    const generation::SharedToolpath toolpath = state->toolpath();
    const SharedMachine machine = project.machine();
    // The times along the moves and the census of the stock read apart
    // records: the one is taken on a worker while the other is.
    toolpath::plan::MoveTimeEstimate estimate;
    Census census;
    const std::array<int, 2> parts{0, 1};
    project.execution().map(std::span<const int>(parts), [&](int part) {
        if (part == 0) {
            if (toolpath) {
                estimate =
                    toolpath::plan::estimate_move_times(toolpath->moves, motion_limits(*machine));
            }
        } else {
            census = take_census(front, project.execution());
        }
        return part;
    });
    // Stats of a run cancelled meanwhile are not stored.
    if (state->is_cancelled(id)) {
        return std::unexpected(CamError::cancelled());
    }
    const double voxel_volume = front.resolution_mm * front.resolution_mm * front.resolution_mm;
    generation::ToolpathStats stats;
    stats.total_cutting_distance_mm = estimate.total_cutting_distance_mm;
    stats.total_rapid_distance_mm = estimate.total_rapid_distance_mm;
    stats.total_traverse_distance_mm = estimate.total_traverse_distance_mm;
    stats.estimated_cutting_time_seconds = estimate.estimated_cutting_time_seconds;
    stats.estimated_rapid_time_seconds = estimate.estimated_rapid_time_seconds;
    stats.estimated_duration_seconds =
        estimate.estimated_cutting_time_seconds + estimate.estimated_rapid_time_seconds;
    stats.total_moves = estimate.total_moves;
    stats.cutting_moves = estimate.cutting_moves;
    stats.rapid_moves = estimate.rapid_moves;
    stats.tool_changes = estimate.tool_changes;
    stats.operation_volume_mm3 = static_cast<double>(census.operation_voxels) * voxel_volume;
    stats.cut_volume_mm3 = static_cast<double>(census.cut_voxels) * voxel_volume;
    stats.overcut_volume_mm3 =
        static_cast<double>(overcut.part_voxels + overcut.waste_voxels) * voxel_volume;
    stats.overcut_waste_volume_mm3 = static_cast<double>(overcut.waste_voxels) * voxel_volume;
    stats.resolution_limited = census.resolution_limited;

    state->set_stocks(id, std::move(front.grid), std::move(back));
    state->set_stats(id, stats);
    return {};
}

}  // namespace rid_uri::project
