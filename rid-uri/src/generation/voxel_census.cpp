#include "rid_uri/generation/voxel_census.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_set>

#include "lib_base/saturate.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/grid_query.hpp"

namespace rid_uri::generation {
namespace {

using lib_voxel::ChunkPosition;
using lib_voxel::OctreeNode;
using lib_voxel::QueryCube;
using lib_voxel::VoxelBox;
using lib_voxel::VoxelCursor;
using lib_voxel::VoxelGrid;

constexpr uint8_t kClaimBits = lib_voxel::kMaterialBit | lib_voxel::kMarkedBit;

bool is_cut(uint8_t state) {
    return (state & kClaimBits) == lib_voxel::kMarkedBit;
}

bool is_uncut(uint8_t state) {
    return (state & kClaimBits) == kClaimBits;
}

// The region as a volume query: its box as a volume, its clip box as the
// query's clip.
class RegionQuery {
  public:
    explicit RegionQuery(const VoxelRegion& region)
        : box_(region.box),
          query_{&box_, region.has_clip ? std::optional<VoxelBox>(region.clip) : std::nullopt} {}
    RegionQuery(const RegionQuery&) = delete;
    RegionQuery& operator=(const RegionQuery&) = delete;

    const lib_voxel::VolumeQuery& query() const { return query_; }

  private:
    lib_voxel::BoxVolume box_;
    lib_voxel::VolumeQuery query_;
};

// The voxels the region holds: its box cut by its clip box (min above max on
// some axis when none).
VoxelBox effective_box(const VoxelRegion& region) {
    VoxelBox b = region.box;
    if (region.has_clip) {
        b.min_x = std::max(b.min_x, region.clip.min_x);
        b.min_y = std::max(b.min_y, region.clip.min_y);
        b.min_z = std::max(b.min_z, region.clip.min_z);
        b.max_x = std::min(b.max_x, region.clip.max_x);
        b.max_y = std::min(b.max_y, region.clip.max_y);
        b.max_z = std::min(b.max_z, region.clip.max_z);
    }
    return b;
}

bool box_holds(const VoxelBox& b, int32_t x, int32_t y, int32_t z) {
    return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y && z >= b.min_z &&
           z <= b.max_z;
}

QueryCube octant(const QueryCube& c, int k) {
    const int32_t h = c.edge / 2;
    return {c.x + (k & 1) * h, c.y + ((k >> 1) & 1) * h, c.z + ((k >> 2) & 1) * h, h};
}

// A cube of a chunk (absolute voxel origin) that may hold uncut voxels of
// the region: wholly uncut, or a packed leaf to be read cell by cell.
struct Candidate {
    QueryCube cube;
    bool whole = false;
};

// Collects the candidates below a node whose cube is `cube` (absolute); the
// caller holds the chunk's read lock.
void collect_candidates(const VoxelRegion& region, const OctreeNode& node, const QueryCube& cube,
                        std::vector<Candidate>& out) {
    if (lib_voxel::classify_cube(region, {0, 0, 0}, {cube.x, cube.y, cube.z, cube.edge}) ==
        lib_voxel::kOutside) {
        return;
    }
    switch (node.kind()) {
        case OctreeNode::Kind::Uniform:
            if (is_uncut(node.value())) {
                out.push_back({cube, true});
            }
            return;
        case OctreeNode::Kind::EightValues: {
            const auto values = node.values();
            for (int k = 0; k < 8; ++k) {
                const QueryCube o = octant(cube, k);
                if (is_uncut(values[static_cast<size_t>(k)]) &&
                    lib_voxel::classify_cube(region, {0, 0, 0}, {o.x, o.y, o.z, o.edge}) !=
                        lib_voxel::kOutside) {
                    out.push_back({o, true});
                }
            }
            return;
        }
        case OctreeNode::Kind::PackedLeaf:
            if (lib_voxel::leaf_may_match(node.leaf(), census_test(CensusState::Uncut))) {
                out.push_back({cube, false});
            }
            return;
        case OctreeNode::Kind::Internal:
            for (int k = 0; k < 8; ++k) {
                collect_candidates(region, node.children()[static_cast<size_t>(k)], octant(cube, k),
                                   out);
            }
            return;
        default:
            return;
    }
}

// The isolated voxels of a wholly uncut cube inside `box` (the region).
// Every neighbour of a voxel off the cube's faces lies in the cube and is
// uncut, so those count at once; the cube's face voxels are read.
uint64_t isolated_in_uniform_cube(VoxelCursor& cursor, const QueryCube& cube, const VoxelBox& box) {
    const int32_t x0 = std::max(cube.x, box.min_x);
    const int32_t y0 = std::max(cube.y, box.min_y);
    const int32_t z0 = std::max(cube.z, box.min_z);
    const int32_t x1 = std::min(cube.x + cube.edge - 1, box.max_x);
    const int32_t y1 = std::min(cube.y + cube.edge - 1, box.max_y);
    const int32_t z1 = std::min(cube.z + cube.edge - 1, box.max_z);
    if (x0 > x1 || y0 > y1 || z0 > z1) {
        return 0;
    }
    // The cube's inner voxels, cut to the box.
    const int32_t ix0 = std::max(x0, cube.x + 1);
    const int32_t ix1 = std::min(x1, cube.x + cube.edge - 2);
    const int32_t iy0 = std::max(y0, cube.y + 1);
    const int32_t iy1 = std::min(y1, cube.y + cube.edge - 2);
    const int32_t iz0 = std::max(z0, cube.z + 1);
    const int32_t iz1 = std::min(z1, cube.z + cube.edge - 2);
    uint64_t n = 0;
    if (ix0 <= ix1 && iy0 <= iy1 && iz0 <= iz1) {
        n += static_cast<uint64_t>(ix1 - ix0 + 1) * static_cast<uint64_t>(iy1 - iy0 + 1) *
             static_cast<uint64_t>(iz1 - iz0 + 1);
    }
    const auto visit = [&](int32_t x, int32_t y, int32_t z) {
        cursor.seek(x, y, z);
        n += has_cut_neighbour(cursor) ? 0 : 1;
    };
    for (int32_t z = z0; z <= z1; ++z) {
        for (int32_t y = y0; y <= y1; ++y) {
            const bool inner_row = ix0 <= ix1 && y >= iy0 && y <= iy1 && z >= iz0 && z <= iz1;
            if (!inner_row) {
                for (int32_t x = x0; x <= x1; ++x) {
                    visit(x, y, z);
                }
                continue;
            }
            for (int32_t x = x0; x < ix0; ++x) {
                visit(x, y, z);
            }
            for (int32_t x = ix1 + 1; x <= x1; ++x) {
                visit(x, y, z);
            }
        }
    }
    return n;
}

// The isolated uncut voxels of a packed leaf inside `box`, read through the
// cursor's expanded copy of the leaf.
uint64_t isolated_in_leaf(VoxelCursor& cursor, const QueryCube& cube, const VoxelBox& box) {
    cursor.seek(cube.x, cube.y, cube.z);
    uint64_t n = 0;
    for (int32_t z = cube.z; z < cube.z + cube.edge; ++z) {
        for (int32_t y = cube.y; y < cube.y + cube.edge; ++y) {
            for (int32_t x = cube.x; x < cube.x + cube.edge; ++x) {
                if (!box_holds(box, x, y, z)) {
                    continue;
                }
                cursor.seek(x, y, z);
                if (is_uncut(cursor.value()) && !has_cut_neighbour(cursor)) {
                    ++n;
                }
            }
        }
    }
    return n;
}

// The isolated uncut voxels of one chunk slot of the region, voxel by voxel.
uint64_t examine_chunk(const VoxelGrid& grid, const VoxelRegion& region, const ChunkPosition& at) {
    const std::shared_ptr<lib_voxel::VoxelChunk> chunk = grid.find_chunk(at.key);
    const QueryCube whole{at.origin[0], at.origin[1], at.origin[2], grid.chunk_size()};
    std::vector<Candidate> candidates;
    if (!chunk) {
        if (!is_uncut(grid.background())) {
            return 0;
        }
        candidates.push_back({whole, true});
    } else {
        std::shared_lock lock(chunk->lock);
        if (chunk->root.kind() == OctreeNode::Kind::None) {
            if (!is_uncut(chunk->fill)) {
                return 0;
            }
            candidates.push_back({whole, true});
        } else {
            collect_candidates(region, chunk->root, whole, candidates);
        }
    }
    if (candidates.empty()) {
        return 0;
    }
    // The cursor reads the chunk under its own locks; the walk's lock is
    // released by now.
    VoxelCursor cursor(grid, grid.chunk_coord(0, at.origin[0]), grid.chunk_coord(1, at.origin[1]),
                       grid.chunk_coord(2, at.origin[2]));
    const VoxelBox box = effective_box(region);
    uint64_t n = 0;
    for (const Candidate& c : candidates) {
        n += c.whole ? isolated_in_uniform_cube(cursor, c.cube, box)
                     : isolated_in_leaf(cursor, c.cube, box);
    }
    return n;
}

// The keys of the stored chunks that hold a cut voxel, each tested under its
// read lock.
std::unordered_set<uint64_t> chunks_with_cut_voxels(const VoxelGrid& grid) {
    std::unordered_set<uint64_t> keys;
    for (const auto& [key, chunk] : grid.chunks()) {
        std::shared_lock lock(chunk->lock);
        const bool cut = chunk->root.kind() == OctreeNode::Kind::None
                             ? is_cut(chunk->fill)
                             : node_has_cut_voxel(chunk->root);
        if (cut) {
            keys.insert(key);
        }
    }
    return keys;
}

bool near_cut_chunk(const std::unordered_set<uint64_t>& keys, int64_t cx, int64_t cy, int64_t cz) {
    for (int64_t dz = -1; dz <= 1; ++dz) {
        for (int64_t dy = -1; dy <= 1; ++dy) {
            for (int64_t dx = -1; dx <= 1; ++dx) {
                if (keys.contains(VoxelGrid::chunk_key(cx + dx, cy + dy, cz + dz))) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

lib_voxel::StateTest census_test(CensusState state) {
    return {kClaimBits, state == CensusState::Uncut ? kClaimBits : lib_voxel::kMarkedBit};
}

VoxelRegion voxel_region_from_box(const VoxelGrid& grid, const std::array<double, 3>& corner_a,
                                  const std::array<double, 3>& corner_b) {
    const double r = grid.voxels_per_mm();
    std::array<int32_t, 3> first{};
    std::array<int32_t, 3> last{};
    for (size_t a = 0; a < 3; ++a) {
        const double lo = std::fmin(corner_a[a], corner_b[a]);
        const double hi = std::fmax(corner_a[a], corner_b[a]);
        first[a] = lib_base::to_i32(std::ceil(r * lo - 0.5 - 1e-6));
        // Saturated before the step down, so a NaN gives −1 and the lowest
        // value stays in range.
        const int64_t top = lib_base::to_i32(std::ceil(r * hi - 0.5 - 1e-6));
        last[a] =
            static_cast<int32_t>(std::max<int64_t>(top - 1, std::numeric_limits<int32_t>::min()));
        if (last[a] < first[a]) {
            first[a] = last[a] = lib_voxel::voxel_index(lo, r);
        }
    }
    const VoxelBox box{first[0], first[1], first[2], last[0], last[1], last[2]};
    const VoxelBox bounds = grid.bounds();
    const bool contained = box.min_x >= bounds.min_x && box.max_x <= bounds.max_x &&
                           box.min_y >= bounds.min_y && box.max_y <= bounds.max_y &&
                           box.min_z >= bounds.min_z && box.max_z <= bounds.max_z;
    return contained ? VoxelRegion(box) : VoxelRegion(box, bounds);
}

std::vector<ChunkPosition> chunk_positions_in_region(const VoxelGrid& grid,
                                                     const VoxelRegion& region) {
    return grid.chunks_in_box(
        region.box, region.has_clip ? std::optional<VoxelBox>(region.clip) : std::nullopt);
}

uint64_t count_voxels_in_region(const VoxelGrid& grid, const VoxelRegion& region,
                                CensusState state) {
    const RegionQuery q(region);
    return lib_voxel::count_voxels_in_grid(grid, q.query(), census_test(state));
}

uint64_t count_isolated_uncut(const VoxelGrid& grid, const VoxelRegion& region) {
    const std::vector<ChunkPosition> positions = chunk_positions_in_region(grid, region);
    uint64_t n = 0;
    if (is_cut(grid.background())) {
        for (const ChunkPosition& at : positions) {
            n += examine_chunk(grid, region, at);
        }
        return n;
    }
    const std::unordered_set<uint64_t> cut_chunks = chunks_with_cut_voxels(grid);
    if (cut_chunks.empty()) {
        return count_voxels_in_region(grid, region, CensusState::Uncut);
    }
    const RegionQuery q(region);
    const lib_voxel::StateTest uncut = census_test(CensusState::Uncut);
    for (const ChunkPosition& at : positions) {
        const bool near =
            near_cut_chunk(cut_chunks, grid.chunk_coord(0, at.origin[0]),
                           grid.chunk_coord(1, at.origin[1]), grid.chunk_coord(2, at.origin[2]));
        n += near ? examine_chunk(grid, region, at)
                  : lib_voxel::count_voxels_at(grid, q.query(), at, uncut);
    }
    return n;
}

bool has_cut_neighbour(const VoxelCursor& cursor) {
    const auto& local = cursor.local();
    const int32_t mask = cursor.leaf_size() - 1;
    const bool inner = std::all_of(local.begin(), local.end(), [&](int32_t v) {
        const int32_t in_block = v & mask;
        return in_block >= 1 && in_block <= mask - 1;
    });
    if (inner && !cursor.leaf_expanded()) {
        return is_cut(cursor.current_value());
    }
    if (inner) {
        const auto& cells = cursor.cells();
        for (int32_t dz = -1; dz <= 1; ++dz) {
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t i =
                        cursor.cell_index(local[0] + dx, local[1] + dy, local[2] + dz);
                    if ((dx != 0 || dy != 0 || dz != 0) && is_cut(cells[static_cast<size_t>(i)])) {
                        return true;
                    }
                }
            }
        }
        return false;
    }
    for (int32_t dz = -1; dz <= 1; ++dz) {
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if ((dx != 0 || dy != 0 || dz != 0) && is_cut(cursor.neighbour(dx, dy, dz))) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool node_has_cut_voxel(const OctreeNode& node) {
    switch (node.kind()) {
        case OctreeNode::Kind::Uniform:
            return is_cut(node.value());
        case OctreeNode::Kind::EightValues: {
            const auto values = node.values();
            return std::any_of(values.begin(), values.end(), is_cut);
        }
        case OctreeNode::Kind::PackedLeaf:
            return lib_voxel::leaf_may_match(node.leaf(), census_test(CensusState::Cut));
        case OctreeNode::Kind::Internal:
            return std::any_of(node.children().begin(), node.children().end(),
                               [](const OctreeNode& child) { return node_has_cut_voxel(child); });
        default:
            return false;
    }
}

}  // namespace rid_uri::generation
