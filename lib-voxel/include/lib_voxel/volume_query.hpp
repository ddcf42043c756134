#pragma once
// Searching the stock model under a volume: the chunks a volume touches, the
// classification of octree cubes against it, counting the voxels of one
// state inside it, clearing flag bits inside it and finding any voxel inside
// it. Whole chunks, nodes and octants are settled by one classification
// where they can; single voxels are visited only along rows the volume
// cannot settle.

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include "lib_base/held.hpp"
#include "lib_polygon/execution.hpp"
#include "lib_voxel/flag_clear.hpp"
#include "lib_voxel/octree.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// State bits the planning passes keep in a voxel's byte.
inline constexpr uint8_t kMaterialBit = 1;
inline constexpr uint8_t kMarkedBit = 2;
inline constexpr uint8_t kCollisionBit = 4;
inline constexpr uint8_t kWasteBit = 8;

// A volume and, when its bounds leave the grid's, the grid's bounds as a clip
// box: voxels outside the clip box count as outside the volume.
struct VolumeQuery {
    const Volume* volume = nullptr;
    std::optional<VoxelBox> clip;

    // The query of a volume against a grid (the volume must outlive it).
    static VolumeQuery in_grid(const Volume& volume, const VoxelGrid& grid);
};

// A query seen from one chunk: cubes are relative to the chunk's origin.
struct LocatedQuery {
    const VolumeQuery* query = nullptr;
    std::array<int32_t, 3> origin{};
};

// A cube of a chunk: origin relative to the chunk and edge, in voxels.
struct QueryCube {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t edge = 0;
};

// A chunk's leaf geometry: leaves of edge 2^leaf_shift and leaf_cells cells.
struct LeafSizes {
    int32_t leaf_shift = 0;
    int32_t leaf_edge = 1;
    uint64_t leaf_cells = 1;

    static LeafSizes of(const VoxelChunk& chunk) {
        return {chunk.leaf_shift, chunk.leaf_size, chunk.leaf_cells};
    }
};

// Whether a state matches the target state of a count: equal once the
// collision bit is taken off.
constexpr bool state_matches(uint8_t state, uint8_t target) {
    return static_cast<uint8_t>(state & ~kCollisionBit) == target;
}

// The states a count takes: those whose bits under `mask` equal `value`. A
// plain target state stands for state_matches (every bit but the collision
// bit compared).
struct StateTest {
    uint8_t mask = 0;
    uint8_t value = 0;

    constexpr StateTest(uint8_t target)  // NOLINT(google-explicit-constructor)
        : mask(static_cast<uint8_t>(~kCollisionBit)), value(target) {}
    constexpr StateTest(uint8_t bits, uint8_t wanted) : mask(bits), value(wanted) {}

    constexpr bool matches(uint8_t state) const {
        return static_cast<uint8_t>(state & mask) == value;
    }
};

// The chunks of the grid's index space (held or not) that the query's box
// overlaps, in ascending key order (VoxelGrid::chunks_in_box).
std::vector<ChunkPosition> voxel_blocks_in_box(const VoxelGrid& grid, const VolumeQuery& query);

// kOutside, kInside or kPartial; inside only when the whole cube lies in the
// clip box too.
int classify_cube_dyn(const LocatedQuery& query, const QueryCube& cube);

// The voxels of the chunk inside the query whose state passes `test`,
// under the chunk's read lock.
uint64_t count_voxels_in_chunk(const VoxelChunk& chunk, const LocatedQuery& query, StateTest test);
uint64_t count_voxels_in_node(const LeafSizes& sizes, const OctreeNode& node, const QueryCube& cube,
                              const LocatedQuery& query, StateTest test);
// Whether a cell of the leaf may pass `test`: a palette entry in use that
// passes, or in byte mode a cell that does.
bool leaf_may_match(const PackedLeaf& leaf, StateTest test);
// The voxels of the cube inside the query, whatever their state.
uint64_t count_cube_in_volume(const LocatedQuery& query, const QueryCube& cube);

// Whether a marking pass sets or clears the bits of its mask.
enum class FlagMode : uint8_t { Set, Clear };

constexpr uint8_t apply_flag_mode(uint8_t state, uint8_t flags, FlagMode mode) {
    return mode == FlagMode::Set ? static_cast<uint8_t>(state | flags)
                                 : static_cast<uint8_t>(state & ~flags);
}

// Sets or clears `flags` in every voxel of the node's cube inside the query,
// leaving every other bit as it was, under the chunk's write lock, which
// `chunk_lock` proves. Leaves end compacted and nodes collapsed where their
// children are uniform. A node or leaf the mask cannot change is left
// without a look at the query. With `changed`, every voxel whose state the
// edit changes is counted there under the state it had: the count comes out
// of the edit itself, with no second walk.
void edit_flags_in_volume(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                          const LocatedQuery& query, uint8_t flags, FlagMode mode,
                          lib_base::HeldExclusive<std::shared_mutex> chunk_lock,
                          StateCensus* changed = nullptr);
// The edit of edit_flags_in_volume for several queries located at one
// chunk, in one walk: a mask changes a voxel alike whichever query changes
// it, so the voxels changed are those inside any of the queries, each
// counted once in `changed` under the state it had. Each node is classified
// against the queries that reach its parent; a leaf's cells the edit would
// move are found once, the queries that reach none of them are left without
// a row walk, and its words are rewritten once.
//
// With an execution of several workers, the subtrees a few leaves on a side
// that the walk reaches are edited on them, each by one worker: the node
// comes out as on one thread and the counts are the same (added after every
// worker has joined). The queries' volumes must bear being read from
// several threads at once.
void edit_flags_in_volumes(
    const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
    std::span<const LocatedQuery> queries, uint8_t flags, FlagMode mode,
    lib_base::HeldExclusive<std::shared_mutex> chunk_lock, StateCensus* changed = nullptr,
    const lib_polygon::Execution& execution = lib_polygon::Execution::serial());
inline void clear_flags_in_volume(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                                  const LocatedQuery& query, uint8_t flags,
                                  lib_base::HeldExclusive<std::shared_mutex> chunk_lock) {
    edit_flags_in_volume(sizes, node, cube, query, flags, FlagMode::Clear, chunk_lock);
}
inline void set_flags_in_volume(const LeafSizes& sizes, OctreeNode& node, const QueryCube& cube,
                                const LocatedQuery& query, uint8_t flags,
                                lib_base::HeldExclusive<std::shared_mutex> chunk_lock) {
    edit_flags_in_volume(sizes, node, cube, query, flags, FlagMode::Set, chunk_lock);
}

// Whether a voxel of the cube lies inside the query (every voxel of the cube
// being of interest to the caller).
bool find_hit_in_cube(const LocatedQuery& query, const QueryCube& cube);

}  // namespace lib_voxel
