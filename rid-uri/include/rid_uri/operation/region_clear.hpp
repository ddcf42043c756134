#pragma once
// Taking flag bits off the stock voxels that lie inside a region given as
// vertical spans per voxel column: how the marking stage unmarks the material
// of an imported model. The visit works in place on one chunk's octree,
// under that chunk's write lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "lib_base/held.hpp"
#include "lib_voxel/octree.hpp"
#include "lib_voxel/voxel_box.hpp"

namespace rid_uri::operation {

// Spans of voxel layers per column over a rectangle of columns, in grid
// voxel indices. Column (x, y) has the number (y − origin_y) ×
// columns_per_row + (x − origin_x) and owns spans[span_offsets[c] ..
// span_offsets[c + 1]); each span holds both its ends.
struct ColumnSpanRegion {
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    uint64_t columns_per_row = 0;
    std::vector<uint64_t> span_offsets;
    std::vector<std::pair<int32_t, int32_t>> spans;
    // Holds every column and every span.
    lib_voxel::VoxelBox bounds;
};

// The region as one chunk sees it. Cubes handed to the visit are relative to
// the chunk origin.
struct ChunkRegionQuery {
    std::shared_ptr<const ColumnSpanRegion> region;
    std::optional<lib_voxel::VoxelBox> clip;
    int32_t chunk_x = 0;
    int32_t chunk_y = 0;
    int32_t chunk_z = 0;
};

// A cube of a chunk: origin relative to the chunk and edge, in voxels.
struct RegionCube {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t edge = 0;
};

// The leaf geometry of a chunk: a leaf has edge 2^shift and cells voxels.
struct LeafLayout {
    uint64_t cells = 0;
    int32_t shift = 0;
    int32_t edge = 1;
};

// lib_voxel::kOutside or lib_voxel::kPartial, never kInside: every voxel
// reached is tested against its column's spans. A cube touching the region's
// box or the clip box on a face overlaps it.
int region_cube_overlap(const ChunkRegionQuery& query, const RegionCube& cube);

// Clears the bits of `mask` in every voxel of the node's cube that lies
// inside the region (and the clip box), leaving every other bit and voxel as
// it was; leaves end compacted and internal nodes collapsed where their
// children are uniform. Under the chunk's write lock, which `chunk_lock`
// proves.
void clear_flags_in_region(const LeafLayout& layout, lib_voxel::OctreeNode& node,
                           const RegionCube& cube, const ChunkRegionQuery& query, uint8_t mask,
                           lib_base::HeldExclusive<std::shared_mutex> chunk_lock);

}  // namespace rid_uri::operation
