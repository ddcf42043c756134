#include "lib_voxel/grid_query.hpp"

namespace lib_voxel {

uint64_t count_voxels_at(const VoxelGrid& grid, const VolumeQuery& query, const ChunkPosition& at,
                         StateTest test) {
    const LocatedQuery q{&query, at.origin};
    const std::shared_ptr<VoxelChunk> chunk = grid.find_chunk(at.key);
    if (chunk) {
        return count_voxels_in_chunk(*chunk, q, test);
    }
    return test.matches(grid.background()) ? count_cube_in_volume(q, {0, 0, 0, grid.chunk_size()})
                                           : 0;
}

uint64_t count_voxels_in_grid(const VoxelGrid& grid, const VolumeQuery& query, StateTest test) {
    uint64_t n = 0;
    for (const ChunkPosition& at : voxel_blocks_in_box(grid, query)) {
        n += count_voxels_at(grid, query, at, test);
    }
    return n;
}

}  // namespace lib_voxel
