#include "velloran_server/http/toolpaths/stock_footprint.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_voxel/voxel_visit.hpp"

namespace velloran_server::http::toolpaths {

namespace {

// A run of cells [first, last] of one row.
struct CellRun {
    int32_t row = 0;
    int32_t first = 0;
    int32_t last = 0;
};

}  // namespace

int32_t answer_index(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return 2147483647;
    if (value <= -2147483649.0)
        return 0;
    return static_cast<int32_t>(value);
}

std::pair<int32_t, int32_t> voxel_index_range(double lo, double hi, double voxels_per_mm) {
    const int64_t first = lib_base::to_i32(std::ceil(lo * voxels_per_mm - 0.5 - 1e-6));
    const int64_t last = int64_t{lib_base::to_i32(std::ceil(hi * voxels_per_mm - 0.5 - 1e-6))} - 1;
    if (first > last) {
        const int32_t only = lib_base::to_i32(std::floor(lo * voxels_per_mm + 1e-6));
        return {only, only};
    }
    return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> stock_footprint(
    const lib_voxel::VoxelGrid& stock, lib_voxel::StateTest test) {
    const double r = stock.resolution();
    const double v = stock.voxels_per_mm();
    const auto& box = stock.box_mm();  // min x, y, z, max x, y, z
    const int32_t nx = answer_index(std::floor((box[3] - box[0]) / r + 0.5));
    const int32_t ny = answer_index(std::floor((box[4] - box[1]) / r + 0.5));
    const auto [x0, x1] = voxel_index_range(box[0], box[3], v);
    const auto [y0, y1] = voxel_index_range(box[1], box[4], v);
    const auto [z0, z1] = voxel_index_range(box[2], box[5], v);
    const auto cell = [r](int32_t voxel, double min) {
        return answer_index(std::floor((voxel * r - min) / r + 0.5));
    };

    // Each visited box becomes runs of cells, one per row; z plays no part.
    std::vector<CellRun> runs;
    lib_voxel::visit_voxels(stock, {x0, y0, z0, x1, y1, z1}, test,
                            [&](const lib_voxel::VoxelBox& b) {
                                const int32_t first = std::max(cell(b.min_x, box[0]), 0);
                                const int32_t last = std::min(cell(b.max_x, box[0]), nx - 1);
                                if (first > last)
                                    return;
                                int32_t previous_row = -1;
                                for (int32_t vy = b.min_y; vy <= b.max_y; ++vy) {
                                    const int32_t row = cell(vy, box[1]);
                                    if (row < 0 || row >= ny || row == previous_row)
                                        continue;
                                    previous_row = row;
                                    runs.push_back({row, first, last});
                                }
                            });
    if (runs.empty())
        return lib_polygon::PolygonSet();

    // Runs of a row merged where they overlap or touch.
    std::sort(runs.begin(), runs.end(), [](const CellRun& a, const CellRun& b) {
        return a.row != b.row ? a.row < b.row : a.first < b.first;
    });
    std::vector<CellRun> merged;
    for (const CellRun& run : runs) {
        if (!merged.empty() && merged.back().row == run.row &&
            int64_t{run.first} <= int64_t{merged.back().last} + 1) {
            merged.back().last = std::max(merged.back().last, run.last);
        } else {
            merged.push_back(run);
        }
    }
    runs.clear();
    runs.shrink_to_fit();

    // The squares of a run make one rectangle; all go into one union.
    std::vector<lib_polygon::Polygon> squares;
    squares.reserve(merged.size());
    for (const CellRun& run : merged) {
        const double x = r * run.first + box[0];
        const double xe = r * (int64_t{run.last} + 1) + box[0];
        const double y = r * run.row + box[1];
        const double ye = r * (int64_t{run.row} + 1) + box[1];
        auto square = lib_polygon::Polygon::create({{x, y}, {xe, y}, {xe, ye}, {x, ye}});
        if (!square)
            return std::unexpected(std::move(square.error()));
        squares.push_back(std::move(*square));
    }
    lib_polygon::Clipper clipper;
    clipper.add_paths(squares, lib_polygon::PathRole::Subject);
    return lib_polygon::polygon_boolean_checked(clipper, lib_polygon::BooleanOp::Union,
                                                lib_polygon::FillRule::NonZero);
}

std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> overcut_footprint(
    const lib_voxel::VoxelGrid& stock) {
    return stock_footprint(
        stock, lib_voxel::StateTest(lib_voxel::kMaterialBit | lib_voxel::kMarkedBit, 0));
}

std::expected<lib_polygon::PolygonSet, lib_polygon::PolygonError> collision_footprint(
    const lib_voxel::VoxelGrid& stock) {
    return stock_footprint(
        stock, lib_voxel::StateTest(lib_voxel::kCollisionBit, lib_voxel::kCollisionBit));
}

}  // namespace velloran_server::http::toolpaths
