#pragma once
// Reading the stock model back: every voxel of an index box whose state
// passes a test, handed out as boxes of such voxels. Chunks are taken in
// ascending key order; a chunk the grid does not hold reads as holding the
// grid's background, a chunk root of kind none as holding the chunk's fill.
// Whole cubes are settled by one classification against the box where they
// can: a uniform cube is one box, eight-value octants are cubes of their
// own, and a packed leaf none of whose values passes is skipped without
// being unpacked.
//
// Locking follows the grid's order: the map's read lock only for each chunk
// lookup, then the chunk's read lock while that chunk is visited; the
// callback runs under the chunk's read lock and must not take grid locks.

#include <functional>

#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_box.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// Receives an inclusive box of grid indexes whose every voxel lies in the
// visited box and the grid, and passes the test. Boxes never overlap; their
// order is not specified.
using VoxelBoxVisitor = std::function<void(const VoxelBox&)>;

// Visits the voxels of `box` (intersected with the grid's bounds) whose
// state passes `test`.
void visit_voxels(const VoxelGrid& grid, const VoxelBox& box, StateTest test,
                  const VoxelBoxVisitor& visit);

}  // namespace lib_voxel
