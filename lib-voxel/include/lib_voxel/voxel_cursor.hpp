#pragma once
// A reader's cache for many reads inside one chunk of a VoxelGrid: the leaf
// holding the last sought voxel is expanded once into one byte per cell, and
// reads across the chunk's borders go through the 27 chunks around it,
// fetched once when the cursor is made.

#include <array>
#include <cstdint>
#include <memory>

#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

class VoxelCursor {
  public:
    // A cursor over chunk (cx, cy, cz) of `grid`. Every read that reaches a
    // chunk's octree takes that chunk's read lock for the read alone, so a
    // cursor never holds a lock between calls; the expanded leaf is a copy
    // taken under the lock when the leaf was loaded.
    VoxelCursor(const VoxelGrid& grid, int64_t cx, int64_t cy, int64_t cz);

    // Makes absolute voxel (x, y, z) of the cursor's chunk the current one and
    // loads the leaf holding it unless that leaf is already loaded.
    void seek(int32_t x, int32_t y, int32_t z);

    // The material of the current voxel.
    uint8_t value() const noexcept {
        return expanded_ ? cells_[cell_index(local_[0], local_[1], local_[2])] : current_;
    }
    // The material at an offset from the current voxel, through the
    // neighbourhood when it leaves the chunk. The neighbourhood reaches one
    // chunk in every direction; an offset that goes farther, or into a chunk
    // that does not exist, reads the background.
    uint8_t neighbour(int32_t dx, int32_t dy, int32_t dz) const;

    bool leaf_expanded() const noexcept { return expanded_; }
    uint8_t current_value() const noexcept { return current_; }
    const std::array<uint8_t, 4096>& cells() const noexcept { return cells_; }
    int32_t cell_index(int32_t lx, int32_t ly, int32_t lz) const noexcept {
        return (lx & leaf_mask_) + ((ly & leaf_mask_) << leaf_shift_) +
               ((lz & leaf_mask_) << (2 * leaf_shift_));
    }
    // The edge of the cached block (the chunk's leaf edge).
    int32_t leaf_size() const noexcept { return leaf_size_; }
    const std::array<int32_t, 3>& local() const noexcept { return local_; }
    const std::array<int64_t, 3>& chunk_origin() const noexcept { return origin_; }
    const ChunkNeighbourhood& neighbourhood() const noexcept { return neighbourhood_; }

  private:
    std::array<uint8_t, 4096> cells_{};
    ChunkNeighbourhood neighbourhood_;  // [13] is the cursor's own chunk, if it exists
    std::array<int64_t, 3> origin_{};
    int32_t chunk_shift_ = 0;
    int32_t chunk_size_ = 0;
    int32_t chunk_mask_ = 0;
    int32_t leaf_shift_ = 0;
    int32_t leaf_size_ = 0;
    int32_t leaf_mask_ = 0;
    std::array<int32_t, 3> local_{};
    std::array<int32_t, 3> leaf_origin_{-1, -1, -1};
    uint8_t background_ = 0;
    uint8_t current_ = 0;
    bool expanded_ = false;
};

}  // namespace lib_voxel
