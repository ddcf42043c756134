#include "rid_uri/project/stock_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rid_uri/operation/aggregator.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {
namespace {

double explicit_resolution(double setting, const Vec3& stock) {
    if (setting > 0.0 && std::fabs(setting - kDefaultVoxelResolution) > 1e-9) {
        return setting;
    }
    if (stock.x > 0.0 && stock.x <= kThinStockXy && stock.y <= kThinStockXy &&
        stock.z <= kThinStockZ) {
        return kThinStockResolution;
    }
    const double volume = stock.x * stock.y * stock.z;
    if (volume > 0.0) {
        return std::max(std::cbrt(volume / kVoxelVolumeDivisor), kDefaultVoxelResolution);
    }
    return kDefaultVoxelResolution;
}

// The smallest depth span above 0 of the enabled operations that have an end
// depth; infinite when none has.
double thinnest_cut(const Project& project) {
    std::vector<operation::SharedNode> ops;
    operation::flatten_enabled_operations(project.root_group()->children(), ops);
    double thinnest = std::numeric_limits<double>::infinity();
    for (const operation::SharedNode& op : ops) {
        const std::optional<double> end = op->core().end_depth();
        if (!end) {
            continue;
        }
        const double span = std::fabs(op->core().start_depth().value_or(0.0) - *end);
        if (span > 0.0 && span < thinnest) {
            thinnest = span;
        }
    }
    return thinnest;
}

}  // namespace

double effective_voxel_resolution(const Project& project) {
    const bool has_settings = project.has_optimization();
    const OptimizationConfig config = project.optimization();
    const Vec3 stock = project.stock();
    if (!has_settings || !config.auto_voxel_resolution) {
        return explicit_resolution(has_settings ? config.voxel_resolution : kDefaultVoxelResolution,
                                   stock);
    }
    const double thinnest = thinnest_cut(project);
    // fmax leaves out an axis that is not a number.
    const double largest = std::fmax(std::fmax(std::fmax(0.0, stock.x), stock.y), stock.z);
    // The extent budget never takes the edge past the default: the planner's
    // air-cut, entry and link decisions read the stock to one cell, and a
    // coarser cell moves a zigzag program's cut length by per cents.
    const double budget = std::min(std::max(largest / kVoxelBudgetDivisor, kVoxelBudgetFloor),
                                   kDefaultVoxelResolution);
    // The edge at which the stock's box holds the voxel budget; fmax below
    // leaves it out when an axis is not a number.
    const double cells = std::cbrt(stock.x * stock.y * stock.z / kAutoVoxelCellBudget);
    const double fine = std::isfinite(thinnest) ? std::min(kDefaultVoxelResolution, thinnest * 0.25)
                                                : kDefaultVoxelResolution;
    const SharedMachine machine = project.machine();
    const double accuracy = machine ? machine->accuracy_mm : 0.0;
    return std::fmax(std::fmax(std::fmax(accuracy, budget), cells), fine);
}

CamResult<generation::StockModel> build_stock_volume(const Project& project, double corner_x,
                                                     double corner_y) {
    const Vec3 stock = project.stock();
    const double resolution = effective_voxel_resolution(project);
    const std::vector<tool::SharedTool> tools = project.tools();
    return generation::create_stock_model(stock.x, stock.y, stock.z, corner_x, corner_y, resolution,
                                          generation::largest_tool_radius(tools));
}

}  // namespace rid_uri::project
