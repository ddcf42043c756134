#pragma once
// The voxel stock model: a sparse grid of cubic chunks, each an octree whose
// uniform subtrees collapse and whose leaves are bit-packed. Chunks exist
// only where the content differs from the background (0, empty).
//
// Locking: the chunk map and every chunk have their own read-write lock, and
// locks are always taken map before chunk. Readers take read locks; a writer
// edits a chunk under its write lock while holding the map's read lock, and
// takes the map's write lock only to insert or remove a chunk. A reader that
// holds a chunk's shared reference keeps it alive after it leaves the map.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib_base/held.hpp"
#include "lib_voxel/octree.hpp"
#include "lib_voxel/voxel_box.hpp"
#include "lib_voxel/voxel_error.hpp"

namespace lib_voxel {

// The budget of a grid: more voxels or chunks than this inside its bounds is
// refused by VoxelGrid::create. 2^38 voxels is a 4 × 8 ft sheet 90 mm thick
// at 0.1 mm; 2^16 chunks keeps the chunk map and the partly filled chunks of
// a stock fill within a desktop's memory.
inline constexpr uint64_t kMaxGridVoxels = uint64_t{1} << 38;
inline constexpr uint64_t kMaxGridChunks = uint64_t{1} << 16;

// One cubic chunk of the grid. Its fields are read and written under `lock`.
struct VoxelChunk {
    VoxelChunk(int32_t chunk_shift, uint8_t fill_value);

    mutable std::shared_mutex lock;
    OctreeNode root;          // kind none: the whole chunk holds `fill`
    uint64_t leaf_cells = 0;  // 8^leaf_shift
    int32_t size = 0;         // edge in voxels
    int32_t leaf_shift = 0;   // min(chunk_shift, 4)
    int32_t leaf_size = 0;    // 2^leaf_shift
    uint8_t fill = 0;

    // The material at chunk-local (x, y, z), under `lock` (either side),
    // which `held` proves.
    uint8_t material_at(int32_t x, int32_t y, int32_t z,
                        lib_base::Held<std::shared_mutex> held) const noexcept {
        held.check(lock);
        return root.material_at(size, leaf_shift, fill, x, y, z);
    }
};

// A chunk slot of the grid's index space, held or not: its packed key and
// the grid index of its lowest voxel.
struct ChunkPosition {
    uint64_t key = 0;
    std::array<int32_t, 3> origin{};
};

// Up to 27 chunks around one, index (dz + 1)·9 + (dy + 1)·3 + (dx + 1); 13 is
// the chunk itself. Absent chunks are empty references.
using ChunkNeighbourhood = std::array<std::shared_ptr<VoxelChunk>, 27>;

// The region of a stock fill: a box, optionally intersected with a clip box.
struct StockRegion {
    StockRegion() = default;
    explicit StockRegion(const VoxelBox& b) : box(b) {}
    StockRegion(const VoxelBox& b, const VoxelBox& c) : box(b), has_clip(true), clip(c) {}

    VoxelBox box;
    bool has_clip = false;
    VoxelBox clip;
};

// 0 when no voxel of the cube lies in the region, 1 when all do, 2 otherwise.
// The cube is (x, y, z, edge), chunk-local to `origin`.
int classify_cube(const StockRegion& region, const std::array<int32_t, 3>& origin,
                  const std::array<int32_t, 4>& cube) noexcept;

// Where the chunks' tiling starts on Z: at the grid's lowest layer, or as
// far below it (less than a leaf) as makes the top layer end a leaf.
enum class ChunkAnchor : uint8_t { Bottom, LeafTop };

class VoxelGrid {
  public:
    using ChunkMap = std::unordered_map<uint64_t, std::shared_ptr<VoxelChunk>>;

    // An empty grid over the millimetre box (min x, min y, min z, max x, max
    // y, max z): the voxels whose centres lie in [min, max) on each axis, or
    // the one holding min where none does. Chunks tile the grid from its
    // lowest voxel, on Z from `anchor`.
    [[nodiscard]] static std::expected<VoxelGrid, VoxelError> create(
        const std::array<double, 6>& box_mm, double resolution,
        ChunkAnchor anchor = ChunkAnchor::Bottom);

    double resolution() const { return resolution_; }
    double voxels_per_mm() const { return voxels_per_mm_; }
    const std::array<int32_t, 3>& min() const { return min_; }
    const std::array<int32_t, 3>& max() const { return max_; }
    // The lowest voxel of the chunk tiling: min(), or below it on Z.
    const std::array<int32_t, 3>& anchor() const { return anchor_; }
    VoxelBox bounds() const { return {min_[0], min_[1], min_[2], max_[0], max_[1], max_[2]}; }
    int32_t chunk_shift() const { return chunk_shift_; }
    int32_t chunk_size() const { return chunk_size_; }
    int32_t chunk_mask() const { return chunk_mask_; }
    uint8_t background() const { return background_; }
    int32_t root_size() const { return root_size_; }
    const std::array<double, 6>& box_mm() const { return box_mm_; }

    // Chunk coordinates of a voxel index on `axis`: (index − anchor) >> shift.
    int64_t chunk_coord(int axis, int64_t index) const noexcept {
        return (index - anchor_[static_cast<size_t>(axis)]) >> chunk_shift_;
    }
    // The lowest voxel of the chunk with coordinate `c` on `axis`.
    int64_t chunk_origin(int axis, int64_t c) const noexcept {
        return anchor_[static_cast<size_t>(axis)] + (c << chunk_shift_);
    }
    static uint64_t chunk_key(int64_t cx, int64_t cy, int64_t cz) noexcept {
        return pack_key(cx, cy, cz);
    }

    // The chunk slots (held or not) that overlap the inclusive index box,
    // intersected with `clip` when given and with the grid's bounds, in
    // ascending key order; none when the intersection is empty on any axis.
    std::vector<ChunkPosition> chunks_in_box(const VoxelBox& box,
                                             const std::optional<VoxelBox>& clip) const;

    // Sets every voxel of the region to material 1 (stock present).
    void fill_stock(const StockRegion& region);
    // The bounds grown on each axis out to the ends of the leaves they meet.
    // Passes and queries keep to the bounds (a cursor's neighbours aside), so
    // what the voxels beyond them hold is never counted or changed: a stock
    // fill of this box leaves the grid's outer leaves one value, not packed,
    // where a fill of the bounds would pack every leaf of a layer that ends
    // inside a leaf.
    VoxelBox whole_leaf_bounds() const;

    // The material at a millimetre point; the background outside the bounds
    // or in a chunk that does not exist.
    uint8_t material_at_point(double x, double y, double z) const;
    // The material of a voxel.
    uint8_t material_at_voxel(int32_t x, int32_t y, int32_t z) const;

    // The 27 chunks around chunk (cx, cy, cz), under the map's read lock.
    ChunkNeighbourhood chunk_neighbourhood(int64_t cx, int64_t cy, int64_t cz) const;

    // Removes the chunk when it holds nothing but the background.
    void prune_chunk(uint64_t key);

    // The chunk of a key, under the map's read lock; empty when absent.
    std::shared_ptr<VoxelChunk> find_chunk(uint64_t key) const;
    // The same under the map's lock (lock_map_shared), which `held` proves.
    std::shared_ptr<VoxelChunk> find_chunk(uint64_t key,
                                           lib_base::Held<std::shared_mutex> held) const;
    // The chunk of a key, inserted (root none, fill the background) under the
    // map's write lock when absent.
    std::shared_ptr<VoxelChunk> find_or_insert_chunk(uint64_t key);
    // Every chunk with its key, under the map's read lock.
    std::vector<std::pair<uint64_t, std::shared_ptr<VoxelChunk>>> chunks() const;
    size_t chunk_count() const;
    // The map's read lock, for writers that edit a chunk under its write lock.
    std::shared_lock<std::shared_mutex> lock_map_shared() const {
        return std::shared_lock<std::shared_mutex>(map_->lock);
    }

  private:
    struct LockedMap {
        mutable std::shared_mutex lock;
        ChunkMap chunks;
    };

    VoxelGrid() : map_(std::make_unique<LockedMap>()) {}
    void fill_chunk(VoxelChunk& chunk, const StockRegion& region,
                    const std::array<int32_t, 3>& origin);

    double resolution_ = 0.0;
    double voxels_per_mm_ = 0.0;
    std::unique_ptr<LockedMap> map_;
    std::array<int32_t, 3> min_{};
    std::array<int32_t, 3> max_{};
    std::array<int32_t, 3> anchor_{};
    int32_t chunk_shift_ = 5;
    int32_t chunk_size_ = 32;
    int32_t chunk_mask_ = 31;
    uint8_t background_ = 0;
    int32_t root_size_ = 1;
    std::array<double, 6> box_mm_{};
};

}  // namespace lib_voxel
