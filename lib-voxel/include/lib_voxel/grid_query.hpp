#pragma once
// Counting the voxels of one state under a volume over a whole grid, chunk by
// chunk in key order; chunks that are not stored count as chunks of the
// background without being created. The map's lock is held only for each
// lookup, a chunk's read lock while it is counted.
//
// The census of chunks: how many voxels of each state they hold, taken from
// the octree's own records (uniform nodes by their cube, palette leaves by
// their use counts) without visiting voxels. Around an edit, the change of a
// census is what the edit changed: the voxels a pass cleared, counted by the
// state they had.

#include <array>
#include <cstdint>
#include <span>

#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// The voxels inside the query whose state passes `test` in the chunk slot
// `at` (stored or not).
uint64_t count_voxels_at(const VoxelGrid& grid, const VolumeQuery& query, const ChunkPosition& at,
                         StateTest test);
// The voxels inside the query whose state passes `test`.
uint64_t count_voxels_in_grid(const VoxelGrid& grid, const VolumeQuery& query, StateTest test);

// Adds the states of the chunk's whole cube, under its read lock.
void add_chunk_census(const VoxelChunk& chunk, StateCensus& census);

// Adds the states of the chunks at the positions (held or not: an absent
// chunk is a cube of the background); the map's lock is held only for each
// lookup.
void add_chunks_census(const VoxelGrid& grid, std::span<const ChunkPosition> chunks,
                       StateCensus& census);

}  // namespace lib_voxel
