#include "rid_uri/operation/region_clear.hpp"

#include <algorithm>
#include <span>

#include "lib_voxel/flag_clear.hpp"
#include "lib_voxel/volume.hpp"

namespace rid_uri::operation {
namespace {

using lib_voxel::OctreeNode;
using lib_voxel::VoxelBox;

bool misses(const VoxelBox& b, int64_t x0, int64_t y0, int64_t z0, int64_t x1, int64_t y1,
            int64_t z1) {
    return x1 < b.min_x || x0 > b.max_x || y1 < b.min_y || y0 > b.max_y || z1 < b.min_z ||
           z0 > b.max_z;
}

bool inside(const VoxelBox& b, int64_t x, int64_t y, int64_t z) {
    return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y && z >= b.min_z &&
           z <= b.max_z;
}

// The spans of column (x, y); empty when the column lies outside the
// rectangle or its offsets do not fit the lists.
std::span<const std::pair<int32_t, int32_t>> column_spans(const ColumnSpanRegion& r, int64_t x,
                                                          int64_t y) {
    if (x < r.origin_x || y < r.origin_y) {
        return {};
    }
    const auto col = static_cast<uint64_t>(x - r.origin_x);
    if (col >= r.columns_per_row) {
        return {};
    }
    const auto row = static_cast<uint64_t>(y - r.origin_y);
    // A row number this large cannot index the offsets: the product would
    // pass them (and could wrap).
    if (r.columns_per_row != 0 && row > (r.span_offsets.size() / r.columns_per_row)) {
        return {};
    }
    const uint64_t c = row * r.columns_per_row + col;
    if (c >= r.span_offsets.size() || c + 1 >= r.span_offsets.size()) {
        return {};
    }
    const uint64_t open = r.span_offsets[c];
    const uint64_t close = r.span_offsets[c + 1];
    if (close < open || close > r.spans.size()) {
        return {};
    }
    return std::span(r.spans).subspan(open, close - open);
}

bool in_spans(std::span<const std::pair<int32_t, int32_t>> spans, int32_t z) {
    return std::any_of(spans.begin(), spans.end(),
                       [z](const auto& s) { return s.first <= z && z <= s.second; });
}

void clear_leaf(const LeafLayout& layout, OctreeNode& node, const RegionCube& cube,
                const ChunkRegionQuery& query, uint8_t mask) {
    if (node.kind() == OctreeNode::Kind::Uniform) {
        if ((node.value() & mask) == 0) {
            return;
        }
        node.into_packed_leaf(layout.cells);
    }
    if (node.kind() != OctreeNode::Kind::PackedLeaf) {
        return;
    }
    lib_voxel::PackedLeaf& leaf = node.leaf();
    const lib_voxel::PaletteRemap table = lib_voxel::block_clear_flags(leaf, mask);
    const bool direct = leaf.byte_mode();
    const ColumnSpanRegion& region = *query.region;
    const int32_t s = layout.shift;
    const int32_t h = layout.edge / 2;
    const int64_t gx = static_cast<int64_t>(cube.x) + query.chunk_x;
    const int64_t gy = static_cast<int64_t>(cube.y) + query.chunk_y;
    const int64_t gz = static_cast<int64_t>(cube.z) + query.chunk_z;
    for (int i = 0; i < 8; ++i) {
        const int32_t ox = (i & 1) * h;
        const int32_t oy = ((i >> 1) & 1) * h;
        const int32_t oz = (i >= 4) ? h : 0;
        const RegionCube octant{cube.x + ox, cube.y + oy, cube.z + oz, h};
        if (region_cube_overlap(query, octant) == lib_voxel::kOutside) {
            continue;
        }
        for (int32_t lz = oz; lz < oz + h; ++lz) {
            const int64_t z = gz + lz;
            for (int32_t ly = oy; ly < oy + h; ++ly) {
                const int64_t y = gy + ly;
                const int64_t row_x0 = gx + ox;
                const int64_t row_x1 = row_x0 + h - 1;
                if (query.clip) {
                    const VoxelBox& c = *query.clip;
                    if (y < c.min_y || y > c.max_y || z < c.min_z || z > c.max_z ||
                        std::max<int64_t>(c.min_x, row_x0) > std::min<int64_t>(c.max_x, row_x1)) {
                        continue;
                    }
                }
                const size_t row_cell =
                    (static_cast<size_t>(lz) << (2 * s)) + (static_cast<size_t>(ly) << s);
                // Consecutive cleared cells of the row go to the leaf as one
                // run; the result is that of clearing them one by one.
                size_t run_from = 0;
                size_t run_to = 0;
                const auto flush = [&] {
                    if (run_to > run_from) {
                        lib_voxel::block_clear_flags_range(leaf, run_from, run_to, direct, table,
                                                           mask);
                    }
                    run_from = run_to = 0;
                };
                for (int32_t lx = ox; lx < ox + h; ++lx) {
                    const int64_t x = gx + lx;
                    const bool hit = (!query.clip || inside(*query.clip, x, y, z)) &&
                                     in_spans(column_spans(region, x, y), static_cast<int32_t>(z));
                    if (!hit) {
                        flush();
                        continue;
                    }
                    const size_t cell = row_cell + static_cast<size_t>(lx);
                    if (run_to != cell) {
                        flush();
                        run_from = cell;
                    }
                    run_to = cell + 1;
                }
                flush();
            }
        }
    }
    node.compact();
}

}  // namespace

int region_cube_overlap(const ChunkRegionQuery& query, const RegionCube& cube) {
    const int64_t x0 = static_cast<int64_t>(cube.x) + query.chunk_x;
    const int64_t y0 = static_cast<int64_t>(cube.y) + query.chunk_y;
    const int64_t z0 = static_cast<int64_t>(cube.z) + query.chunk_z;
    const int64_t x1 = x0 + cube.edge - 1;
    const int64_t y1 = y0 + cube.edge - 1;
    const int64_t z1 = z0 + cube.edge - 1;
    if (query.clip && misses(*query.clip, x0, y0, z0, x1, y1, z1)) {
        return lib_voxel::kOutside;
    }
    if (!query.region || misses(query.region->bounds, x0, y0, z0, x1, y1, z1)) {
        return lib_voxel::kOutside;
    }
    return lib_voxel::kPartial;
}

void clear_flags_in_region(const LeafLayout& layout, OctreeNode& node, const RegionCube& cube,
                           const ChunkRegionQuery& query, uint8_t mask,
                           lib_base::HeldExclusive<std::shared_mutex> chunk_lock) {
    if (region_cube_overlap(query, cube) == lib_voxel::kOutside) {
        return;
    }
    if (cube.edge != layout.edge) {
        node.subdivide();
        if (node.kind() == OctreeNode::Kind::Internal) {
            const int32_t h = cube.edge / 2;
            auto children = node.children();
            for (int i = 0; i < 8; ++i) {
                const RegionCube child{cube.x + (i & 1) * h, cube.y + ((i >> 1) & 1) * h,
                                       cube.z + ((i >> 2) & 1) * h, h};
                clear_flags_in_region(layout, children[static_cast<size_t>(i)], child, query, mask,
                                      chunk_lock);
            }
        }
        node.collapse();
        return;
    }
    clear_leaf(layout, node, cube, query, mask);
}

}  // namespace rid_uri::operation
