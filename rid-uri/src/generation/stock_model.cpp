#include "rid_uri/generation/stock_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "lib_voxel/voxel_error.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace rid_uri::generation {

double largest_tool_radius(std::span<const tool::SharedTool> tools) {
    double radius = 0.0;
    for (const tool::SharedTool& t : tools) {
        if (!t) {
            continue;
        }
        double width = 0.0;
        for (const double w :
             {t->diameter_at(0.0), t->diameter_at(t->cutting_height()), t->shank_width()}) {
            if (!std::isnan(w)) {
                width = std::max(width, w);
            }
        }
        radius = std::max(radius, 0.5 * width);
    }
    return radius;
}

CamResult<StockModel> create_stock_model(double sx, double sy, double sz, double corner_x,
                                         double corner_y, double resolution, double tool_radius) {
    // Checked before the margin, which a resolution of 0 or NaN would spoil.
    if (!(resolution > 0.0)) {
        return std::unexpected(
            CamError::invalid_state(lib_voxel::VoxelError::resolution(resolution).to_string()));
    }
    const double margin =
        2.0 * resolution + (tool_radius > 0.0 ? tool_radius : kStockMarginWithoutTools);
    const std::array<double, 6> box = {corner_x - margin,      corner_y - margin,      -sz,
                                       corner_x + sx + margin, corner_y + sy + margin, 0.0};
    // The chunks are anchored so that the stock top ends a leaf and the
    // model is filled to the ends of its outer leaves: the voxels past the
    // bounds are never read, and whole leaves cost nothing to store, so only
    // the bottom layer of leaves, which few moves reach, is left to pack.
    auto created = lib_voxel::VoxelGrid::create(box, resolution, lib_voxel::ChunkAnchor::LeafTop);
    if (!created) {
        return std::unexpected(CamError::invalid_state(created.error().to_string()));
    }
    auto grid = std::make_shared<lib_voxel::VoxelGrid>(std::move(*created));
    grid->fill_stock(lib_voxel::StockRegion(grid->whole_leaf_bounds()));
    StockModel model;
    model.resolution_mm = resolution;
    model.voxels_per_mm = grid->voxels_per_mm();
    model.grid = std::move(grid);
    model.box_min_x = box[0];
    model.box_min_y = box[1];
    model.box_min_z = box[2];
    model.box_max_x = box[3];
    model.box_max_y = box[4];
    model.box_max_z = box[5];
    return model;
}

}  // namespace rid_uri::generation
