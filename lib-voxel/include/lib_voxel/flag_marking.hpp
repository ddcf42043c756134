#pragma once
// Marking passes over the whole stock model: a state mask set or cleared in
// every voxel of a shape, chunk by chunk and each chunk's octree from the
// root down, so that whole chunks and whole nodes the shape covers change by
// one value and single voxels are visited only where the shape's outline
// runs.
//
// Locking follows the grid's order: the map's read lock is held while a
// chunk is looked up and changed, its write lock only to insert or prune a
// chunk; each chunk is read-checked, then changed under its write lock.

#include <array>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>

#include "lib_base/held.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_box.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// A plain box of voxels as a volume: every row settled by one span.
class BoxVolume final : public Volume {
  public:
    explicit BoxVolume(const VoxelBox& box) : box_(box) {}

    VoxelBox bounds() const override { return box_; }
    bool contains(int32_t x, int32_t y, int32_t z) const override;
    int classify(const VoxelBox& box) const override;
    RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;

  private:
    VoxelBox box_;
};

// What a marking pass asks of its shape for one chunk.
class ChunkMarker {
  public:
    virtual ~ChunkMarker() = default;
    // kOutside, kInside or kPartial for the whole chunk cube at `at` with
    // edge `edge`, the clip box already applied.
    virtual int classify_chunk(const ChunkPosition& at, int32_t edge) const = 0;
    // Applies the pass's mask to the voxels of the shape in the root's cube
    // (0, 0, 0, edge), under the chunk's write lock, which `chunk_lock`
    // proves.
    virtual void walk(const LeafSizes& sizes, OctreeNode& root, const ChunkPosition& at,
                      int32_t edge,
                      lib_base::HeldExclusive<std::shared_mutex> chunk_lock) const = 0;
    // The state a voxel of the shape takes: by default the pass's mask set
    // or cleared. Settles chunks of one value.
    virtual uint8_t changed(uint8_t state, uint8_t mask, FlagMode mode) const {
        return apply_flag_mode(state, mask, mode);
    }
};

// Runs a pass over the listed chunks (ascending key order, inside the grid's
// index space): a missing chunk is inserted holding the background first; a
// chunk the mask would not change is left alone; a chunk the shape covers
// whole changes its uniform value; any other is walked; a chunk that ends
// holding nothing but the background is pruned. With `changed`, the voxels of
// chunks changed whole are counted there under the state they had (the
// marker counts what its walks change).
void mark_chunks(VoxelGrid& grid, std::span<const ChunkPosition> chunks, uint8_t mask,
                 FlagMode mode, const ChunkMarker& marker, StateCensus* changed = nullptr);

// Sets or clears `mask` in every voxel of the grid inside the volume (the
// grid's bounds clipping a volume that reaches past them). With `changed`,
// every voxel whose state the pass changes is counted there under the state
// it had, as the pass changes it. With an execution of several workers, the
// walk of each chunk is spread over them (edit_flags_in_volumes), with the
// same grid and counts as on one thread.
void mark_flags_in_volume(
    VoxelGrid& grid, const Volume& volume, uint8_t mask, FlagMode mode,
    StateCensus* changed = nullptr,
    const lib_polygon::Execution& execution = lib_polygon::Execution::serial());

// The footprints of the level moves of marking passes over one grid, kept
// for the passes after: where a pass's level moves are, one for one, moves
// that draw at their layers the rows an earlier pass's moves drew at theirs
// (a pocket's moves, level after level), that footprint is taken over for
// the new layers instead of drawn again. The grid and the counts come out as
// without it. The last few footprints are kept; safe to share between
// threads.
class LevelRowsMemo {
  public:
    LevelRowsMemo();
    ~LevelRowsMemo();
    LevelRowsMemo(const LevelRowsMemo&) = delete;
    LevelRowsMemo& operator=(const LevelRowsMemo&) = delete;

    // How many footprints passes have taken over so far.
    uint64_t taken_over() const;

    // What is kept, known to the marking pass alone.
    struct State;
    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// mark_flags_in_volume for several volumes, as the passes of each one after
// another leave the grid and count its voxels, in one pass: each chunk that
// any of them reaches is looked up and walked once, against the volumes that
// reach it. The layers that volumes meet alike are first drawn, row by row,
// into one footprint per range of layers, which the walk asks in their place.
// A voxel inside several volumes is changed and counted once, under the
// state it had. `execution` as for mark_flags_in_volume.
// With `memo`, footprints drawn by earlier passes are taken over where
// they are this pass's, and this pass's are kept there.
void mark_flags_in_volumes(
    VoxelGrid& grid, std::span<const Volume* const> volumes, uint8_t mask, FlagMode mode,
    StateCensus* changed = nullptr,
    const lib_polygon::Execution& execution = lib_polygon::Execution::serial(),
    LevelRowsMemo* memo = nullptr);

}  // namespace lib_voxel
