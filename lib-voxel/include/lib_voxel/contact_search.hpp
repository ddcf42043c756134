#pragma once
// Where a volume meets stock of given states: the first-hit search over any
// Volume (line and arc sweeps alike), and the marking that sets the collision
// bit on every voxel of the wanted states inside a volume. Whole chunks,
// nodes and octants are answered from their classification; single voxels
// are tested only in partly covered leaves. Marking only ever adds the
// collision bit; it clears nothing.
//
// Locking follows the grid's order: the map's lock, then a chunk's. The
// search holds the map's lock only to look a chunk up; the marking holds the
// map's read lock while it edits a chunk under the chunk's write lock, and
// takes the map's write lock (with no chunk lock held) only to insert a chunk
// or to remove one that ended equal to the background.

#include <array>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

#include "lib_base/held.hpp"
#include "lib_voxel/flag_clear.hpp"
#include "lib_voxel/octree.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// The voxel states a search looks for: one flag per state byte.
class StateSet {
  public:
    // The states that carry a bit of `mask`.
    static StateSet any_bit(uint8_t mask) {
        return where([mask](uint8_t s) { return (s & mask) != 0; });
    }
    // The states for which `wanted(state)` holds.
    template <typename Pred>
    static StateSet where(Pred&& wanted) {
        StateSet set;
        for (size_t s = 0; s < set.wanted_.size(); ++s) {
            set.wanted_[s] = wanted(static_cast<uint8_t>(s));
        }
        return set;
    }

    bool has(uint8_t state) const { return wanted_[state]; }

  private:
    std::array<bool, 256> wanted_{};
};

// A straight move of a tool band: its axis from (start_x, start_y) to
// (end_x, end_y) in mm, the tip at z_start and z_end.
struct SweepAxisLine {
    double start_x = 0.0;
    double start_y = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;
    double z_start = 0.0;
    double z_end = 0.0;
};

// Whether a voxel of the node's cube that holds a wanted state lies inside
// the query, under the lock of the node's chunk (either side).
bool node_meets_material(const LeafSizes& sizes, const OctreeNode& node, const QueryCube& cube,
                         const LocatedQuery& query, const StateSet& states,
                         lib_base::Held<std::shared_mutex> chunk_lock);
// The same for a whole chunk, under the chunk's read lock.
bool chunk_meets_material(const VoxelChunk& chunk, const LocatedQuery& query,
                          const StateSet& states);
// The same over the grid: stored chunks are searched, absent ones as chunks
// of the background when the background is wanted. Stops at the first hit.
bool volume_meets_material(const VoxelGrid& grid, const VolumeQuery& query, const StateSet& states);

// Sets the collision bit on every voxel inside the query whose state has a
// bit of `mask`; true when there was one. Nothing is written, and no chunk is
// created, unless the search finds one first; chunks created only to be
// marked and left equal to the background are removed again.
bool mark_met_in_volume(VoxelGrid& grid, const VolumeQuery& query, uint8_t mask);

// Whether a voxel with a bit of `mask` lies inside the band swept along the
// line, and the same with marking; the sweep is built at the grid's
// resolution and clipped to the grid's bounds.
bool sweep_meets_material(const VoxelGrid& grid, uint8_t mask, const SweepAxisLine& axis,
                          const SweepProfile& band);
bool mark_met_material(VoxelGrid& grid, uint8_t mask, const SweepAxisLine& axis,
                       const SweepProfile& band);

// The marking of one octree node over its cube, under the chunk's write
// lock, which `chunk_lock` proves. Leaves end compacted and nodes collapsed
// where they can.
void mark_met_in_node(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                      const LocatedQuery& query, uint8_t mask,
                      lib_base::HeldExclusive<std::shared_mutex> chunk_lock);

// Reserves, before any cell changes, a palette slot for the flagged value of
// every entry in use (value | collision bit when it has a bit of `mask`) and
// maps each entry to it. The identity for a leaf of one byte per cell, also
// when the reservation switched the leaf to that form.
PaletteRemap met_palette_remap(PackedLeaf& leaf, uint8_t mask);

// Flags the cells [first, min(end, cell count)): in a byte leaf each cell with
// a bit of `mask` gains the collision bit; in a palette leaf each cell moves
// to its entry's slot of `remap`, with the use counts.
void mark_met_in_cells(PackedLeaf& leaf, size_t first, size_t end, const PaletteRemap& remap,
                       uint8_t mask);

}  // namespace lib_voxel
