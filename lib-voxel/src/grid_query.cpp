/*
 * Counts voxels over a grid of chunks in two ways: those inside a volume whose state passes a
 * test, and a tally per state over whole chunks. A position without a chunk stands for a full cube
 * of the grid's background. The census functions add to the caller's tallies without clearing
 * them, so calls accumulate.
 */
#include "lib_voxel/grid_query.hpp"

#include <algorithm>
#include <shared_mutex>

namespace lib_voxel {
namespace {

uint64_t cube_volume(int32_t edge) {
    // Widened before multiplying: an edge of 2048 gives 2^33, too big for 32 bits.
    const auto e = static_cast<uint64_t>(edge);
    return e * e * e;
}

// `edge` is the node's side in voxels and halves at each level, so a uniform child of a 16-edge
// node adds 512.
void add_node_census(const OctreeNode& node, int32_t edge, StateCensus& census) {
    switch (node.kind()) {
        case OctreeNode::Kind::Uniform:
            census[node.value()] += cube_volume(edge);
            return;
        case OctreeNode::Kind::EightValues:
            for (const uint8_t v : node.values()) {
                census[v] += cube_volume(edge / 2);
            }
            return;
        case OctreeNode::Kind::Internal:
            for (const OctreeNode& child : node.children()) {
                add_node_census(child, edge / 2, census);
            }
            return;
        case OctreeNode::Kind::PackedLeaf: {
            const PackedLeaf& leaf = node.leaf();
            if (leaf.byte_mode()) {
                for (size_t i = 0; i < leaf.cell_count; ++i) {
                    ++census[leaf.cell(i)];
                }
                return;
            }
            // Reads the stored counts instead of the cells, so they must match them; slots sharing
            // a state add up.
            for (size_t k = 0; k < std::min<size_t>(leaf.palette_len, 16); ++k) {
                census[leaf.palette[k]] += leaf.counts[k];
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

uint64_t count_voxels_at(const VoxelGrid& grid, const VolumeQuery& query, const ChunkPosition& at,
                         StateTest test) {
    const LocatedQuery q{&query, at.origin};
    const std::shared_ptr<VoxelChunk> chunk = grid.find_chunk(at.key);
    if (chunk) {
        return count_voxels_in_chunk(*chunk, q, test);
    }
    // One test of the background settles the state, leaving just geometry to count.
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

void add_chunk_census(const VoxelChunk& chunk, StateCensus& census) {
    std::shared_lock<std::shared_mutex> lock(chunk.lock);
    // A chunk without a tree holds `fill` throughout.
    if (chunk.root.kind() == OctreeNode::Kind::None) {
        census[chunk.fill] += cube_volume(chunk.size);
        return;
    }
    add_node_census(chunk.root, chunk.size, census);
}

void add_chunks_census(const VoxelGrid& grid, std::span<const ChunkPosition> chunks,
                       StateCensus& census) {
    // Chunks are locked one at a time, and a repeated position is counted again.
    for (const ChunkPosition& at : chunks) {
        if (const std::shared_ptr<VoxelChunk> chunk = grid.find_chunk(at.key)) {
            add_chunk_census(*chunk, census);
        } else {
            census[grid.background()] += cube_volume(grid.chunk_size());
        }
    }
}

}  // namespace lib_voxel
