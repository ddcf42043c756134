#pragma once
// Flat regions of the simulated stock: the voxels of one state projected
// onto the XY plane, one square per cell of the stock box's grid, united
// into outer polygons (counter-clockwise) and holes (clockwise). A column
// counts once, whatever the number of its voxels.

#include <cstdint>
#include <expected>

#include "lib_polygon/polygon_error.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace velloran_server::http::toolpaths {

// Where material was removed that no operation claimed: neither MATERIAL
// nor MARKED.
[[nodiscard]] std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> overcut_footprint(
    const lib_voxel::VoxelGrid& stock);
// Where a bit's shank or collet met material: COLLISION.
[[nodiscard]] std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> collision_footprint(
    const lib_voxel::VoxelGrid& stock);

// The footprint of the voxels whose state passes `test`: empty when none
// does. The boundary of the marked cells is traced once, each outer with
// its holes as a union of the squares would give them; the error is a ring
// the polygon type refuses (a non-finite vertex).
[[nodiscard]] std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> stock_footprint(
    const lib_voxel::VoxelGrid& stock, lib_voxel::StateTest test);

// The inclusive voxel index range of the voxels whose centres lie in the
// millimetre range [lo, hi] at `voxels_per_mm`, or the one voxel holding
// `lo` when no centre does (both ends saturated to 32 bits).
std::pair<int32_t, int32_t> voxel_index_range(double lo, double hi, double voxels_per_mm);

// A double converted to a 32-bit index as the answers count cells: in range
// truncated, NaN 0, past the top 2147483647, past the bottom 0.
int32_t answer_index(double value);

}  // namespace velloran_server::http::toolpaths
