/*
 * Reports the voxels of a box whose state passes a test, as boxes rather than one by one. Each
 * chunk meeting the box is walked down its octree under a shared lock, and cubes outside the
 * region are dropped early. Uniform cubes are reported whole or clipped, and leaf cells are joined
 * into runs along x. The visitor is called while the chunk's lock is held, so it must not lock the
 * same chunk for writing.
 */
#include "lib_voxel/voxel_visit.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

namespace lib_voxel {
namespace {

// Made anew for each chunk, and holds references to the region and the visitor, so it must not
// outlive the visit_voxels call. Its methods take chunk-local coordinates, and origin turns them
// into grid indexes.
struct ChunkVisit {
    const StockRegion& region;
    std::array<int32_t, 3> origin;  // grid index of the chunk's lowest voxel
    int32_t leaf_shift;
    int32_t leaf_size;
    StateTest test;
    const VoxelBoxVisitor& visit;

    // The part of the chunk-local cube inside the region, as a box of grid
    // indexes (the cube is known to overlap it).
    VoxelBox clipped(int32_t x, int32_t y, int32_t z, int32_t edge) const {
        const VoxelBox& b = region.box;
        // Box ends are inclusive, hence the - 1. With origin 32, x 8 and edge 8 the cube covers
        // 40-47, and a region ending at 44 leaves 40-44.
        VoxelBox out{std::max(origin[0] + x, b.min_x),
                     std::max(origin[1] + y, b.min_y),
                     std::max(origin[2] + z, b.min_z),
                     std::min(origin[0] + x + edge - 1, b.max_x),
                     std::min(origin[1] + y + edge - 1, b.max_y),
                     std::min(origin[2] + z + edge - 1, b.max_z)};
        if (region.has_clip) {
            const VoxelBox& c = region.clip;
            out = {std::max(out.min_x, c.min_x), std::max(out.min_y, c.min_y),
                   std::max(out.min_z, c.min_z), std::min(out.max_x, c.max_x),
                   std::min(out.max_y, c.max_y), std::min(out.max_z, c.max_z)};
        }
        return out;
    }

    void uniform(uint8_t value, int32_t x, int32_t y, int32_t z, int32_t edge, int cls) const {
        if (!test.matches(value)) {
            return;
        }
        // Class 1 means the cube lies wholly in the region and needs no clipping. Callers have
        // already dropped class 0, so what remains is a partial overlap.
        if (cls == 1) {
            visit(VoxelBox{origin[0] + x, origin[1] + y, origin[2] + z, origin[0] + x + edge - 1,
                           origin[1] + y + edge - 1, origin[2] + z + edge - 1});
            return;
        }
        visit(clipped(x, y, z, edge));
    }

    void node(const OctreeNode& node, uint8_t fill, int32_t x, int32_t y, int32_t z,
              int32_t edge) const {
        const int cls = classify_cube(region, origin, {x, y, z, edge});
        // Stops the descent here, so nothing below a cube outside the region is read.
        if (cls == 0) {
            return;
        }
        switch (node.kind()) {
            // A node without content stands for the chunk's fill value, which is handed down the
            // recursion for this case.
            case OctreeNode::Kind::None:
                uniform(fill, x, y, z, edge, cls);
                return;
            case OctreeNode::Kind::Uniform:
                uniform(node.value(), x, y, z, edge, cls);
                return;
            case OctreeNode::Kind::EightValues: {
                const int32_t half = edge / 2;
                const std::array<uint8_t, 8> values = node.values();
                for (int k = 0; k < 8; ++k) {
                    // The state is tested first, so an octant that fails it costs no cube
                    // classification.
                    if (!test.matches(values[static_cast<size_t>(k)]))
                        continue;
                    // Bit 0 of k selects the x half, bit 1 the y half and bit 2 the z half. With
                    // edge 16, k = 5 is the octant at x + 8, y, z + 8.
                    const int32_t cx = x + (k & 1) * half;
                    const int32_t cy = y + ((k >> 1) & 1) * half;
                    const int32_t cz = z + (k >> 2) * half;
                    // Classified again for each octant, because a parent that overlaps the region
                    // partly can have children wholly inside or outside it.
                    const int child = classify_cube(region, origin, {cx, cy, cz, half});
                    if (child != 0)
                        uniform(values[static_cast<size_t>(k)], cx, cy, cz, half, child);
                }
                return;
            }
            case OctreeNode::Kind::Internal: {
                const int32_t half = edge / 2;
                const auto children = node.children();
                for (int k = 0; k < 8; ++k) {
                    // this-> is needed because the parameter node hides the method of the same
                    // name.
                    this->node(children[static_cast<size_t>(k)], fill, x + (k & 1) * half,
                               y + ((k >> 1) & 1) * half, z + (k >> 2) * half, half);
                }
                return;
            }
            case OctreeNode::Kind::PackedLeaf:
                leaf(node.leaf(), x, y, z, edge);
                return;
        }
    }

    // Passing cells of a leaf, one box per run of them along x.
    void leaf(const PackedLeaf& packed, int32_t x, int32_t y, int32_t z, int32_t edge) const {
        // Asked before unpacking, so a leaf that cannot match costs no expansion.
        if (!leaf_may_match(packed, test)) {
            return;
        }
        std::array<uint8_t, PackedLeaf::kMaxExpandedCells> cells{};
        // The row offsets below assume rows of leaf_size cells within this buffer, so a leaf that
        // does not fit that layout is passed over.
        if (packed.unpack(cells) > cells.size() || edge != leaf_size) {
            return;
        }
        const VoxelBox in = clipped(x, y, z, edge);
        const int32_t gx = origin[0] + x;
        const int32_t gy = origin[1] + y;
        const int32_t gz = origin[2] + z;
        for (int32_t vz = in.min_z; vz <= in.max_z; ++vz) {
            for (int32_t vy = in.min_y; vy <= in.max_y; ++vy) {
                // Cells lie with x running fastest, then y, then z. With leaf_shift 4, local z 2
                // and y 3 start at 2 * 256 + 3 * 16 = 560.
                const size_t row = (static_cast<size_t>(vz - gz) << (2 * leaf_shift)) +
                                   (static_cast<size_t>(vy - gy) << leaf_shift);
                int32_t vx = in.min_x;
                while (vx <= in.max_x) {
                    if (!test.matches(cells[row + static_cast<size_t>(vx - gx)])) {
                        ++vx;
                        continue;
                    }
                    const int32_t start = vx;
                    // Looks one cell ahead, so vx ends on the last passing cell and never leaves
                    // the clipped box. Passing cells at x 3, 4, 5 and 7 give the boxes 3-5 and
                    // 7-7.
                    while (vx + 1 <= in.max_x &&
                           test.matches(cells[row + static_cast<size_t>(vx + 1 - gx)]))
                        ++vx;
                    visit(VoxelBox{start, vy, vz, vx, vy, vz});
                    ++vx;
                }
            }
        }
    }
};

}  // namespace

void visit_voxels(const VoxelGrid& grid, const VoxelBox& box, StateTest test,
                  const VoxelBoxVisitor& visit) {
    const StockRegion region(box, grid.bounds());
    const int32_t size = grid.chunk_size();
    for (const ChunkPosition& at : grid.chunks_in_box(box, std::nullopt)) {
        const std::shared_ptr<VoxelChunk> chunk = grid.find_chunk(at.key);
        // A chunk that does not exist stands for a cube of background, so it is tested and
        // reported as one uniform cube.
        if (!chunk) {
            const int32_t shift = std::min(grid.chunk_shift(), 4);
            const ChunkVisit absent{region, at.origin, shift, 1 << shift, test, visit};
            const int cls = classify_cube(region, at.origin, {0, 0, 0, size});
            if (cls != 0)
                absent.uniform(grid.background(), 0, 0, 0, size, cls);
            continue;
        }
        // Held for the whole walk, so root, fill and the leaves cannot change under a writer that
        // takes the lock, while other readers may go on.
        std::shared_lock lock(chunk->lock);
        const ChunkVisit walk{region, at.origin, chunk->leaf_shift, chunk->leaf_size, test, visit};
        walk.node(chunk->root, chunk->fill, 0, 0, 0, chunk->size);
    }
}

}  // namespace lib_voxel
