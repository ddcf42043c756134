#pragma once
// Writes a run of voxels along x through the grid's structural edits, the way
// a marking pass does: chunk inserted when absent, edited under its write lock
// while the map's read lock is held, octree subdivided down to the leaf,
// leaf palette reserved, cells set, leaf compacted and nodes collapsed on the
// way back up, empty chunks pruned.

#include <algorithm>
#include <mutex>

#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel::testing {

struct RowWriter {
    int32_t leaf_size;
    int32_t leaf_shift;
    uint64_t leaf_cells;
    int32_t y;
    int32_t z;
    int32_t x0;
    int32_t x1;
    uint8_t value;

    // node covers [ox, ox + s) etc., chunk-local; the run is x0..x1 local.
    void write(OctreeNode& node, int32_t ox, int32_t oy, int32_t oz, int32_t s) const {
        if (node.kind() == OctreeNode::Kind::Uniform && node.value() == value) {
            return;
        }
        if (s > leaf_size) {
            node.subdivide();
            const int32_t half = s / 2;
            for (int i = 0; i < 8; ++i) {
                const int32_t cx = ox + (i & 1) * half;
                const int32_t cy = oy + ((i >> 1) & 1) * half;
                const int32_t cz = oz + (i >> 2) * half;
                if (y < cy || y >= cy + half || z < cz || z >= cz + half || x1 < cx ||
                    x0 >= cx + half) {
                    continue;
                }
                write(node.children()[static_cast<size_t>(i)], cx, cy, cz, half);
            }
            node.collapse();
            return;
        }
        node.into_packed_leaf(leaf_cells);
        PackedLeaf& leaf = node.leaf();
        const uint8_t slot = leaf.reserve_palette(value);
        const int32_t from = std::max(x0, ox) - ox;
        const int32_t to = std::min(x1, ox + s - 1) - ox + 1;
        const size_t row = (static_cast<size_t>(y - oy) << leaf_shift) +
                           (static_cast<size_t>(z - oz) << (2 * leaf_shift));
        leaf.set_range(row + static_cast<size_t>(from), row + static_cast<size_t>(to), slot);
        node.compact();
    }
};

// Sets voxels x0..x1 of row (y, z) to `value`; the run must lie in the grid.
inline void write_run(VoxelGrid& grid, int32_t y, int32_t z, int32_t x0, int32_t x1,
                      uint8_t value) {
    const int32_t mask = grid.chunk_mask();
    int32_t x = x0;
    while (x <= x1) {
        const int64_t cx = grid.chunk_coord(0, x);
        const int32_t chunk_end =
            static_cast<int32_t>(grid.chunk_origin(0, cx) + grid.chunk_size() - 1);
        const int32_t end = std::min(x1, chunk_end);
        const uint64_t key =
            VoxelGrid::chunk_key(cx, grid.chunk_coord(1, y), grid.chunk_coord(2, z));
        grid.find_or_insert_chunk(key);
        {
            auto map_lock = grid.lock_map_shared();
            if (auto chunk = grid.find_chunk(key, map_lock)) {
                std::unique_lock lock(chunk->lock);
                if (!(chunk->root.kind() == OctreeNode::Kind::None && chunk->fill == value)) {
                    if (chunk->root.kind() == OctreeNode::Kind::None) {
                        chunk->root.set_uniform(chunk->fill);
                    }
                    const auto local = [&](int axis, int32_t v) {
                        return static_cast<int32_t>(
                            (int64_t{v} - grid.min()[static_cast<size_t>(axis)]) & mask);
                    };
                    const RowWriter w{
                        chunk->leaf_size, chunk->leaf_shift, chunk->leaf_cells, local(1, y),
                        local(2, z),      local(0, x),       local(0, end),     value};
                    w.write(chunk->root, 0, 0, 0, chunk->size);
                    if (chunk->root.kind() == OctreeNode::Kind::Uniform) {
                        chunk->fill = chunk->root.value();
                        chunk->root.set_none();
                    }
                }
            }
        }
        grid.prune_chunk(key);
        x = end + 1;
    }
}

}  // namespace lib_voxel::testing
