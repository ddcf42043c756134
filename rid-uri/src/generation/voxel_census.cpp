#include "rid_uri/generation/voxel_census.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/grid_query.hpp"
#include "lib_voxel/leaf_rows.hpp"

namespace rid_uri::generation {
namespace {

using lib_voxel::ChunkPosition;
using lib_voxel::OctreeNode;
using lib_voxel::PackedLeaf;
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

// An inclusive box of voxel indices, wide enough to grow past the grid's.
struct Box {
    std::array<int64_t, 3> lo{};
    std::array<int64_t, 3> hi{};

    bool empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }
    Box meet(const Box& o) const {
        Box b;
        for (size_t a = 0; a < 3; ++a) {
            b.lo[a] = std::max(lo[a], o.lo[a]);
            b.hi[a] = std::min(hi[a], o.hi[a]);
        }
        return b;
    }
    uint64_t volume() const {
        if (empty()) {
            return 0;
        }
        return static_cast<uint64_t>(hi[0] - lo[0] + 1) * static_cast<uint64_t>(hi[1] - lo[1] + 1) *
               static_cast<uint64_t>(hi[2] - lo[2] + 1);
    }
    static Box cube(int64_t x, int64_t y, int64_t z, int64_t edge) {
        return {{x, y, z}, {x + edge - 1, y + edge - 1, z + edge - 1}};
    }
};

Box box_of(const VoxelBox& b) {
    return {{b.min_x, b.min_y, b.min_z}, {b.max_x, b.max_y, b.max_z}};
}

// The census works on the blocks of the chunks' leaves: every chunk is at
// least 32 voxels wide, so its leaves are 16 voxels wide, and a node at
// least that wide covers whole blocks.
constexpr int32_t kBlockShift = 4;
constexpr int32_t kBlock = 1 << kBlockShift;
constexpr uint32_t kRowBits = (uint32_t{1} << kBlock) - 1;

// What a block is known to hold, from the octree's records alone.
constexpr uint8_t kHoldsCut = 1;
constexpr uint8_t kHoldsUncut = 2;
// A block among the 26 around it, or itself, holds a cut voxel.
constexpr uint8_t kNearCut = 4;
// The fewest blocks one worker reads at a time when the census is spread
// over threads: a block read takes microseconds.
constexpr size_t kMinBlocksPerClaim = 16;

uint8_t flags_of(uint8_t state) {
    return static_cast<uint8_t>((is_cut(state) ? kHoldsCut : 0) |
                                (is_uncut(state) ? kHoldsUncut : 0));
}

// The states the census tells apart, for reading leaves a row at a time.
const lib_voxel::StateSet& cut_states() {
    static const lib_voxel::StateSet states = lib_voxel::StateSet::where(is_cut);
    return states;
}

const lib_voxel::StateSet& uncut_states() {
    static const lib_voxel::StateSet states = lib_voxel::StateSet::where(is_uncut);
    return states;
}

// A block's voxels of one kind as bit rows: bit x of rows[z · 16 + y] for
// block voxel (x, y, z).
using BlockRows = std::array<uint16_t, static_cast<size_t>(kBlock) * kBlock>;

// One block's contents under its chunk's read lock: one state, eight
// octants of one state each, a packed leaf (read a row at a time), or
// another node of the block's edge read voxel by voxel.
struct BlockContent {
    enum class Kind : uint8_t { Value, Eight, Leaf, Node };

    Kind kind = Kind::Value;
    uint8_t value = 0;
    std::array<uint8_t, 8> values{};
    const PackedLeaf* leaf = nullptr;
    const OctreeNode* node = nullptr;
    uint8_t fill = 0;
    int32_t leaf_shift = kBlockShift;

    static BlockContent of_value(uint8_t v) {
        BlockContent c;
        c.value = v;
        return c;
    }
    static BlockContent of_eight(const std::array<uint8_t, 8>& v) {
        BlockContent c;
        c.kind = Kind::Eight;
        c.values = v;
        return c;
    }
    static BlockContent of_leaf(const PackedLeaf& l) {
        BlockContent c;
        c.kind = Kind::Leaf;
        c.leaf = &l;
        return c;
    }
    static BlockContent of_node(const OctreeNode& n, uint8_t fill, int32_t leaf_shift) {
        BlockContent c;
        c.kind = Kind::Node;
        c.node = &n;
        c.fill = fill;
        c.leaf_shift = leaf_shift;
        return c;
    }

    // The state of block voxel (x, y, z), as PackedLeaf::material and
    // OctreeNode::material_at read it.
    uint8_t state(int32_t x, int32_t y, int32_t z) const {
        switch (kind) {
            case Kind::Value:
                return value;
            case Kind::Eight:
                return values[static_cast<size_t>(lib_voxel::octant_of(x, y, z, kBlock / 2))];
            case Kind::Leaf:
                return cut_reader().state(cell_of(x, y, z));
            case Kind::Node:
                return node->material_at(kBlock, leaf_shift, fill, x, y, z);
        }
        return value;
    }

    // The block's cut voxels, and with `uncut_rows` its uncut ones, as rows.
    void rows(BlockRows& cut_rows, BlockRows* uncut_rows) const {
        if (kind == Kind::Leaf) {
            cut_reader().rows(cut_rows);
            if (uncut_rows != nullptr) {
                uncut_reader().rows(*uncut_rows);
            }
            return;
        }
        for (size_t r = 0; r < cut_rows.size(); ++r) {
            const auto y = static_cast<int32_t>(r % kBlock);
            const auto z = static_cast<int32_t>(r / kBlock);
            cut_rows[r] = cut_row(y, z);
            if (uncut_rows != nullptr) {
                (*uncut_rows)[r] = uncut_row(y, z);
            }
        }
    }

    uint16_t cut_row(int32_t y, int32_t z) const { return row_of(y, z, true); }
    uint16_t uncut_row(int32_t y, int32_t z) const { return row_of(y, z, false); }

    // The cut voxels of column x: bit y of layers[z] for voxel (x, y, z).
    void cut_column(int32_t x, std::array<uint16_t, kBlock>& layers) const {
        for (int32_t z = 0; z < kBlock; ++z) {
            uint32_t bits = 0;
            for (int32_t y = 0; y < kBlock; ++y) {
                bits |= is_cut(state(x, y, z)) ? uint32_t{1} << y : 0;
            }
            layers[static_cast<size_t>(z)] = static_cast<uint16_t>(bits);
        }
    }

  private:
    // The leaf's readers, made when its rows are first read.
    const lib_voxel::LeafRowReader& cut_reader() const {
        if (!cut_) {
            cut_.emplace(*leaf, cut_states());
        }
        return *cut_;
    }
    const lib_voxel::LeafRowReader& uncut_reader() const {
        if (!uncut_) {
            uncut_.emplace(*leaf, uncut_states());
        }
        return *uncut_;
    }

    static size_t cell_of(int32_t x, int32_t y, int32_t z) {
        return static_cast<size_t>(x) + (static_cast<size_t>(y) << kBlockShift) +
               (static_cast<size_t>(z) << (2 * kBlockShift));
    }

    // The cut (or else the uncut) voxels of row (y, z).
    uint16_t row_of(int32_t y, int32_t z, bool of_cut) const {
        const auto is = [of_cut](uint8_t s) { return of_cut ? is_cut(s) : is_uncut(s); };
        switch (kind) {
            case Kind::Value:
                return is(value) ? static_cast<uint16_t>(kRowBits) : 0;
            case Kind::Eight: {
                const int32_t h = kBlock / 2;
                const uint32_t low = (uint32_t{1} << h) - 1;
                const uint8_t a = values[static_cast<size_t>(lib_voxel::octant_of(0, y, z, h))];
                const uint8_t b = values[static_cast<size_t>(lib_voxel::octant_of(h, y, z, h))];
                return static_cast<uint16_t>((is(a) ? low : 0) | (is(b) ? low << h : 0));
            }
            case Kind::Leaf:
                return static_cast<uint16_t>(
                    (of_cut ? cut_reader() : uncut_reader()).row(cell_of(0, y, z)));
            case Kind::Node:
                break;
        }
        uint32_t bits = 0;
        for (int32_t x = 0; x < kBlock; ++x) {
            bits |= is(state(x, y, z)) ? uint32_t{1} << x : 0;
        }
        return static_cast<uint16_t>(bits);
    }

    mutable std::optional<lib_voxel::LeafRowReader> cut_;
    mutable std::optional<lib_voxel::LeafRowReader> uncut_;
};

// The set bits of a word, counted in place (the build targets no popcount
// instruction, and a library call per row costs more than this).
uint64_t ones(uint64_t x) {
    x = x - ((x >> 1) & 0x5555'5555'5555'5555);
    x = (x & 0x3333'3333'3333'3333) + ((x >> 2) & 0x3333'3333'3333'3333);
    x = (x + (x >> 4)) & 0x0F0F'0F0F'0F0F'0F0F;
    return (x * 0x0101'0101'0101'0101) >> 56;
}

// A block and one layer of its neighbours as bit rows: row [z][y] holds the
// voxels (x0 − 1 + i, y0 − 1 + y, z0 − 1 + z) as bit i.
constexpr size_t kFrame = kBlock + 2;
using FrameRows = std::array<std::array<uint32_t, kFrame>, kFrame>;

// The rows grown by one voxel along x, y and z (the 26 neighbours and the
// voxel itself).
FrameRows grown(const FrameRows& in) {
    constexpr uint32_t mask = (uint32_t{1} << kFrame) - 1;
    FrameRows along_x{};
    for (size_t z = 0; z < kFrame; ++z) {
        for (size_t y = 0; y < kFrame; ++y) {
            const uint32_t r = in[z][y];
            along_x[z][y] = (r | r << 1 | r >> 1) & mask;
        }
    }
    FrameRows along_y{};
    for (size_t z = 0; z < kFrame; ++z) {
        for (size_t y = 0; y < kFrame; ++y) {
            uint32_t r = along_x[z][y];
            r |= y > 0 ? along_x[z][y - 1] : 0;
            r |= y + 1 < kFrame ? along_x[z][y + 1] : 0;
            along_y[z][y] = r;
        }
    }
    FrameRows out{};
    for (size_t z = 0; z < kFrame; ++z) {
        for (size_t y = 0; y < kFrame; ++y) {
            uint32_t r = along_y[z][y];
            r |= z > 0 ? along_y[z - 1][y] : 0;
            r |= z + 1 < kFrame ? along_y[z + 1][y] : 0;
            out[z][y] = r;
        }
    }
    return out;
}

// The census of one region: the uncut and cut voxels counted from the
// octree's records, and the uncut voxels beside a cut one found block by
// block. Every block of the voxels counted and of the layer round them is
// summarised first (whether it holds cut or uncut voxels); only a block
// that holds uncut voxels and has a cut one in it or among its 26
// neighbours is read voxel row by voxel row, with the faces of its
// neighbours that hold cut voxels.
class RegionCensus {
  public:
    RegionCensus(const VoxelGrid& grid, const VoxelRegion& region);

    // The counts; the blocks read voxel by voxel are read on the
    // execution's workers, the sum the same on any number.
    CensusCounts counts(const lib_polygon::Execution& execution);

  private:
    // The block of a voxel index on `axis`, counted from the chunks' anchor.
    int64_t block_of(size_t axis, int64_t v) const { return (v - anchor_[axis]) >> kBlockShift; }
    int64_t block_origin(size_t axis, int64_t b) const {
        return anchor_[axis] + (b << kBlockShift);
    }
    size_t flag_index(int64_t bx, int64_t by, int64_t bz) const {
        return static_cast<size_t>(((bz - blocks_.lo[2]) * extent_[1] + (by - blocks_.lo[1])) *
                                       extent_[0] +
                                   (bx - blocks_.lo[0]));
    }
    bool listed(int64_t bx, int64_t by, int64_t bz) const {
        return bx >= blocks_.lo[0] && bx <= blocks_.hi[0] && by >= blocks_.lo[1] &&
               by <= blocks_.hi[1] && bz >= blocks_.lo[2] && bz <= blocks_.hi[2];
    }

    // The uncut and cut voxels counted by a run of summaries.
    struct Tally {
        uint64_t uncut = 0;
        uint64_t cut = 0;
    };

    // Each summary adds its counted voxels to `t` and sets the flags of its
    // blocks; the chunks' blocks are apart, so chunks are summarised on
    // several threads at once.
    void summarise_chunk(const std::array<int64_t, 3>& c, Tally& t);
    void summarise_node(const OctreeNode& node, const Box& cube, uint8_t fill, int32_t leaf_shift,
                        Tally& t);
    void summarise_uniform(const Box& cube, uint8_t state, Tally& t);
    void summarise_block(const BlockContent& content, const Box& cube, Tally& t);
    // Adds the cut and uncut voxels of the block's rows inside `in`.
    void count_rows(const Box& cube, const Box& in, const BlockRows& cut, const BlockRows& uncut,
                    Tally& t) const;
    void mark_near_cut();
    // The uncut voxels counted in block (bx, by, bz) that have a cut
    // neighbour.
    uint64_t touching_in_block(int64_t bx, int64_t by, int64_t bz) const;

    // Calls f(content) for the block under its chunk's read lock.
    template <typename F>
    void with_block(int64_t bx, int64_t by, int64_t bz, const F& f) const;

    const VoxelGrid& grid_;
    std::array<int64_t, 3> anchor_{};
    // The voxels counted: the region's box and clip, within the chunks that
    // the region meets inside the grid's bounds.
    Box counted_;
    // The blocks that hold a voxel of `counted_` or a neighbour of one, and
    // their voxels.
    Box blocks_;
    Box reach_;
    std::array<int64_t, 3> extent_{};
    std::vector<uint8_t> flags_;
};

RegionCensus::RegionCensus(const VoxelGrid& grid, const VoxelRegion& region) : grid_(grid) {
    for (size_t a = 0; a < 3; ++a) {
        anchor_[a] = grid.anchor()[a];
    }
    Box wanted = box_of(region.box);
    if (region.has_clip) {
        wanted = wanted.meet(box_of(region.clip));
    }
    // As the chunk walks count them: the chunk slots that the region meets
    // inside the bounds, each counted over the region.
    const Box inside = wanted.meet(box_of(grid.bounds()));
    if (inside.empty()) {
        counted_ = Box{{0, 0, 0}, {-1, -1, -1}};
        return;
    }
    Box slots;
    const int64_t e = grid.chunk_size();
    for (size_t a = 0; a < 3; ++a) {
        const int axis = static_cast<int>(a);
        slots.lo[a] = grid.chunk_origin(axis, grid.chunk_coord(axis, inside.lo[a]));
        slots.hi[a] = grid.chunk_origin(axis, grid.chunk_coord(axis, inside.hi[a])) + e - 1;
    }
    counted_ = wanted.meet(slots);
    for (size_t a = 0; a < 3; ++a) {
        blocks_.lo[a] = block_of(a, counted_.lo[a] - 1);
        blocks_.hi[a] = block_of(a, counted_.hi[a] + 1);
        extent_[a] = blocks_.hi[a] - blocks_.lo[a] + 1;
        reach_.lo[a] = block_origin(a, blocks_.lo[a]);
        reach_.hi[a] = block_origin(a, blocks_.hi[a] + 1) - 1;
    }
    flags_.assign(static_cast<size_t>(extent_[0] * extent_[1] * extent_[2]), 0);
}

CensusCounts RegionCensus::counts(const lib_polygon::Execution& execution) {
    if (counted_.empty()) {
        return {};
    }
    std::vector<std::array<int64_t, 3>> chunks;
    for (int64_t cz = grid_.chunk_coord(2, reach_.lo[2]); cz <= grid_.chunk_coord(2, reach_.hi[2]);
         ++cz) {
        for (int64_t cy = grid_.chunk_coord(1, reach_.lo[1]);
             cy <= grid_.chunk_coord(1, reach_.hi[1]); ++cy) {
            for (int64_t cx = grid_.chunk_coord(0, reach_.lo[0]);
                 cx <= grid_.chunk_coord(0, reach_.hi[0]); ++cx) {
                chunks.push_back({cx, cy, cz});
            }
        }
    }
    // About eight claims of chunks to a worker; the counts are integers and
    // each block's flags are set by its own chunk's summary, so neither
    // depends on the order.
    const size_t chunks_per_claim =
        std::max<size_t>(1, chunks.size() / (8 * execution.requested_workers()));
    std::vector<size_t> chunk_claims;
    for (size_t from = 0; from < chunks.size(); from += chunks_per_claim) {
        chunk_claims.push_back(from);
    }
    const std::vector<Tally> tallies = execution.map(chunk_claims, [&](size_t from) {
        Tally t;
        for (size_t i = from; i < std::min(from + chunks_per_claim, chunks.size()); ++i) {
            summarise_chunk(chunks[i], t);
        }
        return t;
    });
    Tally whole;
    for (const Tally& t : tallies) {
        whole.uncut += t.uncut;
        whole.cut += t.cut;
    }
    CensusCounts out{whole.uncut, whole.cut, whole.uncut};
    if (whole.uncut == 0) {
        return out;
    }
    mark_near_cut();
    const Box counted_blocks{
        {block_of(0, counted_.lo[0]), block_of(1, counted_.lo[1]), block_of(2, counted_.lo[2])},
        {block_of(0, counted_.hi[0]), block_of(1, counted_.hi[1]), block_of(2, counted_.hi[2])}};
    // The blocks to read: those holding uncut voxels with a cut one in them
    // or beside them.
    std::vector<std::array<int64_t, 3>> near;
    for (int64_t bz = counted_blocks.lo[2]; bz <= counted_blocks.hi[2]; ++bz) {
        for (int64_t by = counted_blocks.lo[1]; by <= counted_blocks.hi[1]; ++by) {
            for (int64_t bx = counted_blocks.lo[0]; bx <= counted_blocks.hi[0]; ++bx) {
                const uint8_t f = flags_[flag_index(bx, by, bz)];
                if ((f & kHoldsUncut) != 0 && (f & kNearCut) != 0) {
                    near.push_back({bx, by, bz});
                }
            }
        }
    }
    // Each claim reads a run of blocks and sums its counts, about eight
    // claims to a worker; the sums are integers, so their order does not
    // matter.
    const size_t per_claim =
        std::max(kMinBlocksPerClaim, near.size() / (8 * execution.requested_workers()));
    std::vector<size_t> claims;
    for (size_t from = 0; from < near.size(); from += per_claim) {
        claims.push_back(from);
    }
    const lib_polygon::Execution spread =
        claims.size() < 2 ? lib_polygon::Execution::serial() : execution;
    const std::vector<uint64_t> sums = spread.map(claims, [&](size_t from) {
        uint64_t n = 0;
        for (size_t i = from; i < std::min(from + per_claim, near.size()); ++i) {
            n += touching_in_block(near[i][0], near[i][1], near[i][2]);
        }
        return n;
    });
    uint64_t touching = 0;
    for (const uint64_t n : sums) {
        touching += n;
    }
    out.isolated = whole.uncut - touching;
    return out;
}

void RegionCensus::summarise_chunk(const std::array<int64_t, 3>& c, Tally& t) {
    const auto [cx, cy, cz] = c;
    const int64_t e = grid_.chunk_size();
    const Box cube = Box::cube(grid_.chunk_origin(0, cx), grid_.chunk_origin(1, cy),
                               grid_.chunk_origin(2, cz), e);
    const std::shared_ptr<lib_voxel::VoxelChunk> chunk =
        grid_.find_chunk(VoxelGrid::chunk_key(cx, cy, cz));
    if (!chunk) {
        summarise_uniform(cube, grid_.background(), t);
        return;
    }
    std::shared_lock lock(chunk->lock);
    assert(chunk->leaf_size == kBlock && "chunks of at least 32 voxels have leaves of 16");
    if (chunk->root.kind() == OctreeNode::Kind::None) {
        summarise_uniform(cube, chunk->fill, t);
        return;
    }
    summarise_node(chunk->root, cube, chunk->fill, chunk->leaf_shift, t);
}

void RegionCensus::summarise_node(const OctreeNode& node, const Box& cube, uint8_t fill,
                                  int32_t leaf_shift, Tally& t) {
    if (cube.meet(reach_).empty()) {
        return;
    }
    const int64_t edge = cube.hi[0] - cube.lo[0] + 1;
    const auto octant_box = [&](int k) {
        const int64_t h = edge / 2;
        return Box::cube(cube.lo[0] + (k & 1) * h, cube.lo[1] + ((k >> 1) & 1) * h,
                         cube.lo[2] + ((k >> 2) & 1) * h, h);
    };
    switch (node.kind()) {
        case OctreeNode::Kind::None:
            summarise_uniform(cube, fill, t);
            return;
        case OctreeNode::Kind::Uniform:
            summarise_uniform(cube, node.value(), t);
            return;
        case OctreeNode::Kind::EightValues:
            if (edge > kBlock) {
                const auto values = node.values();
                for (int k = 0; k < 8; ++k) {
                    summarise_uniform(octant_box(k), values[static_cast<size_t>(k)], t);
                }
                return;
            }
            summarise_block(BlockContent::of_eight(node.values()), cube, t);
            return;
        case OctreeNode::Kind::Internal:
            if (edge > kBlock) {
                for (int k = 0; k < 8; ++k) {
                    summarise_node(node.children()[static_cast<size_t>(k)], octant_box(k), fill,
                                   leaf_shift, t);
                }
                return;
            }
            summarise_block(BlockContent::of_node(node, fill, leaf_shift), cube, t);
            return;
        case OctreeNode::Kind::PackedLeaf:
            assert(edge == kBlock && "packed leaves are a leaf's edge wide");
            summarise_block(BlockContent::of_leaf(node.leaf()), cube, t);
            return;
    }
}

void RegionCensus::summarise_uniform(const Box& cube, uint8_t state, Tally& t) {
    const uint64_t n = cube.meet(counted_).volume();
    t.cut += is_cut(state) ? n : 0;
    t.uncut += is_uncut(state) ? n : 0;
    const uint8_t f = flags_of(state);
    if (f == 0) {
        return;
    }
    const std::array<int64_t, 3> lo{std::max(block_of(0, cube.lo[0]), blocks_.lo[0]),
                                    std::max(block_of(1, cube.lo[1]), blocks_.lo[1]),
                                    std::max(block_of(2, cube.lo[2]), blocks_.lo[2])};
    const std::array<int64_t, 3> hi{std::min(block_of(0, cube.hi[0]), blocks_.hi[0]),
                                    std::min(block_of(1, cube.hi[1]), blocks_.hi[1]),
                                    std::min(block_of(2, cube.hi[2]), blocks_.hi[2])};
    for (int64_t bz = lo[2]; bz <= hi[2]; ++bz) {
        for (int64_t by = lo[1]; by <= hi[1]; ++by) {
            for (int64_t bx = lo[0]; bx <= hi[0]; ++bx) {
                flags_[flag_index(bx, by, bz)] |= f;
            }
        }
    }
}

// The bits of a block row for the block's voxels x0 + a … x0 + b.
uint32_t row_bits(int64_t a, int64_t b) {
    return ((uint32_t{2} << b) - 1) >> a << a;
}

void RegionCensus::count_rows(const Box& cube, const Box& in, const BlockRows& cut,
                              const BlockRows& uncut, Tally& t) const {
    const uint64_t xs = row_bits(in.lo[0] - cube.lo[0], in.hi[0] - cube.lo[0]);
    for (int64_t z = in.lo[2]; z <= in.hi[2]; ++z) {
        // Two rows' cut and uncut voxels to a word.
        for (int64_t y = in.lo[1]; y <= in.hi[1]; y += 2) {
            const auto r = static_cast<size_t>((z - cube.lo[2]) * kBlock + (y - cube.lo[1]));
            const bool pair = y + 1 <= in.hi[1];
            const uint64_t cut_next = pair ? cut[r + 1] & xs : 0;
            const uint64_t uncut_next = pair ? uncut[r + 1] & xs : 0;
            t.cut += ones((cut[r] & xs) | cut_next << 16);
            t.uncut += ones((uncut[r] & xs) | uncut_next << 16);
        }
    }
}

void RegionCensus::summarise_block(const BlockContent& content, const Box& cube, Tally& t) {
    const int64_t bx = block_of(0, cube.lo[0]);
    const int64_t by = block_of(1, cube.lo[1]);
    const int64_t bz = block_of(2, cube.lo[2]);
    uint8_t f = 0;
    const Box in = cube.meet(counted_);
    if (content.kind == BlockContent::Kind::Leaf && !content.leaf->byte_mode()) {
        // The palette's use counts tell what the leaf holds, and, for a leaf
        // counted whole, how much of it.
        const PackedLeaf& l = *content.leaf;
        const bool whole = in.volume() == cube.volume();
        for (size_t k = 0; k < std::min<size_t>(l.palette_len, 16); ++k) {
            if (l.counts[k] == 0) {
                continue;
            }
            f |= flags_of(l.palette[k]);
            if (whole) {
                t.cut += is_cut(l.palette[k]) ? l.counts[k] : 0;
                t.uncut += is_uncut(l.palette[k]) ? l.counts[k] : 0;
            }
        }
        if (!whole && !in.empty() && f != 0) {
            BlockRows cut{};
            BlockRows uncut{};
            content.rows(cut, &uncut);
            count_rows(cube, in, cut, uncut, t);
        }
    } else {
        // Eight octant values, a leaf of bytes, any other node: the rows
        // tell what the block holds.
        BlockRows cut{};
        BlockRows uncut{};
        content.rows(cut, &uncut);
        for (size_t r = 0; r < cut.size(); ++r) {
            f |= static_cast<uint8_t>((cut[r] != 0 ? kHoldsCut : 0) |
                                      (uncut[r] != 0 ? kHoldsUncut : 0));
        }
        if (!in.empty()) {
            count_rows(cube, in, cut, uncut, t);
        }
    }
    if (listed(bx, by, bz)) {
        flags_[flag_index(bx, by, bz)] |= f;
    }
}

void RegionCensus::mark_near_cut() {
    // The cut blocks grown by one block along x, then y, then z.
    const auto nx = static_cast<size_t>(extent_[0]);
    const auto ny = static_cast<size_t>(extent_[1]);
    const auto nz = static_cast<size_t>(extent_[2]);
    std::vector<uint8_t> a(flags_.size());
    for (size_t i = 0; i < flags_.size(); ++i) {
        a[i] = flags_[i] & kHoldsCut;
    }
    std::vector<uint8_t> b(flags_.size());
    for (size_t row = 0; row < ny * nz; ++row) {
        const size_t o = row * nx;
        for (size_t x = 0; x < nx; ++x) {
            b[o + x] = static_cast<uint8_t>(a[o + x] | (x > 0 ? a[o + x - 1] : 0) |
                                            (x + 1 < nx ? a[o + x + 1] : 0));
        }
    }
    for (size_t z = 0; z < nz; ++z) {
        for (size_t y = 0; y < ny; ++y) {
            const size_t o = (z * ny + y) * nx;
            for (size_t x = 0; x < nx; ++x) {
                a[o + x] = static_cast<uint8_t>(b[o + x] | (y > 0 ? b[o + x - nx] : 0) |
                                                (y + 1 < ny ? b[o + x + nx] : 0));
            }
        }
    }
    const size_t layer = nx * ny;
    for (size_t z = 0; z < nz; ++z) {
        for (size_t i = 0; i < layer; ++i) {
            const size_t o = z * layer + i;
            const uint8_t near =
                a[o] | (z > 0 ? a[o - layer] : 0) | (z + 1 < nz ? a[o + layer] : 0);
            flags_[o] |= near != 0 ? kNearCut : 0;
        }
    }
}

template <typename F>
void RegionCensus::with_block(int64_t bx, int64_t by, int64_t bz, const F& f) const {
    const int64_t x = block_origin(0, bx);
    const int64_t y = block_origin(1, by);
    const int64_t z = block_origin(2, bz);
    const int64_t cx = grid_.chunk_coord(0, x);
    const int64_t cy = grid_.chunk_coord(1, y);
    const int64_t cz = grid_.chunk_coord(2, z);
    const std::shared_ptr<lib_voxel::VoxelChunk> chunk =
        grid_.find_chunk(VoxelGrid::chunk_key(cx, cy, cz));
    if (!chunk) {
        f(BlockContent::of_value(grid_.background()));
        return;
    }
    std::shared_lock lock(chunk->lock);
    const auto [node, s, lx, ly, lz] = lib_voxel::descend_to(
        chunk->root, chunk->size, static_cast<int32_t>(x - grid_.chunk_origin(0, cx)),
        static_cast<int32_t>(y - grid_.chunk_origin(1, cy)),
        static_cast<int32_t>(z - grid_.chunk_origin(2, cz)), kBlock);
    switch (node->kind()) {
        case OctreeNode::Kind::None:
            f(BlockContent::of_value(chunk->fill));
            return;
        case OctreeNode::Kind::Uniform:
            f(BlockContent::of_value(node->value()));
            return;
        case OctreeNode::Kind::EightValues:
            if (s > kBlock) {
                f(BlockContent::of_value(
                    node->values()[static_cast<size_t>(lib_voxel::octant_of(lx, ly, lz, s >> 1))]));
                return;
            }
            f(BlockContent::of_eight(node->values()));
            return;
        case OctreeNode::Kind::PackedLeaf:
            f(BlockContent::of_leaf(node->leaf()));
            return;
        case OctreeNode::Kind::Internal:
            f(BlockContent::of_node(*node, chunk->fill, chunk->leaf_shift));
            return;
    }
}

uint64_t RegionCensus::touching_in_block(int64_t bx, int64_t by, int64_t bz) const {
    const std::array<int64_t, 3> origin{block_origin(0, bx), block_origin(1, by),
                                        block_origin(2, bz)};
    const Box in = Box::cube(origin[0], origin[1], origin[2], kBlock).meet(counted_);
    const uint32_t xs = row_bits(in.lo[0] - origin[0], in.hi[0] - origin[0]);
    FrameRows uncut{};
    FrameRows cut{};
    // The uncut voxels at each face of the block, for the neighbours that
    // can touch one.
    std::array<uint32_t, kBlock> by_layer{};
    std::array<uint32_t, kBlock> by_row{};
    uint32_t any = 0;
    BlockRows own_cut{};
    BlockRows own_uncut{};
    with_block(bx, by, bz, [&](const BlockContent& c) { c.rows(own_cut, &own_uncut); });
    for (int64_t z = 0; z < kBlock; ++z) {
        const bool z_in = origin[2] + z >= in.lo[2] && origin[2] + z <= in.hi[2];
        for (int64_t y = 0; y < kBlock; ++y) {
            const auto r = static_cast<size_t>(z * kBlock + y);
            const bool in_row = z_in && origin[1] + y >= in.lo[1] && origin[1] + y <= in.hi[1];
            const uint32_t counted = in_row ? own_uncut[r] & xs : 0;
            cut[static_cast<size_t>(z) + 1][static_cast<size_t>(y) + 1] = uint32_t{own_cut[r]} << 1;
            uncut[static_cast<size_t>(z) + 1][static_cast<size_t>(y) + 1] = counted << 1;
            by_layer[static_cast<size_t>(z)] |= counted;
            by_row[static_cast<size_t>(y)] |= counted;
            any |= counted;
        }
    }
    if (any == 0) {
        return 0;
    }
    // The neighbours that hold a cut voxel and lie beside an uncut one.
    constexpr int32_t kLast = kBlock - 1;
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0 && dz == 0) || !listed(bx + dx, by + dy, bz + dz) ||
                    (flags_[flag_index(bx + dx, by + dy, bz + dz)] & kHoldsCut) == 0) {
                    continue;
                }
                // The block's voxels beside the neighbour: a layer, a row, a
                // column or one voxel of them.
                const int32_t zb = dz < 0 ? 0 : kLast;
                const int32_t yb = dy < 0 ? 0 : kLast;
                const uint32_t xb = dx == 0 ? kRowBits : uint32_t{1} << (dx < 0 ? 0 : kLast);
                uint32_t beside = any;
                if (dz != 0 && dy != 0) {
                    beside = uncut[static_cast<size_t>(zb) + 1][static_cast<size_t>(yb) + 1] >> 1;
                } else if (dz != 0) {
                    beside = by_layer[static_cast<size_t>(zb)];
                } else if (dy != 0) {
                    beside = by_row[static_cast<size_t>(yb)];
                }
                if ((beside & xb) == 0) {
                    continue;
                }
                // The neighbour's voxels beside the block, into the frame.
                const int32_t nz0 = dz == 0 ? 0 : (dz < 0 ? kLast : 0);
                const int32_t nz1 = dz == 0 ? kLast : nz0;
                const int32_t ny0 = dy == 0 ? 0 : (dy < 0 ? kLast : 0);
                const int32_t ny1 = dy == 0 ? kLast : ny0;
                const int32_t nx = dx < 0 ? kLast : 0;
                const uint32_t fx = dx < 0 ? 0 : static_cast<uint32_t>(kFrame - 1);
                with_block(bx + dx, by + dy, bz + dz, [&](const BlockContent& c) {
                    if (dx != 0 && dy == 0 && dz == 0) {
                        // A face across x: the neighbour's column beside it.
                        std::array<uint16_t, kBlock> layers{};
                        c.cut_column(nx, layers);
                        for (int32_t z = 0; z < kBlock; ++z) {
                            for (uint32_t left = layers[static_cast<size_t>(z)]; left != 0;
                                 left &= left - 1) {
                                const auto y = static_cast<size_t>(std::countr_zero(left));
                                cut[static_cast<size_t>(z) + 1][y + 1] |= uint32_t{1} << fx;
                            }
                        }
                        return;
                    }
                    for (int32_t z = nz0; z <= nz1; ++z) {
                        const auto fz =
                            static_cast<size_t>(dz == 0 ? z + 1 : (dz < 0 ? 0 : kFrame - 1));
                        for (int32_t y = ny0; y <= ny1; ++y) {
                            const auto fy =
                                static_cast<size_t>(dy == 0 ? y + 1 : (dy < 0 ? 0 : kFrame - 1));
                            if (dx == 0) {
                                cut[fz][fy] |= uint32_t{c.cut_row(y, z)} << 1;
                            } else if (is_cut(c.state(nx, y, z))) {
                                cut[fz][fy] |= uint32_t{1} << fx;
                            }
                        }
                    }
                });
            }
        }
    }
    const FrameRows near = grown(cut);
    uint64_t n = 0;
    for (size_t z = 1; z <= kBlock; ++z) {
        // Four rows' 16 inner bits to a word.
        for (size_t y = 1; y <= kBlock; y += 4) {
            uint64_t packed = 0;
            for (size_t k = 0; k < 4; ++k) {
                packed |= uint64_t{((uncut[z][y + k] & near[z][y + k]) >> 1) & kRowBits}
                          << (16 * k);
            }
            n += ones(packed);
        }
    }
    return n;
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

CensusCounts take_census(const VoxelGrid& grid, const VoxelRegion& region,
                         const lib_polygon::Execution& execution) {
    return RegionCensus(grid, region).counts(execution);
}

uint64_t count_isolated_uncut(const VoxelGrid& grid, const VoxelRegion& region) {
    return take_census(grid, region, lib_polygon::Execution::serial()).isolated;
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

}  // namespace rid_uri::generation
