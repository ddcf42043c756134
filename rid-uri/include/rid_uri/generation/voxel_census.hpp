#pragma once
// The census of a run's simulated stock after planning: over a region of
// voxels, how many claimed voxels are still uncut, how many were cut, and
// how many of the uncut ones touch no cut voxel. The counts walk the chunk
// octrees: whole uniform cubes count as edge³ and whole packed leaves by
// their palette's use counts, so a large stock is measured without visiting
// every voxel. The isolated count is settled a leaf-sized block at a time:
// a block none of whose 26 neighbours holds a cut voxel counts whole, and
// only the others are read, row by row, with the faces of their neighbours
// that hold cut voxels.
//
// Locking: the grid's read lock only for each chunk lookup (and while a
// chunk's neighbourhood is collected), a chunk's read lock while that chunk
// is walked or tested. Nothing may write the grid meanwhile.

#include <array>
#include <cstdint>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "lib_voxel/octree.hpp"
#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_cursor.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace rid_uri::generation {

// An inclusive box of voxel indices and, when the box reaches beyond the
// grid's bounds, those bounds as a clip box.
using VoxelRegion = lib_voxel::StockRegion;

// The two states the census tells apart; every bit other than the material
// and the marked bit is ignored.
enum class CensusState : uint8_t {
    Uncut,  // marked and still holding material
    Cut,    // marked, material gone
};
lib_voxel::StateTest census_test(CensusState state);

// The voxels whose centres lie in the millimetre box of the two corners (per
// axis the smaller and the larger value, a NaN yielding the other). A box
// thinner than a voxel takes the one voxel holding its lower face.
VoxelRegion voxel_region_from_box(const lib_voxel::VoxelGrid& grid,
                                  const std::array<double, 3>& corner_a,
                                  const std::array<double, 3>& corner_b);

// Every chunk slot, stored or not, that overlaps the region's box clipped to
// the grid's bounds, in ascending key order.
std::vector<lib_voxel::ChunkPosition> chunk_positions_in_region(const lib_voxel::VoxelGrid& grid,
                                                                const VoxelRegion& region);

// The voxels of the region in the state; chunks that are not stored count
// with the grid's fill value.
uint64_t count_voxels_in_region(const lib_voxel::VoxelGrid& grid, const VoxelRegion& region,
                                CensusState state);

// The uncut voxels of the region none of whose 26 neighbours is cut.
// Neighbours are read wherever they lie, inside the region or not.
uint64_t count_isolated_uncut(const lib_voxel::VoxelGrid& grid, const VoxelRegion& region);

// The three counts of a region's census.
struct CensusCounts {
    uint64_t uncut = 0;
    uint64_t cut = 0;
    // The uncut voxels none of whose 26 neighbours is cut.
    uint64_t isolated = 0;
    friend bool operator==(const CensusCounts&, const CensusCounts&) = default;
};

// The counts of count_voxels_in_region (uncut, cut) and count_isolated_uncut
// in one walk over the region's chunks; the blocks read voxel by voxel are
// spread over the execution's workers, the counts the same on any number.
CensusCounts take_census(
    const lib_voxel::VoxelGrid& grid, const VoxelRegion& region,
    const lib_polygon::Execution& execution = lib_polygon::Execution::serial());

// Whether one of the 26 voxels around the cursor's current voxel is cut.
bool has_cut_neighbour(const lib_voxel::VoxelCursor& cursor);

}  // namespace rid_uri::generation
