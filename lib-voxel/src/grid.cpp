/*
 * Builds a sparse voxel grid from a box in millimetres and keeps its chunks in a map from key to
 * shared chunk. A chunk is either one fill value without a root or an octree ending in packed
 * leaves. fill_stock descends from chunk to node to leaf only where classify_cube reports a
 * partial overlap, and folds uniform results back into the fill value. The map lock guards which
 * chunks exist and a chunk's own lock guards its contents; where both are needed, the map lock
 * comes first. Uniform background chunks can be pruned, since a missing chunk is recreated as
 * background.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>

#include "lib_base/saturate.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {
namespace {

constexpr uint8_t kStock = 1;

// Both boxes are inclusive, so sharing a single voxel counts as overlap. The corners are 64-bit
// because origin plus edge can leave the int32 range.
bool overlaps(const VoxelBox& b, const std::array<int64_t, 3>& lo,
              const std::array<int64_t, 3>& hi) {
    return lo[0] <= b.max_x && hi[0] >= b.min_x && lo[1] <= b.max_y && hi[1] >= b.min_y &&
           lo[2] <= b.max_z && hi[2] >= b.min_z;
}

bool encloses(const VoxelBox& b, const std::array<int64_t, 3>& lo,
              const std::array<int64_t, 3>& hi) {
    return lo[0] >= b.min_x && hi[0] <= b.max_x && lo[1] >= b.min_y && hi[1] <= b.max_y &&
           lo[2] >= b.min_z && hi[2] <= b.max_z;
}

// The stock fill of one octree node whose cube is (x, y, z, edge), chunk-local.
struct NodeFill {
    const StockRegion& region;
    std::array<int32_t, 3> origin;
    int32_t leaf_size;
    int32_t leaf_shift;
    uint64_t leaf_cells;

    int classify(int32_t x, int32_t y, int32_t z, int32_t edge) const {
        return classify_cube(region, origin, {x, y, z, edge});
    }

    // Recurses only into cubes the region cuts: those outside keep their content, those fully
    // inside become one uniform node whatever they held. The edge halves per level until it equals
    // leaf_size, both being powers of two.
    void run(OctreeNode& node, int32_t x, int32_t y, int32_t z, int32_t edge) const {
        const int c = classify(x, y, z, edge);
        if (c == 0) {
            return;
        }
        if (c == 1) {
            node.set_uniform(kStock);
            return;
        }
        const bool stock = node.kind() == OctreeNode::Kind::Uniform && node.value() == kStock;
        if (edge > leaf_size) {
            if (stock) {
                return;
            }
            node.subdivide();
            if (node.kind() == OctreeNode::Kind::Internal) {
                const int32_t half = edge / 2;
                for (int i = 0; i < 8; ++i) {
                    // Bit 0 of i picks the upper half in x, bit 1 in y and bit 2 in z, so child 5
                    // starts at (x + half, y, z + half).
                    run(node.children()[static_cast<size_t>(i)], x + (i & 1) * half,
                        y + ((i >> 1) & 1) * half, z + (i >> 2) * half, half);
                }
                node.collapse();
            }
            return;
        }
        if (stock) {
            return;
        }
        node.into_packed_leaf(leaf_cells);
        if (node.kind() != OctreeNode::Kind::PackedLeaf) {
            return;
        }
        fill_leaf(node.leaf(), x, y, z, edge);
        node.compact();
    }

    // Fills the leaf's cells inside the region, which meets the leaf in one
    // box of cells: each run of cells that lie one after another in the
    // leaf's order is written by one call (a leaf whose rows or layers the
    // region covers whole takes one call per layer or one in all).
    void fill_leaf(PackedLeaf& leaf, int32_t x, int32_t y, int32_t z, int32_t edge) const {
        const uint8_t slot = leaf.reserve_palette(kStock);
        std::array<int64_t, 3> lo{};
        std::array<int64_t, 3> hi{};
        const std::array<int32_t, 3> at{x, y, z};
        const auto cut = [&](const VoxelBox& b) {
            const std::array<int32_t, 3> b_lo{b.min_x, b.min_y, b.min_z};
            const std::array<int32_t, 3> b_hi{b.max_x, b.max_y, b.max_z};
            for (size_t a = 0; a < 3; ++a) {
                const int64_t base = int64_t{origin[a]} + at[a];
                // Turns grid coordinates into leaf-local ones. With base 16, edge 16 and a box
                // from 20 to 100, lo becomes 4 and hi stays 15.
                lo[a] = std::max(lo[a], int64_t{b_lo[a]} - base);
                hi[a] = std::min(hi[a], int64_t{b_hi[a]} - base);
            }
        };
        hi.fill(edge - 1);
        cut(region.box);
        if (region.has_clip) {
            cut(region.clip);
        }
        // A partial result does not promise a common cell: box and clip can each meet the leaf
        // without meeting each other. In a leaf from 0 to 15, a box ending at 3 and a clip
        // starting at 10 give lo 10 and hi 3.
        if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]) {
            return;
        }
        // x runs fastest, then y, then z. A coordinate one past the edge carries into the next row
        // or layer and so serves as an exclusive end: with shift 4, cell(0, 0, 16) is 4096, the
        // leaf's cell count.
        const auto cell = [&](int64_t lx, int64_t ly, int64_t lz) {
            return static_cast<size_t>(lx) + (static_cast<size_t>(ly) << leaf_shift) +
                   (static_cast<size_t>(lz) << (2 * leaf_shift));
        };
        const bool whole_rows = lo[0] == 0 && hi[0] == edge - 1;
        if (whole_rows && lo[1] == 0 && hi[1] == edge - 1) {
            leaf.set_range(cell(0, 0, lo[2]), cell(0, 0, hi[2] + 1), slot);
            return;
        }
        for (int64_t lz = lo[2]; lz <= hi[2]; ++lz) {
            if (whole_rows) {
                leaf.set_range(cell(0, lo[1], lz), cell(0, hi[1] + 1, lz), slot);
                continue;
            }
            for (int64_t ly = lo[1]; ly <= hi[1]; ++ly) {
                leaf.set_range(cell(lo[0], ly, lz), cell(hi[0] + 1, ly, lz), slot);
            }
        }
    }
};

// Three extents of up to 2^32 can exceed 64 bits; a wrapped product could look small and pass the
// limits in create.
uint64_t saturating_product(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        return std::numeric_limits<uint64_t>::max();
    }
    return r;
}

}  // namespace

// Returns 0 when the cube misses the box or the clip, 1 when it lies wholly inside both, and 2
// otherwise. A 2 can also mean that box and clip meet the cube in separate places; fill_leaf finds
// that out by intersecting them.
int classify_cube(const StockRegion& region, const std::array<int32_t, 3>& origin,
                  const std::array<int32_t, 4>& cube) noexcept {
    std::array<int64_t, 3> lo{};
    std::array<int64_t, 3> hi{};
    for (size_t a = 0; a < 3; ++a) {
        lo[a] = int64_t{origin[a]} + cube[a];
        hi[a] = lo[a] + cube[3] - 1;
    }
    if (!overlaps(region.box, lo, hi)) {
        return 0;
    }
    if (region.has_clip && !overlaps(region.clip, lo, hi)) {
        return 0;
    }
    if (encloses(region.box, lo, hi) && (!region.has_clip || encloses(region.clip, lo, hi))) {
        return 1;
    }
    return 2;
}

// A leaf is at most 16 cells wide and never wider than its chunk: shift 7 gives a chunk of 128
// with leaves of 16, each 4096 cells.
VoxelChunk::VoxelChunk(int32_t chunk_shift, uint8_t fill_value)
    : size(1 << chunk_shift),
      leaf_shift(std::min(chunk_shift, 4)),
      leaf_size(1 << std::min(chunk_shift, 4)),
      fill(fill_value) {
    leaf_cells = uint64_t{1} << (3 * leaf_shift);
}

std::expected<VoxelGrid, VoxelError> VoxelGrid::create(const std::array<double, 6>& box_mm,
                                                       double resolution, ChunkAnchor anchor) {
    // A NaN resolution is no more usable than a negative one.
    if (!(resolution > 0.0)) {
        return std::unexpected(VoxelError::resolution(resolution));
    }
    for (size_t a = 0; a < 3; ++a) {
        if (box_mm[a] > box_mm[a + 3]) {
            return std::unexpected(VoxelError::inverted_bounds());
        }
    }
    VoxelGrid grid;
    grid.resolution_ = resolution;
    grid.voxels_per_mm_ = 1.0 / resolution;
    grid.box_mm_ = box_mm;
    const double vpm = grid.voxels_per_mm_;
    int64_t largest = 1;
    std::array<uint64_t, 3> extent{};
    for (size_t a = 0; a < 3; ++a) {
        // In voxel units the centre of voxel i is at i + 0.5. lo is the first centre at or above
        // the lower bound, hi the last one below the upper bound, so 0 to 10 mm at one voxel per
        // mm gives 0 to 9. The 1e-6 absorbs rounding; a centre on a shared face goes to the box
        // that starts there.
        int32_t lo = lib_base::to_i32(std::ceil(box_mm[a] * vpm - 0.5 - 1e-6));
        int32_t hi = lib_base::to_i32(std::ceil(box_mm[a + 3] * vpm - 0.5 - 1e-6) - 1.0);
        if (lo > hi) {
            // A box too thin to contain a centre gets the one voxel at its lower bound; 0 to 0.3
            // mm at one voxel per mm would otherwise give 0 to -1.
            lo = hi = voxel_index(box_mm[a], vpm);
        }
        if (hi < lo) {
            return std::unexpected(VoxelError::inverted_bounds());
        }
        grid.min_[a] = lo;
        grid.max_[a] = hi;
        extent[a] = static_cast<uint64_t>(int64_t{hi} - lo + 1);
        largest = std::max(largest, int64_t{hi} - lo + 1);
    }
    // The longest axis spans four to eight chunks, unless the clamp to edges of 32 to 1024 steps
    // in: 1000 voxels give log2 9, shift 7 and chunks of 128.
    const int log2 = std::bit_width(static_cast<uint64_t>(largest)) - 1;
    grid.chunk_shift_ = std::clamp(log2 >= 2 ? log2 - 2 : 0, 5, 10);
    grid.chunk_size_ = 1 << grid.chunk_shift_;
    grid.chunk_mask_ = grid.chunk_size_ - 1;
    grid.anchor_ = grid.min_;
    // The extent the chunks tile: from the anchor.
    std::array<uint64_t, 3> tiled = extent;
    if (anchor == ChunkAnchor::LeafTop) {
        // Lowers the anchor in z until the top of the grid falls on a leaf boundary. An extent of
        // 100 with leaves of 16 gets a pad of 12, making 112; the last mask turns a pad of 16 into
        // 0.
        const auto leaf_mask = (uint64_t{1} << std::min(grid.chunk_shift_, 4)) - 1;
        const uint64_t pad = (leaf_mask + 1 - (extent[2] & leaf_mask)) & leaf_mask;
        const int64_t below = int64_t{grid.min_[2]} - static_cast<int64_t>(pad);
        // Without room for the pad in int32, the anchor stays at the grid's minimum.
        if (below >= std::numeric_limits<int32_t>::min()) {
            grid.anchor_[2] = static_cast<int32_t>(below);
            tiled[2] += pad;
        }
    }
    grid.root_size_ = static_cast<int32_t>(
        std::min<uint64_t>(std::bit_ceil(static_cast<uint64_t>(largest)), 2147483647));

    uint64_t voxels = 1;
    uint64_t chunks = 1;
    for (size_t a = 0; a < 3; ++a) {
        voxels = saturating_product(voxels, extent[a]);
        // Rounds up, so a partly covered chunk counts too: 100 voxels in chunks of 32 need 4.
        chunks = saturating_product(
            chunks, (tiled[a] + static_cast<uint64_t>(grid.chunk_mask_)) >> grid.chunk_shift_);
    }
    if (voxels > kMaxGridVoxels) {
        return std::unexpected(VoxelError::too_many_voxels(voxels, kMaxGridVoxels));
    }
    if (chunks > kMaxGridChunks) {
        return std::unexpected(VoxelError::too_many_chunks(chunks, kMaxGridChunks));
    }
    return grid;
}

void VoxelGrid::fill_stock(const StockRegion& region) {
    // Only chunks inside the grid are listed: a region reaching past the grid
    // would otherwise create chunks whose 21-bit keys alias others.
    std::array<int64_t, 3> lo{};
    std::array<int64_t, 3> hi{};
    const std::array<int32_t, 3> box_lo{region.box.min_x, region.box.min_y, region.box.min_z};
    const std::array<int32_t, 3> box_hi{region.box.max_x, region.box.max_y, region.box.max_z};
    for (int a = 0; a < 3; ++a) {
        const auto i = static_cast<size_t>(a);
        lo[i] = std::max<int64_t>(chunk_coord(a, box_lo[i]), 0);
        hi[i] = std::min(chunk_coord(a, box_hi[i]), chunk_coord(a, max_[i]));
        if (lo[i] > hi[i]) {
            return;
        }
    }
    struct Entry {
        uint64_t key;
        std::array<int32_t, 3> origin;
    };
    std::vector<Entry> list;
    for (int64_t cz = lo[2]; cz <= hi[2]; ++cz) {
        for (int64_t cy = lo[1]; cy <= hi[1]; ++cy) {
            for (int64_t cx = lo[0]; cx <= hi[0]; ++cx) {
                list.push_back({chunk_key(cx, cy, cz),
                                {static_cast<int32_t>(chunk_origin(0, cx)),
                                 static_cast<int32_t>(chunk_origin(1, cy)),
                                 static_cast<int32_t>(chunk_origin(2, cz))}});
            }
        }
    }
    std::sort(list.begin(), list.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });

    for (const Entry& e : list) {
        if (!find_chunk(e.key)) {
            find_or_insert_chunk(e.key);
        }
        {
            // Held until the fill is done: chunk is a plain reference to what the map owns, and
            // prune_chunk cannot erase it meanwhile.
            std::shared_lock map_lock(map_->lock);
            const auto it = map_->chunks.find(e.key);
            if (it == map_->chunks.end()) {
                continue;  // pruned by another writer meanwhile
            }
            VoxelChunk& chunk = *it->second;
            bool full = false;
            {
                std::shared_lock chunk_lock(chunk.lock);
                full = chunk.root.kind() == OctreeNode::Kind::None && chunk.fill == kStock;
            }
            if (!full) {
                std::unique_lock chunk_lock(chunk.lock);
                fill_chunk(chunk, region, e.origin);
            }
        }
        // Comes after the shared map lock is released, because pruning takes it exclusively. This
        // also removes chunks inserted for the box but missed by the clip, if they are still plain
        // background.
        prune_chunk(e.key);
    }
}

// Needs the chunk's exclusive lock, held by the caller.
void VoxelGrid::fill_chunk(VoxelChunk& chunk, const StockRegion& region,
                           const std::array<int32_t, 3>& origin) {
    const int c = classify_cube(region, origin, {0, 0, 0, chunk.size});
    if (c == 0) {
        return;
    }
    if (c == 1) {
        chunk.root.set_none();
        chunk.fill = kStock;
        return;
    }
    // Without a root the whole chunk has the value fill. Making that a uniform node first lets a
    // split carry the old value to the cells outside the region.
    if (chunk.root.kind() == OctreeNode::Kind::None) {
        chunk.root.set_uniform(chunk.fill);
    }
    const NodeFill fill{region, origin, chunk.leaf_size, chunk.leaf_shift, chunk.leaf_cells};
    fill.run(chunk.root, 0, 0, 0, chunk.size);
    // A uniform chunk is kept as fill without a root, the form that the tests in fill_stock and
    // prune_chunk look for.
    if (chunk.root.kind() == OctreeNode::Kind::Uniform) {
        chunk.fill = chunk.root.value();
        chunk.root.set_none();
    }
}

// x runs fastest, so an entry's index is (dz + 1) * 9 + (dy + 1) * 3 + dx + 1 and the chunk itself
// sits at 13. Entries of absent chunks are left as constructed. One lock over all 27 lookups gives
// a consistent view of the map, not of the chunks' contents.
ChunkNeighbourhood VoxelGrid::chunk_neighbourhood(int64_t cx, int64_t cy, int64_t cz) const {
    ChunkNeighbourhood out;
    std::shared_lock lock(map_->lock);
    size_t i = 0;
    for (int64_t dz = -1; dz <= 1; ++dz) {
        for (int64_t dy = -1; dy <= 1; ++dy) {
            for (int64_t dx = -1; dx <= 1; ++dx, ++i) {
                const auto it = map_->chunks.find(chunk_key(cx + dx, cy + dy, cz + dz));
                if (it != map_->chunks.end()) {
                    out[i] = it->second;
                }
            }
        }
    }
    return out;
}

// Tests and erases under one exclusive map lock, so a writer holding that lock shared cannot fill
// the chunk in between. The caller must not hold the map lock.
void VoxelGrid::prune_chunk(uint64_t key) {
    std::unique_lock lock(map_->lock);
    const auto it = map_->chunks.find(key);
    if (it == map_->chunks.end()) {
        return;
    }
    bool empty = false;
    {
        // Released before the erase, which may destroy the chunk and this mutex with it.
        std::shared_lock chunk_lock(it->second->lock);
        empty =
            it->second->root.kind() == OctreeNode::Kind::None && it->second->fill == background_;
    }
    if (empty) {
        map_->chunks.erase(it);
    }
}

VoxelBox VoxelGrid::whole_leaf_bounds() const {
    // Leaves tile each chunk from its origin, and chunks tile the grid from
    // the anchor, less than a leaf below the bounds; a leaf never reaches
    // past its chunk.
    const int32_t leaf_mask = (1 << std::min(chunk_shift_, 4)) - 1;
    std::array<int32_t, 3> end{};
    for (size_t a = 0; a < 3; ++a) {
        // Setting the low bits moves the offset to the last voxel of its leaf: 99 with a mask of
        // 15 becomes 111. That leaf can reach past int32, hence the 64-bit sum and the cap.
        end[a] = static_cast<int32_t>(
            std::min<int64_t>(anchor_[a] + ((int64_t{max_[a]} - anchor_[a]) | leaf_mask),
                              std::numeric_limits<int32_t>::max()));
    }
    return {anchor_[0], anchor_[1], anchor_[2], end[0], end[1], end[2]};
}

// Lists chunk positions whether or not the map holds them, in key order.
std::vector<ChunkPosition> VoxelGrid::chunks_in_box(const VoxelBox& box,
                                                    const std::optional<VoxelBox>& clip) const {
    std::array<int64_t, 3> from = {box.min_x, box.min_y, box.min_z};
    std::array<int64_t, 3> to = {box.max_x, box.max_y, box.max_z};
    if (clip) {
        const std::array<int64_t, 3> lo = {clip->min_x, clip->min_y, clip->min_z};
        const std::array<int64_t, 3> hi = {clip->max_x, clip->max_y, clip->max_z};
        for (size_t a = 0; a < 3; ++a) {
            from[a] = std::max(from[a], lo[a]);
            to[a] = std::min(to[a], hi[a]);
        }
    }
    std::array<int64_t, 3> lo{};
    std::array<int64_t, 3> hi{};
    for (size_t a = 0; a < 3; ++a) {
        // Clamped to the grid, offsets from the anchor are never negative, and the shift yields
        // chunk coordinates: 40 to 100 with shift 5 gives chunks 1 to 3. An empty intersection
        // leaves last below first.
        const int64_t first = std::max<int64_t>(from[a], min_[a]) - anchor_[a];
        const int64_t last = std::min<int64_t>(to[a], max_[a]) - anchor_[a];
        if (last < first) {
            return {};
        }
        lo[a] = first >> chunk_shift_;
        hi[a] = last >> chunk_shift_;
    }
    std::vector<ChunkPosition> out;
    out.reserve(
        static_cast<size_t>((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1)));
    for (int64_t z = lo[2]; z <= hi[2]; ++z) {
        for (int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (int64_t x = lo[0]; x <= hi[0]; ++x) {
                out.push_back(ChunkPosition{chunk_key(x, y, z),
                                            {static_cast<int32_t>(chunk_origin(0, x)),
                                             static_cast<int32_t>(chunk_origin(1, y)),
                                             static_cast<int32_t>(chunk_origin(2, z))}});
            }
        }
    }
    std::sort(out.begin(), out.end(),
              [](const ChunkPosition& a, const ChunkPosition& b) { return a.key < b.key; });
    return out;
}

std::shared_ptr<VoxelChunk> VoxelGrid::find_chunk(uint64_t key) const {
    std::shared_lock lock(map_->lock);
    const auto it = map_->chunks.find(key);
    return it == map_->chunks.end() ? nullptr : it->second;
}

// For callers already holding the map lock, such as mark_chunks; the overload above would lock it
// a second time on the same thread, which a shared_mutex does not allow.
std::shared_ptr<VoxelChunk> VoxelGrid::find_chunk(uint64_t key,
                                                  lib_base::Held<std::shared_mutex> held) const {
    held.check(map_->lock);
    const auto it = map_->chunks.find(key);
    return it == map_->chunks.end() ? nullptr : it->second;
}

std::shared_ptr<VoxelChunk> VoxelGrid::find_or_insert_chunk(uint64_t key) {
    std::unique_lock lock(map_->lock);
    // A new key gets a null entry here, replaced before the lock is released. If two threads race
    // for one key, the second receives the first one's chunk.
    auto& slot = map_->chunks[key];
    if (!slot) {
        slot = std::make_shared<VoxelChunk>(chunk_shift_, background_);
    }
    return slot;
}

// The copied pointers keep chunks alive even if they are pruned later; reading their contents
// still takes each chunk's own lock.
std::vector<std::pair<uint64_t, std::shared_ptr<VoxelChunk>>> VoxelGrid::chunks() const {
    std::shared_lock lock(map_->lock);
    return {map_->chunks.begin(), map_->chunks.end()};
}

size_t VoxelGrid::chunk_count() const {
    std::shared_lock lock(map_->lock);
    return map_->chunks.size();
}

}  // namespace lib_voxel
