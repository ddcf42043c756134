#include "rid_uri/toolpath/plan/planning_stock.hpp"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "stock_columns.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_voxel::VoxelGrid;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The smaller and larger of two values; a value that is not a number gives
// way to the other.
std::pair<double, double> span_of(double a, double b) {
    if (std::isnan(a)) {
        return {b, b};
    }
    if (std::isnan(b)) {
        return {a, a};
    }
    return {std::fmin(a, b), std::fmax(a, b)};
}

LaserSpot spot_of(const Point3D& start, const Point3D& end, const std::optional<MoveArc>& arc,
                  double r) {
    LaserSpot spot;
    spot.spot_radius = r;
    if (!arc) {
        spot.kind = LaserSpot::Kind::Straight;
        spot.start_x = start.x;
        spot.start_y = start.y;
        spot.end_x = end.x;
        spot.end_y = end.y;
        return spot;
    }
    spot.kind = LaserSpot::Kind::Arc;
    spot.center_x = arc->center_x;
    spot.center_y = arc->center_y;
    spot.radius = std::hypot(start.x - arc->center_x, start.y - arc->center_y);
    spot.start_angle = std::atan2(start.y - arc->center_y, start.x - arc->center_x);
    double sweep = std::atan2(end.y - arc->center_y, end.x - arc->center_x) - spot.start_angle;
    if (arc->clockwise && sweep >= 0.0) {
        sweep -= kTwoPi;
    } else if (!arc->clockwise && sweep <= 0.0) {
        sweep += kTwoPi;
    }
    spot.sweep = sweep;
    return spot;
}

// Adds the voxels a move cleared to the overcut counts by the state each
// had, and drops the probes' scans once any voxel changed.
void count_removed(const PlanningStock& s, const lib_voxel::StateCensus& removed) {
    const auto waste = static_cast<uint8_t>(s.material_bit | lib_voxel::kWasteBit);
    for (size_t v = 0; v < removed.size(); ++v) {
        const auto state = static_cast<uint8_t>(v);
        if (removed[v] != 0) {
            s.probe_columns.forget();
        }
        if (lib_voxel::state_matches(state, s.material_bit)) {
            s.overcut_part_voxels += removed[v];
        } else if (lib_voxel::state_matches(state, waste)) {
            s.overcut_waste_voxels += removed[v];
        }
    }
}

}  // namespace

int64_t spot_cell_of(double v) {
    return lib_base::to_i64(std::floor(kSpotCellsPerMm * v));
}

PlanningStock PlanningStock::create(std::shared_ptr<lib_voxel::VoxelGrid> stock, uint8_t mode,
                                    double safe_z) {
    PlanningStock s;
    s.stock = std::move(stock);
    s.mode = mode;
    s.safe_z = safe_z;
    return s;
}

PlannerStockContext PlanningStock::probe_context() const {
    settle();
    PlannerStockContext c;
    c.grid = stock.get();
    c.fixed_depth = mode == kLaserMode;
    c.want = material_bit;
    c.avoid = 0;
    c.waste_flag = lib_voxel::kWasteBit;
    return c;
}

std::shared_ptr<StockColumns> ProbeColumns::of(const lib_voxel::VoxelGrid& grid, uint8_t mask,
                                               bool past_is_stock) {
    if (!columns_) {
        columns_ = std::make_shared<StockColumns>(
            grid, mask, past_is_stock ? StockColumns::Past::Stock : StockColumns::Past::Background);
    }
    return columns_;
}

std::shared_ptr<StockColumns> PlanningStock::columns() const {
    settle();
    assert(stock && "a planning stock's probes read a stock model");
    // Past the model the planner knows nothing of the stock: a router takes
    // it for uncut stock, and so never rapids down nor stays down there.
    return probe_columns.of(*stock, material_bit, mode != kLaserMode);
}

std::span<const size_t> PlanningStock::spots_in_cell(int64_t x, int64_t y) const {
    const auto it = laser_spot_index.find(SpotCell{x, y});
    if (it == laser_spot_index.end()) {
        return {};
    }
    return it->second;
}

void PlanningStock::apply_move(const Point3D& start, const Point3D& end,
                               const std::optional<MoveArc>& arc,
                               const std::optional<ToolShape>& shape, bool burning, int32_t power) {
    const bool laser = mode == kLaserMode;
    if (laser && !(burning && power > 0)) {
        return;
    }
    assert(stock && "a planning stock applies moves to a stock model");
    VoxelGrid& grid = *stock;
    std::unique_ptr<lib_voxel::Volume> volume =
        tool_move_volume(grid, laser, start, end, arc, shape);
    if (!volume) {
        return;
    }
    if (laser) {
        const double r = shape->tip_radius;
        const size_t index = laser_spots.size();
        laser_spots.push_back(spot_of(start, end, arc, r));
        const LaserSpot& spot = laser_spots.back();
        auto [xmin, xmax] = span_of(start.x, end.x);
        auto [ymin, ymax] = span_of(start.y, end.y);
        if (spot.kind == LaserSpot::Kind::Arc) {
            xmin = spot.center_x - spot.radius;
            xmax = spot.center_x + spot.radius;
            ymin = spot.center_y - spot.radius;
            ymax = spot.center_y + spot.radius;
        }
        const int64_t x1 = spot_cell_of(xmax + r);
        const int64_t y0 = spot_cell_of(ymin - r);
        const int64_t y1 = spot_cell_of(ymax + r);
        for (int64_t cx = spot_cell_of(xmin - r); cx <= x1; ++cx) {
            for (int64_t cy = y0; cy <= y1; ++cy) {
                laser_spot_index[SpotCell{cx, cy}].push_back(index);
            }
        }
    }
    if (held_moves.open() && !laser) {
        held_moves.hold(std::move(volume));
        return;
    }
    // The marking counts every voxel it clears under the state it had: one
    // pass over the move's volume both removes the material and says what
    // of it no operation claimed.
    lib_voxel::StateCensus removed{};
    lib_voxel::mark_flags_in_volume(grid, *volume, material_bit, lib_voxel::FlagMode::Clear,
                                    &removed, execution);
    count_removed(*this, removed);
}

void PlanningStock::open_batch() {
    held_moves.set_open(true);
}

void PlanningStock::close_batch() {
    if (!held_moves.open()) {
        return;
    }
    settle();
    held_moves.set_open(false);
}

void PlanningStock::settle() const {
    const std::vector<std::unique_ptr<lib_voxel::Volume>> volumes = held_moves.take();
    if (volumes.empty()) {
        return;
    }
    assert(stock && "a planning stock holds moves only for a stock model");
    std::vector<const lib_voxel::Volume*> each;
    each.reserve(volumes.size());
    for (const auto& volume : volumes) {
        each.push_back(volume.get());
    }
    // A voxel inside several of the moves is cleared and counted once, under
    // the state it had before the first: as the moves one after another
    // clear and count it.
    lib_voxel::StateCensus removed{};
    lib_voxel::mark_flags_in_volumes(*stock, each, material_bit, lib_voxel::FlagMode::Clear,
                                     &removed, execution);
    count_removed(*this, removed);
}

}  // namespace rid_uri::toolpath::plan
