#pragma once
// Counting the voxels of one state under a volume over a whole grid, chunk by
// chunk in key order; chunks that are not stored count as chunks of the
// background without being created. The map's lock is held only for each
// lookup, a chunk's read lock while it is counted.

#include <cstdint>

#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// The voxels inside the query whose state passes `test` in the chunk slot
// `at` (stored or not).
uint64_t count_voxels_at(const VoxelGrid& grid, const VolumeQuery& query, const ChunkPosition& at,
                         StateTest test);
// The voxels inside the query whose state passes `test`.
uint64_t count_voxels_in_grid(const VoxelGrid& grid, const VolumeQuery& query, StateTest test);

}  // namespace lib_voxel
