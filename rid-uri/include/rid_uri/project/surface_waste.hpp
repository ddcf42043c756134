#pragma once
// What is waste when a project machines imported 3-D models: as soon as one
// surface operation has a model, all the stock except the models' solids
// and the columns under the closed outlines of the parts' paths (other than
// the paths that surface operations use as edge or islands).

#include <memory>
#include <optional>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/operation/region_clear.hpp"
#include "rid_uri/operation/surface_slice.hpp"
#include "rid_uri/project/waste_region.hpp"

namespace rid_uri::project {

class Project;

// A surface operation's model as the marking reads it.
struct SurfaceModel {
    std::shared_ptr<const lib_mesh::Heightfield> mesh;
    operation::SurfaceBounds bounds;
    // Added to every model Z to place the model in the stock.
    double z_offset = 0.0;
};

// Every node below the children that is not a group, depth first in child
// order, enabled or not.
std::vector<operation::SharedNode> flatten_operation_tree(
    const std::vector<operation::SharedNode>& children);

// The model of a surface roughing or finish operation that has a mesh and
// known bounds; none for anything else.
std::optional<SurfaceModel> surface_of_operation(const operation::OperationNode& node);

// The voxels of each stock column under the model that lie inside it: one
// vertical ray through each column centre, its hits with the mesh turned
// into inside spans by their winding (a model open below reaching down to
// the stock model's bottom), in grid voxel indices; with a transform the
// model placed on the other side. None when the model's column range is
// empty. Columns beyond the grid are left out: no pass can mark them.
std::optional<operation::ColumnSpanRegion> build_column_spans(
    const lib_voxel::VoxelGrid& grid, const SurfaceModel& model,
    const std::optional<TwoSidedTransform>& transform);

// The marking stage's surface pass for the generated side: with a surface
// model in the operation tree, kWasteBit over the whole grid, then cleared
// inside every model and under the closed outline of every part path that
// no surface operation uses as its edge or an island. Without one, nothing.
void mark_surface_waste(const Project& project, lib_voxel::VoxelGrid& grid,
                        operation::Side generated);

}  // namespace rid_uri::project
