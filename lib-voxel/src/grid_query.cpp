#include "lib_voxel/grid_query.hpp"

namespace lib_voxel {

uint64_t count_voxels_in_grid(const VoxelGrid& grid, const VolumeQuery& query, uint8_t target) {
    uint64_t n = 0;
    for (const ChunkPosition& at : voxel_blocks_in_box(grid, query)) {
        const LocatedQuery q{&query, at.origin};
        const std::shared_ptr<VoxelChunk> chunk = grid.find_chunk(at.key);
        if (chunk) {
            n += count_voxels_in_chunk(*chunk, q, target);
        } else if (state_matches(grid.background(), target)) {
            n += count_cube_in_volume(q, {0, 0, 0, grid.chunk_size()});
        }
    }
    return n;
}

}  // namespace lib_voxel
