/*
 * Flags the material a project counts as waste in the stock's voxel grid: surface waste first,
 * then the flat region of each waste area, extruded between two depths. The same flip is used for
 * the region and for its depths, so both lie in the frame of the given side.
 */
#include "rid_uri/project/volume_marking.hpp"

#include <vector>

#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/surface_waste.hpp"
#include "rid_uri/project/waste_region.hpp"

namespace rid_uri::project {

CamResult<void> mark_volumes(const Project& project, const generation::StockModel& stock,
                             operation::Side side) {
    lib_voxel::VoxelGrid& grid = *stock.grid;
    mark_surface_waste(project, grid, side);
    const std::optional<TwoSidedTransform> flip = back_side_flip(project, side);
    for (const WasteArea& area : project.waste_areas()) {
        auto region = waste_region_polygons(project, area, flip);
        if (!region) {
            return std::unexpected(region.error());
        }
        if (region->empty()) {
            continue;
        }
        // With an end depth of -5 and a thickness of 20, the volume spans -5 to 0 unflipped and
        // -20 to -15 flipped.
        const double bottom = flip ? -flip->thickness : area.end_depth;
        const double top = flip ? -flip->thickness - area.end_depth : 0.0;
        const lib_voxel::OutlineVolume volume =
            lib_voxel::OutlineVolume::create(grid, region->polygons(), bottom, top);
        lib_voxel::mark_flags_in_volume(grid, volume, lib_voxel::kWasteBit,
                                        lib_voxel::FlagMode::Set);
    }
    return {};
}

}  // namespace rid_uri::project
