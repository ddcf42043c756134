#pragma once
// The simulated stock of one side of a generation run: a voxel model of the
// stock box and a margin around it, every voxel of which starts out holding
// material. The marking stage then records what the operations claim and
// what is waste, the planner cuts every move into it and the statistics
// count what was cut.
//
// Voxel i on an axis covers [i · resolution, (i + 1) · resolution); z is
// negative below the stock top. The state bits are lib_voxel's kMaterialBit,
// kMarkedBit, kCollisionBit and kWasteBit.

#include <memory>
#include <span>

#include "rid_uri/error.hpp"
#include "rid_uri/tool/tool.hpp"

namespace lib_voxel {
class VoxelGrid;
}

namespace rid_uri::generation {

// The margin around the stock, beyond two voxels, of a project without
// tools (mm).
inline constexpr double kStockMarginWithoutTools = 5.0;

struct StockModel {
    double resolution_mm = 0.0;
    double voxels_per_mm = 0.0;
    std::shared_ptr<lib_voxel::VoxelGrid> grid;
    // The millimetre box the model covers: the stock box and the margin in
    // X and Y; Z from minus the stock height up to the stock top (0).
    double box_min_x = 0.0;
    double box_min_y = 0.0;
    double box_min_z = 0.0;
    double box_max_x = 0.0;
    double box_max_y = 0.0;
    double box_max_z = 0.0;
};

// Half the widest of the tools' widths: the width at the tip, at the cutting
// height and the shank, values that are not numbers left out; 0 for none.
double largest_tool_radius(std::span<const tool::SharedTool> tools);

// The stock of width sx, depth sy and height sz whose front-left corner lies
// at (corner_x, corner_y), at `resolution` mm per voxel, every voxel of the
// box holding material. The margin in X and Y is two voxels and the largest
// tool radius (kStockMarginWithoutTools when that is 0). InvalidState with
// the voxel model's text for a resolution that is not above 0, an inverted
// box (a negative height) or a grid past the voxel model's budget.
[[nodiscard]] CamResult<StockModel> create_stock_model(double sx, double sy, double sz,
                                                       double corner_x, double corner_y,
                                                       double resolution, double tool_radius);

}  // namespace rid_uri::generation
