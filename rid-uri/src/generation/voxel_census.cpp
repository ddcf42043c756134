#include "rid_uri/generation/voxel_census.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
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

// A tile of at most 16 voxels a side inside one candidate cube, framed by
// one layer of its neighbours: row [z][y] of a frame holds the voxels
// (x0 − 1 + i, y0 − 1 + y, z0 − 1 + z) as bit i. A whole tile of uncut voxels
// or a leaf is settled by its frame's rows at once: the cut voxels are grown
// by one voxel in every direction and the uncut voxels of the region outside
// that growth are the isolated ones.
constexpr int32_t kTileEdge = 16;
constexpr size_t kFrame = kTileEdge + 2;
using FrameRows = std::array<std::array<uint32_t, kFrame>, kFrame>;

// The rows grown by one voxel along x, y and z (the 26 neighbours and the
// voxel itself), within a frame of `f` voxels a side.
FrameRows grown(const FrameRows& in, size_t f) {
    const uint32_t mask = (uint32_t{1} << f) - 1;
    FrameRows along_x{};
    for (size_t z = 0; z < f; ++z) {
        for (size_t y = 0; y < f; ++y) {
            const uint32_t r = in[z][y];
            along_x[z][y] = (r | r << 1 | r >> 1) & mask;
        }
    }
    FrameRows along_y{};
    for (size_t z = 0; z < f; ++z) {
        for (size_t y = 0; y < f; ++y) {
            uint32_t r = along_x[z][y];
            r |= y > 0 ? along_x[z][y - 1] : 0;
            r |= y + 1 < f ? along_x[z][y + 1] : 0;
            along_y[z][y] = r;
        }
    }
    FrameRows out{};
    for (size_t z = 0; z < f; ++z) {
        for (size_t y = 0; y < f; ++y) {
            uint32_t r = along_y[z][y];
            r |= z > 0 ? along_y[z - 1][y] : 0;
            r |= z + 1 < f ? along_y[z + 1][y] : 0;
            out[z][y] = r;
        }
    }
    return out;
}

// The bits of a frame row for the tile's voxels x0 + a … x0 + b.
uint32_t row_bits(int32_t a, int32_t b) {
    if (a > b) {
        return 0;
    }
    return ((uint32_t{2} << b) - 1) >> a << a << 1;
}

// A tile of a candidate cube: its lowest voxel and edge, and the cube's
// own corner and edge (the voxels of a wholly uncut cube are not read).
struct Tile {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t edge = 0;
};

// The isolated uncut voxels of a tile inside `box`. `uncut` holds the
// tile's uncut voxels of the box and `cut` its cut voxels (frame rows,
// inner rows only); the frame's voxels that neighbour an uncut voxel of the
// tile and lie outside `known` (a cube of uncut voxels, none when the edge
// is 0) are read through the cursor, which stands at the tile's lowest voxel.
uint64_t isolated_in_frame(const VoxelCursor& cursor, const Tile& t, const FrameRows& uncut,
                           FrameRows cut, const QueryCube& known) {
    const auto f = static_cast<size_t>(t.edge) + 2;
    const FrameRows wanted = grown(uncut, f);
    const auto in_known = [&](int32_t x, int32_t y, int32_t z) {
        return known.edge > 0 && x >= known.x && x < known.x + known.edge && y >= known.y &&
               y < known.y + known.edge && z >= known.z && z < known.z + known.edge;
    };
    for (size_t z = 0; z < f; ++z) {
        const bool z_face = z == 0 || z + 1 == f;
        for (size_t y = 0; y < f; ++y) {
            const bool y_face = y == 0 || y + 1 == f;
            uint32_t read = wanted[z][y];
            if (!z_face && !y_face) {
                read &= 1u | uint32_t{1} << (f - 1);  // only the row's two ends
            }
            for (; read != 0; read &= read - 1) {
                const auto i = static_cast<int32_t>(std::countr_zero(read));
                const int32_t dx = i - 1;
                const int32_t dy = static_cast<int32_t>(y) - 1;
                const int32_t dz = static_cast<int32_t>(z) - 1;
                if (in_known(t.x + dx, t.y + dy, t.z + dz)) {
                    continue;
                }
                if (is_cut(cursor.neighbour(dx, dy, dz))) {
                    cut[z][y] |= uint32_t{1} << i;
                }
            }
        }
    }
    const FrameRows near_cut = grown(cut, f);
    uint64_t n = 0;
    for (size_t z = 1; z + 1 < f; ++z) {
        for (size_t y = 1; y + 1 < f; ++y) {
            n += static_cast<uint64_t>(std::popcount(uncut[z][y] & ~near_cut[z][y]));
        }
    }
    return n;
}

// The tile's voxels inside `box`, as first and last offsets per axis; false
// when none is.
bool tile_in_box(const Tile& t, const VoxelBox& box, std::array<int32_t, 6>& range) {
    range = {std::max(box.min_x, t.x) - t.x,
             std::max(box.min_y, t.y) - t.y,
             std::max(box.min_z, t.z) - t.z,
             std::min(box.max_x, t.x + t.edge - 1) - t.x,
             std::min(box.max_y, t.y + t.edge - 1) - t.y,
             std::min(box.max_z, t.z + t.edge - 1) - t.z};
    return range[0] <= range[3] && range[1] <= range[4] && range[2] <= range[5];
}

// The isolated voxels of a wholly uncut cube inside `box` (the region),
// tile by tile. A tile whose neighbours all lie in the cube has no cut
// neighbour: its voxels of the box count at once; the tiles on the cube's
// faces read the voxels beyond the faces.
uint64_t isolated_in_uniform_cube(VoxelCursor& cursor, const QueryCube& cube, const VoxelBox& box) {
    const int32_t edge = std::min(cube.edge, kTileEdge);
    std::array<int32_t, 6> lo_hi{};
    const Tile whole{cube.x, cube.y, cube.z, cube.edge};
    if (!tile_in_box(whole, box, lo_hi)) {
        return 0;
    }
    uint64_t n = 0;
    const auto first = [&](int a) { return lo_hi[static_cast<size_t>(a)] / edge * edge; };
    for (int32_t tz = first(2); tz <= lo_hi[5]; tz += edge) {
        for (int32_t ty = first(1); ty <= lo_hi[4]; ty += edge) {
            for (int32_t tx = first(0); tx <= lo_hi[3]; tx += edge) {
                const Tile t{cube.x + tx, cube.y + ty, cube.z + tz, edge};
                std::array<int32_t, 6> r{};
                if (!tile_in_box(t, box, r)) {
                    continue;
                }
                const bool inner = tx > 0 && ty > 0 && tz > 0 && tx + edge < cube.edge &&
                                   ty + edge < cube.edge && tz + edge < cube.edge;
                if (inner) {
                    n += static_cast<uint64_t>(r[3] - r[0] + 1) *
                         static_cast<uint64_t>(r[4] - r[1] + 1) *
                         static_cast<uint64_t>(r[5] - r[2] + 1);
                    continue;
                }
                FrameRows uncut{};
                const uint32_t row = row_bits(r[0], r[3]);
                for (int32_t z = r[2]; z <= r[5]; ++z) {
                    for (int32_t y = r[1]; y <= r[4]; ++y) {
                        uncut[static_cast<size_t>(z) + 1][static_cast<size_t>(y) + 1] = row;
                    }
                }
                cursor.seek(t.x, t.y, t.z);
                n += isolated_in_frame(cursor, t, uncut, FrameRows{}, cube);
            }
        }
    }
    return n;
}

// The isolated uncut voxels of a packed leaf inside `box`, read through the
// cursor's expanded copy of the leaf.
uint64_t isolated_in_leaf(VoxelCursor& cursor, const QueryCube& cube, const VoxelBox& box) {
    const Tile t{cube.x, cube.y, cube.z, cube.edge};
    std::array<int32_t, 6> r{};
    assert(cube.edge <= kTileEdge && "leaves are at most 16 voxels on a side");
    if (!tile_in_box(t, box, r)) {
        return 0;
    }
    cursor.seek(t.x, t.y, t.z);
    const auto& local = cursor.local();
    FrameRows uncut{};
    FrameRows cut{};
    for (int32_t z = 0; z < t.edge; ++z) {
        const bool z_in = z >= r[2] && z <= r[5];
        for (int32_t y = 0; y < t.edge; ++y) {
            const bool yz_in = z_in && y >= r[1] && y <= r[4];
            uint32_t u = 0;
            uint32_t c = 0;
            for (int32_t x = 0; x < t.edge; ++x) {
                const uint8_t v = cursor.leaf_expanded()
                                      ? cursor.cells()[static_cast<size_t>(cursor.cell_index(
                                            local[0] + x, local[1] + y, local[2] + z))]
                                      : cursor.current_value();
                const uint32_t bit = uint32_t{1} << (x + 1);
                c |= is_cut(v) ? bit : 0;
                u |= (yz_in && x >= r[0] && x <= r[3] && is_uncut(v)) ? bit : 0;
            }
            uncut[static_cast<size_t>(z) + 1][static_cast<size_t>(y) + 1] = u;
            cut[static_cast<size_t>(z) + 1][static_cast<size_t>(y) + 1] = c;
        }
    }
    return isolated_in_frame(cursor, t, uncut, cut, QueryCube{});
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
