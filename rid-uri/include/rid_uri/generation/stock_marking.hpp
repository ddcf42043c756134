#pragma once
// Writing the marking stage's state bits into a run's stock model: the
// volume each operation means to remove (kMarkedBit) and, through the same
// chunk-by-chunk pass, the waste shapes. Marking changes only the bits of
// its mask.

#include <cstdint>
#include <memory>

#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/operation/region_clear.hpp"

namespace rid_uri::generation {

// Sets `mask` in every voxel of the grid inside the volume.
void mark_volume_in_stock(lib_voxel::VoxelGrid& grid, const lib_voxel::Volume& volume,
                          uint8_t mask);

// Clears `mask` in every voxel of the grid inside the region's column spans.
void clear_flags_in_spans(lib_voxel::VoxelGrid& grid,
                          const std::shared_ptr<const operation::ColumnSpanRegion>& region,
                          uint8_t mask);

// Marks kMarkedBit inside the volume the node intends to remove from the
// stock: with a path selector the volume of each matched copy, else the
// node's own (none marks nothing). A volume's error is returned unchanged;
// what was marked before it stays marked.
[[nodiscard]] CamResult<void> collect_operation_volumes(const operation::OperationNode& node,
                                                        const StockModel& stock);

}  // namespace rid_uri::generation
