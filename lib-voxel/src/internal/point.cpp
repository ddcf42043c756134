// Point reads of the stock grid: the voxel of a millimetre coordinate, single
// voxel lookups and the cursor that serves runs of reads inside one chunk.

#include <cmath>
#include <mutex>

#include "lib_base/saturate.hpp"
#include "lib_voxel/voxel_cursor.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// Floors rather than truncates, so negative coordinates go to the voxel below them: -0.05 mm at 10
// voxels per mm is -0.5 and gives -1. The 1e-6 of a voxel added first keeps a coordinate on a
// voxel's lower face from falling into the one before through rounding: 0.29 mm at 100 per mm
// multiplies to just under 29 and still gives 29.
int32_t voxel_index(double v, double voxels_per_mm) noexcept {
    return lib_base::to_i32(std::floor(v * voxels_per_mm + 1e-6));
}

uint8_t VoxelGrid::material_at_point(double x, double y, double z) const {
    return material_at_voxel(voxel_index(x, voxels_per_mm_), voxel_index(y, voxels_per_mm_),
                             voxel_index(z, voxels_per_mm_));
}

uint8_t VoxelGrid::material_at_voxel(int32_t x, int32_t y, int32_t z) const {
    // Both ends of the box are inclusive; a point outside it is answered without a chunk lookup or
    // a lock.
    if (x < min_[0] || x > max_[0] || y < min_[1] || y > max_[1] || z < min_[2] || z > max_[2]) {
        return background_;
    }
    const auto chunk =
        find_chunk(chunk_key(chunk_coord(0, x), chunk_coord(1, y), chunk_coord(2, z)));
    if (!chunk) {
        return background_;
    }
    std::shared_lock lock(chunk->lock);
    // The subtraction is done in 64 bits, as two far-apart 32-bit values could overflow. The mask
    // then leaves the place inside the chunk, also for negative differences: with a mask of 63, -1
    // becomes 63.
    return chunk->material_at(static_cast<int32_t>((int64_t{x} - anchor_[0]) & chunk_mask_),
                              static_cast<int32_t>((int64_t{y} - anchor_[1]) & chunk_mask_),
                              static_cast<int32_t>((int64_t{z} - anchor_[2]) & chunk_mask_), lock);
}

// Leaves are at most 16 cells a side (shift 4); a smaller chunk counts as a single leaf.
VoxelCursor::VoxelCursor(const VoxelGrid& grid, int64_t cx, int64_t cy, int64_t cz)
    : neighbourhood_(grid.chunk_neighbourhood(cx, cy, cz)),
      origin_{grid.chunk_origin(0, cx), grid.chunk_origin(1, cy), grid.chunk_origin(2, cz)},
      chunk_shift_(grid.chunk_shift()),
      chunk_size_(grid.chunk_size()),
      chunk_mask_(grid.chunk_mask()),
      leaf_shift_(std::min(grid.chunk_shift(), 4)),
      background_(grid.background()) {
    leaf_size_ = 1 << leaf_shift_;
    leaf_mask_ = leaf_size_ - 1;
}

// Must come before neighbour(), whose offsets start at the point set here. The point has to lie in
// the cursor's own chunk: the mask would wrap any other back into it.
void VoxelCursor::seek(int32_t x, int32_t y, int32_t z) {
    const std::array<int64_t, 3> p{x, y, z};
    std::array<int32_t, 3> leaf{};
    for (size_t a = 0; a < 3; ++a) {
        local_[a] = static_cast<int32_t>((p[a] - origin_[a]) & chunk_mask_);
        leaf[a] = local_[a] & ~leaf_mask_;
    }
    // Within the same leaf only local_ moves: no lock, no descent, and the values stay those read
    // when the leaf was entered.
    if (leaf == leaf_origin_) {
        return;
    }
    leaf_origin_ = leaf;
    expanded_ = false;
    const auto& own = neighbourhood_[13];
    if (!own) {
        current_ = background_;
        return;
    }
    std::shared_lock lock(own->lock);
    const auto [node, s, lx, ly, lz] =
        descend_to(own->root, chunk_size_, local_[0], local_[1], local_[2], 1);
    switch (node->kind()) {
        case OctreeNode::Kind::None:
            current_ = own->fill;
            break;
        case OctreeNode::Kind::Uniform:
            current_ = node->value();
            break;
        case OctreeNode::Kind::EightValues:
            current_ = node->values()[static_cast<size_t>(octant_of(lx, ly, lz, s >> 1))];
            break;
        case OctreeNode::Kind::PackedLeaf:
            // Copied out as materials while the lock is held, so that later reads in this leaf
            // need neither the lock nor the node.
            node->leaf().unpack(cells_);
            expanded_ = true;
            break;
        default:
            current_ = own->fill;
            break;
    }
}

uint8_t VoxelCursor::neighbour(int32_t dx, int32_t dy, int32_t dz) const {
    const std::array<int64_t, 3> p{int64_t{local_[0]} + dx, int64_t{local_[1]} + dy,
                                   int64_t{local_[2]} + dz};
    const bool outside = p[0] < 0 || p[0] >= chunk_size_ || p[1] < 0 || p[1] >= chunk_size_ ||
                         p[2] < 0 || p[2] >= chunk_size_;
    if (outside) {
        // The right shift rounds down: with 64-cell chunks, -1 gives chunk -1 and local cell 63,
        // and 64 gives chunk 1 and cell 0.
        const int64_t sx = p[0] >> chunk_shift_;
        const int64_t sy = p[1] >> chunk_shift_;
        const int64_t sz = p[2] >> chunk_shift_;
        // Per axis, not only on the combined index: an offset of two chunks on
        // one axis and minus one on another would otherwise land on an
        // unrelated chunk of the neighbourhood.
        if (sx < -1 || sx > 1 || sy < -1 || sy > 1 || sz < -1 || sz > 1) {
            return background_;
        }
        // x runs fastest and the own chunk is 13: offsets (-1, 0, 1) give 9 - 1 + 13 = 21.
        const auto& chunk = neighbourhood_[static_cast<size_t>(sz * 9 + sy * 3 + sx + 13)];
        if (!chunk) {
            return background_;
        }
        std::shared_lock lock(chunk->lock);
        return chunk->material_at(static_cast<int32_t>(p[0] & chunk_mask_),
                                  static_cast<int32_t>(p[1] & chunk_mask_),
                                  static_cast<int32_t>(p[2] & chunk_mask_), lock);
    }
    const auto px = static_cast<int32_t>(p[0]);
    const auto py = static_cast<int32_t>(p[1]);
    const auto pz = static_cast<int32_t>(p[2]);
    // Still in the leaf seek loaded: answered from the cursor's copy, without a lock.
    if ((px & ~leaf_mask_) == leaf_origin_[0] && (py & ~leaf_mask_) == leaf_origin_[1] &&
        (pz & ~leaf_mask_) == leaf_origin_[2]) {
        return expanded_ ? cells_[static_cast<size_t>(cell_index(px, py, pz))] : current_;
    }
    const auto& own = neighbourhood_[13];
    if (!own) {
        return background_;
    }
    // Another leaf of the own chunk is read from the tree under the lock; the loaded leaf stays as
    // it is.
    std::shared_lock lock(own->lock);
    return own->material_at(px, py, pz, lock);
}

}  // namespace lib_voxel
