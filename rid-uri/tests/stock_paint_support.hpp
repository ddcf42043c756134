#pragma once
// Stock models of any voxel states for planning tests: every voxel of the
// grid's bounds is written from a function of its voxel indices, through the
// octree's own leaf and collapse operations.

#include <cstdint>
#include <functional>
#include <shared_mutex>

#include "lib_base/held.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace rid_uri::testing {

using VoxelState = std::function<uint8_t(int32_t, int32_t, int32_t)>;

inline lib_voxel::OctreeNode painted_node(const lib_voxel::VoxelGrid& grid,
                                          const lib_voxel::LeafSizes& chunk,
                                          const VoxelState& state, int32_t x0, int32_t y0,
                                          int32_t z0, int32_t edge) {
    using lib_voxel::OctreeNode;
    const lib_voxel::VoxelBox b = grid.bounds();
    const auto at = [&](int32_t x, int32_t y, int32_t z) -> uint8_t {
        const bool in = x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y &&
                        z >= b.min_z && z <= b.max_z;
        return in ? state(x, y, z) : grid.background();
    };
    if (edge == chunk.leaf_edge) {
        OctreeNode n = OctreeNode::uniform(at(x0, y0, z0));
        n.into_packed_leaf(chunk.leaf_cells);
        const int32_t s = chunk.leaf_shift;
        for (int32_t z = 0; z < edge; ++z) {
            for (int32_t y = 0; y < edge; ++y) {
                for (int32_t x = 0; x < edge; ++x) {
                    const size_t cell = static_cast<size_t>(x + (y << s) + (z << (2 * s)));
                    const uint8_t slot = n.leaf().reserve_palette(at(x0 + x, y0 + y, z0 + z));
                    n.leaf().set_range(cell, cell + 1, slot);
                }
            }
        }
        n.compact();
        return n;
    }
    OctreeNode n = OctreeNode::internal();
    const int32_t h = edge / 2;
    for (int k = 0; k < 8; ++k) {
        n.children()[static_cast<size_t>(k)] =
            painted_node(grid, chunk, state, x0 + (k & 1) * h, y0 + ((k >> 1) & 1) * h,
                         z0 + ((k >> 2) & 1) * h, h);
    }
    n.collapse();
    return n;
}

// The pass that writes a painted octree into every chunk it is given.
class PaintMarker final : public lib_voxel::ChunkMarker {
  public:
    PaintMarker(const lib_voxel::VoxelGrid& grid, const VoxelState& state)
        : grid_(grid), state_(state) {}

    int classify_chunk(const lib_voxel::ChunkPosition&, int32_t) const override {
        return lib_voxel::kPartial;
    }
    void walk(const lib_voxel::LeafSizes& sizes, lib_voxel::OctreeNode& root,
              const lib_voxel::ChunkPosition& at, int32_t edge,
              lib_base::HeldExclusive<std::shared_mutex>) const override {
        root = painted_node(grid_, sizes, state_, at.origin[0], at.origin[1], at.origin[2], edge);
    }
    // Never the state it was: every chunk is rewritten.
    uint8_t changed(uint8_t state, uint8_t, lib_voxel::FlagMode) const override {
        return static_cast<uint8_t>(~state);
    }

  private:
    const lib_voxel::VoxelGrid& grid_;
    const VoxelState& state_;
};

// Writes state(x, y, z) into every voxel of the grid's bounds.
inline void paint_grid(lib_voxel::VoxelGrid& grid, const VoxelState& state) {
    const lib_voxel::VoxelBox b = grid.bounds();
    lib_voxel::BoxVolume everything(b);
    const lib_voxel::VolumeQuery query = lib_voxel::VolumeQuery::in_grid(everything, grid);
    lib_voxel::mark_chunks(grid, lib_voxel::voxel_blocks_in_box(grid, query), 0xFF,
                           lib_voxel::FlagMode::Set, PaintMarker(grid, state));
}

}  // namespace rid_uri::testing
