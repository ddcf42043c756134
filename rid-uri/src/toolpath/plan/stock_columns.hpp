#pragma once
// The column scans of the height probes, kept for the length of one probe or
// of the probes of one skim profile. A column is the voxels under one XY cell
// from the stock top down to the model's bottom; its scan finds the first
// voxel, top down, whose state holds a bit of the mask. Columns are read in
// tiles of 32 × 32, through the chunks over each tile top down, each under its
// read lock; a uniform octree node settles every column of the tile that it
// covers at once.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"

namespace rid_uri::toolpath::plan {

// A column scan's answer: the top of the first voxel holding a bit of the
// mask (min(z + c/2, 0) for its centre z) and its state; minus infinity and
// 0 without one.
struct ColumnHit {
    double top = -std::numeric_limits<double>::infinity();
    uint8_t state = 0;
};

// Where a column scan stopped: n steps below the top (−1 when it found
// nothing), and the state there.
struct ColumnStep {
    int32_t n = -1;
    uint8_t state = 0;
};

class StockColumns {
  public:
    // The columns of the grid for `mask`; the grid must outlive them, and no
    // writer may change it while they are in use.
    StockColumns(const lib_voxel::VoxelGrid& grid, uint8_t mask);

    // The column holding a millimetre coordinate: floor(v / c + 1e-6).
    int32_t index(double v) const;
    double edge() const { return edge_; }
    double voxels_per_mm() const { return per_mm_; }

    // The scan of column (i, j), kept with those of its tile.
    ColumnHit hit(int32_t i, int32_t j);
    // The scan of column (i, j) alone, step by step, kept nowhere.
    ColumnHit scan(int32_t i, int32_t j) const { return hit_of(scan_one(i, j, inside(i, j))); }

    // The largest height(hit) over the columns i0..i1 of row j; minus
    // infinity for an empty range.
    template <typename Height>
    double row_max(int32_t j, int32_t i0, int32_t i1, const Height& height);

    // Tiles of kTileEdge × kTileEdge columns (chunks are at least as wide).
    static constexpr int32_t kTileShift = 5;
    static constexpr int32_t kTileEdge = 1 << kTileShift;

  private:
    // The scans of one tile, x fastest.
    using Tile = std::vector<ColumnStep>;

    bool inside(int32_t i, int32_t j) const;
    ColumnHit hit_of(const ColumnStep& step) const;
    ColumnStep scan_one(int32_t i, int32_t j, bool inside) const;
    // The tile of a column inside the grid, by its offset from the grid's
    // first column.
    static int64_t tile_of(int64_t offset) { return offset >> kTileShift; }
    const Tile& tile(int64_t tx, int64_t ty);
    void fill(Tile& tile, int64_t tx, int64_t ty) const;

    const lib_voxel::VoxelGrid& grid_;
    uint8_t mask_;
    double edge_;
    double per_mm_;
    double bottom_;
    // The scan's steps: voxel centres z = −(n + 0.5)·c for n below this.
    int32_t steps_ = 0;
    // Step n lies in voxel layer −(n + 1) for every step: the chunks can be
    // read layer by layer. Otherwise every column is scanned step by step.
    bool layered_ = false;
    ColumnStep outside_;
    std::unordered_map<uint64_t, std::unique_ptr<Tile>> tiles_;
    uint64_t last_key_ = std::numeric_limits<uint64_t>::max();
    const Tile* last_ = nullptr;
};

template <typename Height>
double StockColumns::row_max(int32_t j, int32_t i0, int32_t i1, const Height& height) {
    double best = -std::numeric_limits<double>::infinity();
    if (i0 > i1) {
        return best;
    }
    const auto& lo = grid_.min();
    const auto& hi = grid_.max();
    const bool row_inside = j >= lo[1] && j <= hi[1];
    const int32_t a = row_inside ? std::max(i0, lo[0]) : i1 + 1;
    const int32_t b = row_inside ? std::min(i1, hi[0]) : i1;
    if (a > b || i0 < a || i1 > b) {
        best = std::fmax(best, height(hit_of(outside_)));
    }
    if (a > b) {
        return best;
    }
    const int64_t ty = tile_of(int64_t{j} - lo[1]);
    const auto row = static_cast<size_t>((int64_t{j} - lo[1]) & (kTileEdge - 1)) * kTileEdge;
    for (int64_t tx = tile_of(int64_t{a} - lo[0]); tx <= tile_of(int64_t{b} - lo[0]); ++tx) {
        const Tile& found = tile(tx, ty);
        const int64_t origin = lo[0] + (tx << kTileShift);
        const int64_t from = std::max<int64_t>(a, origin);
        const int64_t to = std::min<int64_t>(b, origin + kTileEdge - 1);
        for (int64_t i = from; i <= to; ++i) {
            best = std::fmax(best, height(hit_of(found[row + static_cast<size_t>(i - origin)])));
        }
    }
    return best;
}

// highest_obstacle_along (height_probe.hpp) reading the stock through
// `columns`, made on the stock's grid for its material bit: the probes of one
// skim profile read each column once.
double highest_obstacle_along(const PlanningStock& stock, StockColumns& columns,
                              lib_polygon::Vec2 p0, lib_polygon::Vec2 p1, double r1, double r2,
                              bool marked_counts);

}  // namespace rid_uri::toolpath::plan
