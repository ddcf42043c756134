/*
 * Sets and clears flag bits on the voxels of a grid to record what operations cover. Volumes are
 * marked as a whole through lib_voxel, while column spans are cleared chunk by chunk with a
 * SpanMarker that mark_chunks is given. collect_operation_volumes asks a node for its volumes and
 * marks them in the stock's grid.
 */
#include "rid_uri/generation/stock_marking.hpp"

#include <optional>
#include <shared_mutex>
#include <vector>

#include "lib_base/held.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/volume_query.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_geometry.hpp"

namespace rid_uri::generation {
namespace {

using lib_voxel::ChunkPosition;
using lib_voxel::VoxelBox;

// Touching faces count as inside, so a box is within itself.
bool within(const VoxelBox& inner, const VoxelBox& outer) {
    return inner.min_x >= outer.min_x && inner.min_y >= outer.min_y && inner.min_z >= outer.min_z &&
           inner.max_x <= outer.max_x && inner.max_y <= outer.max_y && inner.max_z <= outer.max_z;
}

// Column spans can only be tested voxel by voxel: a chunk is walked where it
// meets the spans' box and left alone elsewhere.
class SpanMarker final : public lib_voxel::ChunkMarker {
  public:
    SpanMarker(std::shared_ptr<const operation::ColumnSpanRegion> region,
               std::optional<VoxelBox> clip, uint8_t mask)
        : region_(std::move(region)), clip_(clip), mask_(mask) {}

    int classify_chunk(const ChunkPosition& at, int32_t edge) const override {
        // The cube is given in the chunk's own coordinates, starting at 0, and the query carries
        // the chunk's origin to relate it to the region. walk uses the same pairing, so both must
        // change together.
        return operation::region_cube_overlap(query(at), {0, 0, 0, edge});
    }
    void walk(const lib_voxel::LeafSizes& sizes, lib_voxel::OctreeNode& root,
              const ChunkPosition& at, int32_t edge,
              lib_base::HeldExclusive<std::shared_mutex> chunk_lock) const override {
        const operation::LeafLayout layout{sizes.leaf_cells, sizes.leaf_shift, sizes.leaf_edge};
        operation::clear_flags_in_region(layout, root, {0, 0, 0, edge}, query(at), mask_,
                                         chunk_lock);
    }

  private:
    operation::ChunkRegionQuery query(const ChunkPosition& at) const {
        return {region_, clip_, at.origin[0], at.origin[1], at.origin[2]};
    }

    // Shared ownership, so the spans stay alive as long as the marker does.
    std::shared_ptr<const operation::ColumnSpanRegion> region_;
    std::optional<VoxelBox> clip_;
    uint8_t mask_;
};

}  // namespace

void mark_volume_in_stock(lib_voxel::VoxelGrid& grid, const lib_voxel::Volume& volume,
                          uint8_t mask) {
    lib_voxel::mark_flags_in_volume(grid, volume, mask, lib_voxel::FlagMode::Set);
}

// A null region means nothing to clear and leaves the grid untouched.
void clear_flags_in_spans(lib_voxel::VoxelGrid& grid,
                          const std::shared_ptr<const operation::ColumnSpanRegion>& region,
                          uint8_t mask) {
    if (!region) {
        return;
    }
    const VoxelBox box = region->bounds;
    std::optional<VoxelBox> clip;
    // The clip is set only when the spans reach outside the grid. With a grid from 0 to 100 on
    // each axis, a box from -5 to 50 gets the grid's bounds as clip, while one from 10 to 50 gets
    // none.
    if (!within(box, grid.bounds())) {
        clip = grid.bounds();
    }
    const std::vector<ChunkPosition> chunks = grid.chunks_in_box(box, clip);
    // The marker and mark_chunks must be given the same mask, and the mode must stay Clear,
    // because the marker's walk does nothing but clear.
    lib_voxel::mark_chunks(grid, chunks, mask, lib_voxel::FlagMode::Clear,
                           SpanMarker(region, clip, mask));
}

CamResult<void> collect_operation_volumes(const operation::OperationNode& node,
                                          const StockModel& stock) {
    // The stock is const, but its grid is reached through a pointer and is modified here.
    lib_voxel::VoxelGrid& grid = *stock.grid;
    const operation::Operation* op = node.as_operation();
    if (op != nullptr && op->has_selector()) {
        // The matching volumes are all found before the first is marked, so an error here leaves
        // the grid as it was. No match at all is a success that marks nothing.
        auto volumes = operation::selector_match_volumes(*op, grid);
        if (!volumes) {
            return std::unexpected(volumes.error());
        }
        for (const auto& volume : *volumes) {
            mark_volume_in_stock(grid, *volume, lib_voxel::kMarkedBit);
        }
        return {};
    }
    auto volume = node.volume(grid);
    if (!volume) {
        return std::unexpected(volume.error());
    }
    // A node may have no volume; that is no error, and nothing is marked.
    if (*volume) {
        mark_volume_in_stock(grid, **volume, lib_voxel::kMarkedBit);
    }
    return {};
}

}  // namespace rid_uri::generation
