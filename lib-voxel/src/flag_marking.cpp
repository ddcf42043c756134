/*
 * Applies a flag edit to the voxels of a volume, one chunk at a time. mark_flags_in_volume
 * resolves the volume against the grid, lists the candidate chunks and passes them with a
 * VolumeMarker to mark_chunks, which does the locking, creates missing chunks and handles uniform
 * ones itself. Chunks that need a finer look go to the marker's walk under their exclusive lock.
 * The map lock is taken before a chunk lock, and pruning waits until both are released.
 */
#include "lib_voxel/flag_marking.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace lib_voxel {

bool BoxVolume::contains(int32_t x, int32_t y, int32_t z) const {
    return x >= box_.min_x && x <= box_.max_x && y >= box_.min_y && y <= box_.max_y &&
           z >= box_.min_z && z <= box_.max_z;
}

// Bounds are inclusive. For a volume from 0 to 9 on every axis, a cube from 10 to 15 is outside,
// one from 8 to 15 partial and one from 2 to 5 inside.
int BoxVolume::classify(const VoxelBox& b) const {
    if (b.max_x < box_.min_x || b.min_x > box_.max_x || b.max_y < box_.min_y ||
        b.min_y > box_.max_y || b.max_z < box_.min_z || b.min_z > box_.max_z) {
        return kOutside;
    }
    const bool within = b.min_x >= box_.min_x && b.max_x <= box_.max_x && b.min_y >= box_.min_y &&
                        b.max_y <= box_.max_y && b.min_z >= box_.min_z && b.max_z <= box_.max_z;
    return within ? kInside : kPartial;
}

RowSpan BoxVolume::row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const {
    const int32_t from = std::max(x_from, box_.min_x);
    const int32_t to = std::min(x_to, box_.max_x);
    if (y < box_.min_y || y > box_.max_y || z < box_.min_z || z > box_.max_z || from > to) {
        return {RowSpan::Empty, 0, 0};
    }
    return {RowSpan::Span, from, to};
}

void mark_chunks(VoxelGrid& grid, std::span<const ChunkPosition> chunks, uint8_t mask,
                 FlagMode mode, const ChunkMarker& marker, StateCensus* changed) {
    for (const ChunkPosition& at : chunks) {
        bool prune = false;
        {
            // The shared map lock stays held through the edit, which keeps prune_chunk from
            // erasing the chunk while it is being changed.
            auto map_lock = grid.lock_map_shared();
            std::shared_ptr<VoxelChunk> chunk = grid.find_chunk(at.key, map_lock);
            if (!chunk) {
                // Inserting locks the map exclusively, so the shared hold has to be given up
                // first; the map may change meanwhile, hence the second lookup.
                map_lock.unlock();
                grid.find_or_insert_chunk(at.key);
                map_lock.lock();
                chunk = grid.find_chunk(at.key, map_lock);
                if (!chunk) {
                    continue;  // pruned by another writer meanwhile
                }
            }
            VoxelChunk& c = *chunk;
            bool unchanged = false;
            {
                std::shared_lock chunk_lock(c.lock);
                unchanged = c.root.kind() == OctreeNode::Kind::None &&
                            marker.changed(c.fill, mask, mode) == c.fill;
            }
            if (!unchanged) {
                // Another writer may have come in between the two locks, so kind and fill are read
                // again below.
                std::unique_lock chunk_lock(c.lock);
                const int k = marker.classify_chunk(at, c.size);
                if (k == kInside && c.root.kind() == OctreeNode::Kind::None) {
                    const uint8_t before = c.fill;
                    c.fill = marker.changed(c.fill, mask, mode);
                    if (changed != nullptr && c.fill != before) {
                        const auto edge = static_cast<uint64_t>(c.size);
                        (*changed)[before] += edge * edge * edge;
                    }
                } else if (k != kOutside) {
                    // The walk works on nodes, so the chunk-wide fill becomes a uniform root
                    // first; a root that ends up uniform goes back into fill afterwards.
                    if (c.root.kind() == OctreeNode::Kind::None) {
                        c.root.set_uniform(c.fill);
                    }
                    marker.walk(LeafSizes::of(c), c.root, at, c.size, chunk_lock);
                    if (c.root.kind() == OctreeNode::Kind::Uniform) {
                        c.fill = c.root.value();
                        c.root.set_none();
                    }
                }
            }
            std::shared_lock chunk_lock(c.lock);
            // Only a hint: prune_chunk tests again under the exclusive map lock, which it can take
            // once this scope has released the shared one.
            prune = c.root.kind() == OctreeNode::Kind::None && c.fill == grid.background();
        }
        if (prune) {
            grid.prune_chunk(at.key);
        }
    }
}

namespace {

class VolumeMarker final : public ChunkMarker {
  public:
    VolumeMarker(const VolumeQuery& query, uint8_t mask, FlagMode mode, StateCensus* changed,
                 const lib_polygon::Execution& execution)
        : query_(query), mask_(mask), mode_(mode), changed_(changed), execution_(execution) {}

    int classify_chunk(const ChunkPosition& at, int32_t edge) const override {
        return classify_cube_dyn({&query_, at.origin}, {0, 0, 0, edge});
    }
    void walk(const LeafSizes& sizes, OctreeNode& root, const ChunkPosition& at, int32_t edge,
              lib_base::HeldExclusive<std::shared_mutex> chunk_lock) const override {
        const LocatedQuery located{&query_, at.origin};
        edit_flags_in_volumes(sizes, root, {0, 0, 0, edge}, std::span(&located, 1), mask_, mode_,
                              chunk_lock, changed_, execution_);
    }

  private:
    const VolumeQuery& query_;
    uint8_t mask_;
    FlagMode mode_;
    StateCensus* changed_;
    lib_polygon::Execution execution_;
};

}  // namespace

void mark_flags_in_volume(VoxelGrid& grid, const Volume& volume, uint8_t mask, FlagMode mode,
                          StateCensus* changed, const lib_polygon::Execution& execution) {
    const VolumeQuery query = VolumeQuery::in_grid(volume, grid);
    const std::vector<ChunkPosition> chunks = voxel_blocks_in_box(grid, query);
    // The census goes to both: mark_chunks counts chunks changed as one uniform value, the marker
    // those it walks.
    mark_chunks(grid, chunks, mask, mode, VolumeMarker(query, mask, mode, changed, execution),
                changed);
}

}  // namespace lib_voxel
