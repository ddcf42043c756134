#include "rid_uri/toolpath/plan/planning_stock.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "stock_columns.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_voxel::VoxelGrid;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A probe's box over more blocks of columns than this settles the whole
// batch instead: the records per block stay few.
constexpr int64_t kMostBlocksCleared = 4096;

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
// had; whether any voxel changed.
bool count_removed(const PlanningStock& s, const lib_voxel::StateCensus& removed) {
    const auto waste = static_cast<uint8_t>(s.material_bit | lib_voxel::kWasteBit);
    bool any = false;
    for (size_t v = 0; v < removed.size(); ++v) {
        const auto state = static_cast<uint8_t>(v);
        any = any || removed[v] != 0;
        if (lib_voxel::state_matches(state, s.material_bit)) {
            s.overcut_part_voxels += removed[v];
        } else if (lib_voxel::state_matches(state, waste)) {
            s.overcut_waste_voxels += removed[v];
        }
    }
    return any;
}

// Clears the material bit inside the volumes in one walk of the stock and
// counts what it cleared; whether any voxel changed. A voxel inside several
// of them is cleared and counted once, under the state it had before the
// first: as the moves one after another clear and count it.
bool clear_in_one_walk(const PlanningStock& s, const std::vector<const lib_voxel::Volume*>& each) {
    lib_voxel::StateCensus removed{};
    lib_voxel::mark_flags_in_volumes(*s.stock, each, s.material_bit, lib_voxel::FlagMode::Clear,
                                     &removed, s.execution, s.level_rows.get());
    return count_removed(s, removed);
}

bool columns_meet(const lib_voxel::VoxelBox& a, const lib_voxel::VoxelBox& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

bool columns_within(const lib_voxel::VoxelBox& inner, const lib_voxel::VoxelBox& outer) {
    return inner.min_x >= outer.min_x && inner.max_x <= outer.max_x && inner.min_y >= outer.min_y &&
           inner.max_y <= outer.max_y;
}

// A volume cut to a box of columns (every height): the part of a held move
// that a probe's columns hold.
class ColumnsClip final : public lib_voxel::Volume {
  public:
    ColumnsClip(const lib_voxel::Volume& inner, const lib_voxel::VoxelBox& columns)
        : inner_(inner), bounds_(inner.bounds()) {
        bounds_.min_x = std::max(bounds_.min_x, columns.min_x);
        bounds_.min_y = std::max(bounds_.min_y, columns.min_y);
        bounds_.max_x = std::min(bounds_.max_x, columns.max_x);
        bounds_.max_y = std::min(bounds_.max_y, columns.max_y);
    }

    lib_voxel::VoxelBox bounds() const override { return bounds_; }
    bool contains(int32_t x, int32_t y, int32_t z) const override {
        return x >= bounds_.min_x && x <= bounds_.max_x && y >= bounds_.min_y &&
               y <= bounds_.max_y && inner_.contains(x, y, z);
    }
    // The volume is asked of the box's part inside the cut only: a box
    // whose part there misses it is outside, though it reaches the volume
    // beyond.
    int classify(const lib_voxel::VoxelBox& box) const override {
        if (!columns_meet(box, bounds_)) {
            return lib_voxel::kOutside;
        }
        lib_voxel::VoxelBox part = box;
        part.min_x = std::max(part.min_x, bounds_.min_x);
        part.min_y = std::max(part.min_y, bounds_.min_y);
        part.max_x = std::min(part.max_x, bounds_.max_x);
        part.max_y = std::min(part.max_y, bounds_.max_y);
        const int k = inner_.classify(part);
        if (k == lib_voxel::kInside && !columns_within(box, bounds_)) {
            return lib_voxel::kPartial;
        }
        return k;
    }
    lib_voxel::RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override {
        const int32_t from = std::max(x_from, bounds_.min_x);
        const int32_t to = std::min(x_to, bounds_.max_x);
        if (y < bounds_.min_y || y > bounds_.max_y || from > to) {
            return {lib_voxel::RowSpan::Empty, 0, 0};
        }
        return inner_.row_span(y, z, from, to);
    }
    lib_voxel::RowSpan row_reach(int32_t y, int32_t z, int32_t x_from,
                                 int32_t x_to) const override {
        const int32_t from = std::max(x_from, bounds_.min_x);
        const int32_t to = std::min(x_to, bounds_.max_x);
        if (y < bounds_.min_y || y > bounds_.max_y || from > to) {
            return {lib_voxel::RowSpan::Empty, 0, 0};
        }
        const lib_voxel::RowSpan reach = inner_.row_reach(y, z, from, to);
        if (reach.kind != lib_voxel::RowSpan::Span) {
            return reach;
        }
        return {lib_voxel::RowSpan::Span, std::max(reach.start, from), std::min(reach.end, to)};
    }
    // The cut is the same at every height.
    std::optional<lib_voxel::LayerRange> alike_layers() const override {
        return inner_.alike_layers();
    }

  private:
    const lib_voxel::Volume& inner_;
    lib_voxel::VoxelBox bounds_;
};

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
    s.level_rows = std::make_shared<lib_voxel::LevelRowsMemo>();
    return s;
}

PlannerStockContext PlanningStock::probe_context() const {
    PlannerStockContext c;
    c.grid = stock.get();
    c.held = this;
    c.fixed_depth = mode == kLaserMode;
    c.want = material_bit;
    c.avoid = 0;
    c.waste_flag = lib_voxel::kWasteBit;
    return c;
}

void ProbeColumns::forget(const lib_voxel::VoxelBox& columns) {
    if (columns_) {
        columns_->forget(columns.min_x, columns.min_y, columns.max_x, columns.max_y);
    }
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

std::shared_ptr<StockColumns> PlanningStock::columns_over(double min_x, double min_y, double max_x,
                                                          double max_y) const {
    settle_area(min_x, min_y, max_x, max_y);
    assert(stock && "a planning stock's probes read a stock model");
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
    if (count_removed(*this, removed)) {
        probe_columns.forget();
    }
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
    if (held_moves.volumes().empty()) {
        return;
    }
    assert(stock && "a planning stock holds moves only for a stock model");
    // A move that probes cleared over every block it reaches clears nothing
    // more: the walk leaves it out.
    std::vector<const lib_voxel::Volume*> each;
    each.reserve(held_moves.volumes().size());
    for (size_t i = 0; i < held_moves.volumes().size(); ++i) {
        const lib_voxel::Volume& volume = *held_moves.volumes()[i];
        if (!held_moves.cleared_whole(i) &&
            !held_moves.cleared_everywhere(volume.bounds(), stock->anchor(), i)) {
            each.push_back(&volume);
        }
    }
    const std::vector<std::unique_ptr<lib_voxel::Volume>> volumes = held_moves.take();
    if (each.empty()) {
        return;
    }
    if (clear_in_one_walk(*this, each)) {
        probe_columns.forget();
    }
}

void PlanningStock::settle_columns(const lib_voxel::VoxelBox& columns) const {
    const std::vector<std::unique_ptr<lib_voxel::Volume>>& volumes = held_moves.volumes();
    if (volumes.empty()) {
        return;
    }
    assert(stock && "a planning stock holds moves only for a stock model");
    // Blocks of columns from the grid's anchor, so that a block holds whole
    // leaves of the chunks' octrees.
    const std::array<int32_t, 3>& anchor = stock->anchor();
    const auto block_of = [&](int32_t v, size_t axis) {
        return (int64_t{v} - anchor[axis]) >> HeldMoves::kBlockShift;
    };
    const int64_t bx0 = block_of(columns.min_x, 0);
    const int64_t by0 = block_of(columns.min_y, 1);
    const int64_t bx1 = block_of(columns.max_x, 0);
    const int64_t by1 = block_of(columns.max_y, 1);
    if (bx1 < bx0 || by1 < by0) {
        return;
    }
    const int64_t nx = bx1 - bx0 + 1;
    if (nx * (by1 - by0 + 1) > kMostBlocksCleared) {
        settle();
        return;
    }
    // How many of the first moves each block is cleared of already.
    std::vector<size_t> done(static_cast<size_t>(nx * (by1 - by0 + 1)));
    size_t least = volumes.size();
    for (int64_t by = by0; by <= by1; ++by) {
        for (int64_t bx = bx0; bx <= bx1; ++bx) {
            const size_t d = held_moves.cleared_in(bx, by);
            done[static_cast<size_t>((by - by0) * nx + (bx - bx0))] = d;
            least = std::min(least, d);
        }
    }
    if (least == volumes.size()) {
        return;
    }
    const auto edge = int64_t{1} << HeldMoves::kBlockShift;
    const auto index = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    // The columns of blocks x0..x1 of block row y0..y1.
    const auto blocks_box = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        lib_voxel::VoxelBox b = columns;
        b.min_x = index(anchor[0] + x0 * edge);
        b.min_y = index(anchor[1] + y0 * edge);
        b.max_x = index(anchor[0] + x1 * edge + edge - 1);
        b.max_y = index(anchor[1] + y1 * edge + edge - 1);
        return b;
    };
    const lib_voxel::VoxelBox blocks = blocks_box(bx0, by0, bx1, by1);
    // Each move held since a block was cleared, cut to the runs of such
    // blocks along each block row it reaches: the voxels the cuts clear
    // are those the moves one after another clear there, each counted once,
    // as the walk of the whole batch later finds them cleared and counts
    // them no more.
    std::vector<ColumnsClip> clips;
    std::vector<const lib_voxel::Volume*> each;
    // The columns the walk may change: those of the walked volumes' bounds,
    // where alone a voxel can change. The scans of the probe's other
    // blocks stay as they are.
    std::optional<lib_voxel::VoxelBox> changed;
    const auto may_change = [&](const lib_voxel::VoxelBox& b) {
        if (!changed) {
            changed = b;
            return;
        }
        changed->min_x = std::min(changed->min_x, b.min_x);
        changed->min_y = std::min(changed->min_y, b.min_y);
        changed->max_x = std::max(changed->max_x, b.max_x);
        changed->max_y = std::max(changed->max_y, b.max_y);
    };
    // The moves cleared whole are passed over: a batch of long rows holds
    // hundreds, each probe of a row's entry would ask them all again.
    const std::span<const size_t> pending = held_moves.pending();
    bool any_whole = false;
    for (auto it = std::lower_bound(pending.begin(), pending.end(), least); it != pending.end();
         ++it) {
        const size_t i = *it;
        const lib_voxel::VoxelBox& b = held_moves.bounds_of(i);
        if (held_moves.cleared_whole(i) || !columns_meet(b, blocks)) {
            continue;
        }
        // A move over few blocks is cleared whole, once: cut to the
        // probe's blocks it would be walked again where the next probes
        // read, and little of it lies outside them.
        if ((block_of(b.max_x, 0) - block_of(b.min_x, 0) + 1) *
                (block_of(b.max_y, 1) - block_of(b.min_y, 1) + 1) <=
            whole_move_blocks) {
            held_moves.mark_cleared_whole(i);
            any_whole = true;
            each.push_back(volumes[i].get());
            may_change(b);
            continue;
        }
        const int64_t x0 = std::max(bx0, block_of(b.min_x, 0));
        const int64_t x1 = std::min(bx1, block_of(b.max_x, 0));
        const int64_t y0 = std::max(by0, block_of(b.min_y, 1));
        const int64_t y1 = std::min(by1, block_of(b.max_y, 1));
        for (int64_t by = y0; by <= y1; ++by) {
            for (int64_t bx = x0; bx <= x1; ++bx) {
                if (done[static_cast<size_t>((by - by0) * nx + (bx - bx0))] > i) {
                    continue;
                }
                int64_t last = bx;
                while (last + 1 <= x1 &&
                       done[static_cast<size_t>((by - by0) * nx + (last + 1 - bx0))] <= i) {
                    ++last;
                }
                clips.emplace_back(*volumes[i], blocks_box(bx, by, last, by));
                bx = last;
            }
        }
    }
    if (any_whole) {
        held_moves.forget_cleared_whole();
    }
    for (int64_t by = by0; by <= by1; ++by) {
        for (int64_t bx = bx0; bx <= bx1; ++bx) {
            held_moves.mark_cleared(bx, by);
        }
    }
    for (const ColumnsClip& clip : clips) {
        each.push_back(&clip);
        may_change(clip.bounds());
    }
    if (each.empty()) {
        return;
    }
    if (clear_in_one_walk(*this, each)) {
        assert(changed && "a walked volume has bounds");
        probe_columns.forget(*changed);
    }
}

void PlanningStock::settle_area(double min_x, double min_y, double max_x, double max_y) const {
    if (held_moves.volumes().empty()) {
        return;
    }
    if (!(std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) &&
          std::isfinite(max_y))) {
        settle();
        return;
    }
    assert(stock && "a planning stock holds moves only for a stock model");
    // The columns as the probes index them (StockColumns::index), one more
    // on every side.
    const double vpm = stock->voxels_per_mm();
    const auto column = [&](double v, int64_t step) {
        const int64_t i = int64_t{lib_voxel::voxel_index(v, vpm)} + step;
        return static_cast<int32_t>(std::clamp<int64_t>(i, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    lib_voxel::VoxelBox columns;
    columns.min_x = column(std::fmin(min_x, max_x), -1);
    columns.min_y = column(std::fmin(min_y, max_y), -1);
    columns.max_x = column(std::fmax(min_x, max_x), 1);
    columns.max_y = column(std::fmax(min_y, max_y), 1);
    settle_columns(columns);
}

bool HeldMoves::cleared_everywhere(const lib_voxel::VoxelBox& columns,
                                   const std::array<int32_t, 3>& anchor, size_t i) const {
    if (cleared_.empty()) {
        return false;
    }
    const int64_t bx0 = (int64_t{columns.min_x} - anchor[0]) >> kBlockShift;
    const int64_t by0 = (int64_t{columns.min_y} - anchor[1]) >> kBlockShift;
    const int64_t bx1 = (int64_t{columns.max_x} - anchor[0]) >> kBlockShift;
    const int64_t by1 = (int64_t{columns.max_y} - anchor[1]) >> kBlockShift;
    if (bx1 < bx0 || by1 < by0 || (bx1 - bx0 + 1) * (by1 - by0 + 1) > kMostBlocksLooked) {
        return false;
    }
    for (int64_t by = by0; by <= by1; ++by) {
        for (int64_t bx = bx0; bx <= bx1; ++bx) {
            if (cleared_in(bx, by) <= i) {
                return false;
            }
        }
    }
    return true;
}

size_t HeldMoves::cleared_in(int64_t bx, int64_t by) const {
    const auto it = cleared_.find(block_key(bx, by));
    return it == cleared_.end() ? 0 : it->second;
}

void HeldMoves::mark_cleared_whole(size_t i) {
    if (whole_.size() < volumes_.size()) {
        whole_.resize(volumes_.size(), false);
    }
    whole_[i] = true;
}

void HeldMoves::hold(std::unique_ptr<lib_voxel::Volume> volume) {
    bounds_.push_back(volume->bounds());
    pending_.push_back(volumes_.size());
    volumes_.push_back(std::move(volume));
}

void HeldMoves::forget_cleared_whole() {
    std::erase_if(pending_, [&](size_t i) { return cleared_whole(i); });
}

void HeldMoves::mark_cleared(int64_t bx, int64_t by) {
    cleared_[block_key(bx, by)] = volumes_.size();
}

}  // namespace rid_uri::toolpath::plan
