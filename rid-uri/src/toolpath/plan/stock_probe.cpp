#include "rid_uri/toolpath/plan/stock_probe.hpp"

#include <array>
#include <cmath>

#include "lib_voxel/contact_search.hpp"
#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/volume_query.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"

namespace rid_uri::toolpath::plan {
namespace {

// Moves shorter than this (squared, mm²) meet nothing.
constexpr double kShortMove2 = 1e-6;
constexpr uint8_t kNoCollision = 0xFB;
// The margin of probe_stock_within_reach, in voxels.
constexpr double kReachMargin = 1e-3;

}  // namespace

bool MaterialFilter::passes(uint8_t m) const {
    if (form == Form::Bits) {
        return (m & want) != 0 && (m & avoid1) == 0 && (m & avoid2) == 0;
    }
    const auto base = static_cast<uint8_t>(m & kNoCollision);
    return base == want || (base == static_cast<uint8_t>(want | lib_voxel::kWasteBit) &&
                            (avoid2 & lib_voxel::kWasteBit) == 0);
}

MaterialFilter PlannerStockContext::filter(uint8_t extra) const {
    return avoid != 0 ? MaterialFilter::by_bits(want, avoid, extra)
                      : MaterialFilter::by_value(want, extra);
}

namespace {

// Whether the tool from (x0, y0) to (x1, y1) with its tip at z, its radius
// grown by `grow` (mm) at every height, meets no voxel that passes the
// filter.
bool sweep_clear(const PlannerStockContext& context, double x0, double y0, double x1, double y1,
                 double z, const ToolShape& tool, double grow, uint8_t extra) {
    const lib_voxel::VoxelGrid& grid = *context.grid;
    const double depth = -z;
    const double top_radius =
        z < 0.0 ? tool.tip_radius + depth * tool.radius_growth : tool.tip_radius;
    const double reach = std::fmax(std::fmax(top_radius, tool.corner_radius) + grow, 0.0);
    if (!context.fixed_depth && z < 0.0 &&
        reaches_past_model(grid, {x0, y0, z}, {x1, y1, z}, std::nullopt, reach)) {
        return false;
    }
    const lib_voxel::SweepProfile profile{
        0.0, depth, std::fmax(tool.tip_radius, tool.corner_radius) + grow,
        std::fmax(top_radius, tool.corner_radius) + grow, tool.corner_radius};
    const auto sweep =
        lib_voxel::ToolSweep::line(grid.voxels_per_mm(), x0, y0, x1, y1, z, z, profile);
    const lib_voxel::LineSweepVolume volume(sweep.as_line());
    // The search reads no voxel outside the volume's bounds.
    if (context.held != nullptr) {
        context.held->settle_columns(volume.bounds());
    }
    const lib_voxel::VolumeQuery query = lib_voxel::VolumeQuery::in_grid(volume, grid);
    const MaterialFilter filter = context.filter(extra);
    const auto states = lib_voxel::StateSet::where([&](uint8_t m) { return filter.passes(m); });
    return !lib_voxel::volume_meets_material(grid, query, states);
}

}  // namespace

bool reaches_past_model(const lib_voxel::VoxelGrid& grid, const Point3D& start, const Point3D& end,
                        const std::optional<MoveArc>& arc, double radius) {
    double min_x = std::fmin(start.x, end.x);
    double max_x = std::fmax(start.x, end.x);
    double min_y = std::fmin(start.y, end.y);
    double max_y = std::fmax(start.y, end.y);
    if (arc) {
        // The arc's whole circle: wider than the arc at most, which only
        // takes a move near the model's edge for one past it.
        const double r = std::hypot(start.x - arc->center_x, start.y - arc->center_y);
        min_x = std::fmin(min_x, arc->center_x - r);
        max_x = std::fmax(max_x, arc->center_x + r);
        min_y = std::fmin(min_y, arc->center_y - r);
        max_y = std::fmax(max_y, arc->center_y + r);
    }
    const std::array<double, 6>& box = grid.box_mm();
    // A NaN coordinate fails every comparison: such a move is past it too.
    const bool inside = min_x - radius >= box[0] && min_y - radius >= box[1] &&
                        max_x + radius <= box[3] && max_y + radius <= box[4];
    return !inside;
}

bool probe_stock_along_move(const PlannerStockContext& context, double x0, double y0, double x1,
                            double y1, double z, const ToolShape& tool, uint8_t extra) {
    if ((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0) < kShortMove2) {
        return true;
    }
    return sweep_clear(context, x0, y0, x1, y1, z, tool, 0.0, extra);
}

bool probe_stock_within_reach(const PlannerStockContext& context, double x, double y, double reach,
                              double z, const ToolShape& tool, uint8_t extra) {
    // A point of a move within `reach` of (x, y) carries the tool no further
    // than `reach` from it at any height; a thousandth of a voxel more keeps
    // the rounding of the two shapes' tests (far below it) on the safe side.
    return sweep_clear(context, x, y, x, y, z, tool,
                       reach + kReachMargin * context.grid->resolution(), extra);
}

lib_voxel::ToolSweep move_sweep(const lib_voxel::VoxelGrid& grid, const Point3D& start,
                                const Point3D& end, const std::optional<MoveArc>& arc,
                                const lib_voxel::SweepProfile& profile, double z_start,
                                double z_end) {
    const double vpm = grid.voxels_per_mm();
    if (arc) {
        const lib_polygon::CircularArc path = lib_voxel::move_arc(
            arc->center_x, arc->center_y, start.x, start.y, end.x, end.y, arc->clockwise);
        return lib_voxel::ToolSweep::arc(vpm, path, z_start, z_end, profile);
    }
    return lib_voxel::ToolSweep::line(vpm, start.x, start.y, end.x, end.y, z_start, z_end, profile);
}

std::unique_ptr<lib_voxel::Volume> tool_move_volume(const lib_voxel::VoxelGrid& grid,
                                                    bool fixed_depth, const Point3D& start,
                                                    const Point3D& end,
                                                    const std::optional<MoveArc>& arc,
                                                    const std::optional<ToolShape>& tool) {
    if (!tool) {
        return nullptr;
    }
    const auto sweep_of = [&](const lib_voxel::SweepProfile& profile, double z0, double z1) {
        return move_sweep(grid, start, end, arc, profile, z0, z1);
    };
    if (fixed_depth) {
        const double r = tool->tip_radius;
        if (!(r > 0.0)) {
            return nullptr;
        }
        const double d = std::fmax(grid.resolution(), -std::fmin(start.z, end.z));
        return lib_voxel::sweep_volume(sweep_of({0.0, d, r, r, r}, -d, -d));
    }
    const double c = -std::fmin(start.z, end.z);
    if (!(c > 0.0)) {
        return nullptr;
    }
    const lib_voxel::SweepProfile profile{
        0.0, c, std::fmax(tool->tip_radius, tool->corner_radius),
        std::fmax(tool->tip_radius + c * tool->radius_growth, tool->corner_radius),
        tool->corner_radius};
    return lib_voxel::sweep_volume(sweep_of(profile, start.z, end.z));
}

}  // namespace rid_uri::toolpath::plan
