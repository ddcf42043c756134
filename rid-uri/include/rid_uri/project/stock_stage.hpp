#pragma once
// The stock stage of a generation run: the voxel size the next generation
// of a project uses, and the project's stock as a voxel model at it.

#include "rid_uri/error.hpp"
#include "rid_uri/generation/stock_model.hpp"

namespace rid_uri::project {

class Project;

// The voxel size of a project's explicit mode when it sets none of its own
// (and of a project without optimisation settings), mm.
inline constexpr double kDefaultVoxelResolution = 0.2;
// Stocks within 160 × 160 × 4 mm get 0.05 mm voxels in explicit mode.
inline constexpr double kThinStockXy = 160.0;
inline constexpr double kThinStockZ = 4.0;
inline constexpr double kThinStockResolution = 0.05;
// Explicit mode coarsens past cbrt(volume / 1e11) mm; automatic mode never
// goes below the largest stock extent / 4000 (that bound itself at most the
// default 0.2 mm), nor below 0.02 mm.
inline constexpr double kVoxelVolumeDivisor = 1e11;
inline constexpr double kVoxelBudgetDivisor = 4000.0;
inline constexpr double kVoxelBudgetFloor = 0.02;
// Automatic mode keeps the stock's own box within this many voxels (2^33):
// past it the voxel edge grows to cbrt(volume / budget). It bounds a thick
// block, whose voxel count would otherwise grow with the cube of its size (a
// 1000 × 1000 × 300 mm block gets 0.33 mm voxels instead of 0.2 mm, 37 G
// voxels), and leaves a full 1,220 × 2,440 mm sheet up to 23 mm thick at
// the default 0.2 mm: any coarser cell moves the air-cut, entry and link
// decisions that are taken to one cell, and with them the program (a
// nested sheet's zigzag cut length by 0.8 % at 0.61 mm, 2.4 % at 0.26 mm).
inline constexpr double kAutoVoxelCellBudget = 8589934592.0;

// The voxel edge (mm) the next generation of the project uses: the explicit
// setting, unless it is missing, not positive or the default, where the
// stock decides; in automatic mode the coarsest of the machine's accuracy,
// the budget of the stock's size (at most the default), the edge that keeps
// the stock within the voxel budget and a quarter of the shallowest enabled
// cut (at most the default). Never 0.
double effective_voxel_resolution(const Project& project);

// The project's stock with its front-left corner at (corner_x, corner_y), at
// the effective resolution, with the margin of the project's widest tool
// (create_stock_model).
[[nodiscard]] CamResult<generation::StockModel> build_stock_volume(const Project& project,
                                                                   double corner_x,
                                                                   double corner_y);

}  // namespace rid_uri::project
