#pragma once
// The column scans of the height probes, kept while the stock stays as it is
// (the probes between two moves that change it). A column is the voxels under
// one XY cell from the stock top down to the model's bottom; its scan finds
// the first voxel, top down, whose state holds a bit of the mask. Columns are
// kept in tiles of 32 × 32 and scanned only when a probe reads them: the
// columns a probe asks for at once (one row, or the rows it names before it
// reads them) are scanned together, through the chunks over their tile top
// down, each under its read lock; a uniform octree node settles every such
// column that it covers at once.

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "lib_voxel/contact_search.hpp"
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

// A scan kept in a tile: a ColumnStep without defaults, so that a new tile's
// scans are not all written before any is made.
struct KeptStep {
    int32_t n;
    uint8_t state;
};

class StockColumns {
  public:
    // What a column past the grid's bounds holds: the grid's background, or
    // stock no move has cut, from the stock top down (what planning takes
    // a place the model knows nothing of for).
    enum class Past : uint8_t { Background = 0, Stock = 1 };

    // The columns of the grid for `mask`; the grid must outlive them, and no
    // writer may change it while they are in use.
    StockColumns(const lib_voxel::VoxelGrid& grid, uint8_t mask, Past past = Past::Background);

    // The column holding a millimetre coordinate: floor(v / c + 1e-6).
    int32_t index(double v) const;
    double edge() const { return edge_; }
    double voxels_per_mm() const { return per_mm_; }

    // The scan of column (i, j), kept with those of its tile.
    ColumnHit hit(int32_t i, int32_t j) {
        if (!inside(i, j)) {
            return hit_of(outside_);
        }
        const int64_t x = int64_t{i} - grid_.min()[0];
        const int64_t y = int64_t{j} - grid_.min()[1];
        Tile& found = tile(tile_of(x), tile_of(y));
        const auto row = static_cast<size_t>(y & (kTileEdge - 1));
        if ((found.scanned[row] & uint32_t{1} << (x & (kTileEdge - 1))) == 0) {
            // A column read on its own is most often one of many read one by
            // one nearby: the whole tile is scanned with it.
            fill_whole(found, tile_of(x), tile_of(y));
        }
        return hit_of(found.steps[static_cast<size_t>(x & (kTileEdge - 1)) + row * kTileEdge]);
    }
    // The scan of column (i, j) alone, step by step, kept nowhere.
    ColumnHit scan(int32_t i, int32_t j) const {
        return inside(i, j) ? hit_of(scan_one(i, j, true)) : hit_of(outside_);
    }

    // The largest height(hit) over the columns i0..i1 of row j; minus
    // infinity for an empty range.
    template <typename Height>
    double row_max(int32_t j, int32_t i0, int32_t i1, const Height& height);

    // Names the columns i0..i1 of row j as soon to be read: settle() scans
    // every column named since the last settle() and not scanned yet, a tile
    // at a time. Reading a column scans it anyway; naming columns first only
    // lets their scans share the walk down their chunks.
    void want(int32_t j, int32_t i0, int32_t i1);
    void settle();
    // Drops the scans of every tile that holds a column of i0..i1 × j0..j1:
    // the stock has changed there.
    void forget(int32_t i0, int32_t j0, int32_t i1, int32_t j1);
    // The last row of the band of tiles that holds row j.
    int64_t band_last(int64_t j) const {
        return j + ((kTileEdge - 1) - ((j - grid_.min()[1]) & (kTileEdge - 1)));
    }

    // Tiles of kTileEdge × kTileEdge columns (chunks are at least as wide).
    static constexpr int32_t kTileShift = 5;
    static constexpr int32_t kTileEdge = 1 << kTileShift;

  private:
    // One bit per column of a tile row, x fastest.
    using RowBits = std::array<uint32_t, kTileEdge>;
    // The scans of one tile, x fastest, and which of them are made; only
    // those are ever read (a tile is made with new, its steps unset).
    struct Tile {
        std::array<KeptStep, static_cast<size_t>(kTileEdge) * kTileEdge> steps;
        RowBits scanned{};
        RowBits wanted{};
        bool listed = false;
    };

    bool inside(int32_t i, int32_t j) const {
        const auto& lo = grid_.min();
        const auto& hi = grid_.max();
        return i >= lo[0] && i <= hi[0] && j >= lo[1] && j <= hi[1];
    }
    ColumnHit hit_of(const ColumnStep& step) const { return hit_of(step.n, step.state); }
    ColumnHit hit_of(const KeptStep& step) const { return hit_of(step.n, step.state); }
    ColumnHit hit_of(int32_t n, uint8_t state) const {
        if (n < 0) {
            return {};
        }
        const double z = -(static_cast<double>(n) + 0.5) * edge_;
        return {std::min(z + edge_ / 2.0, 0.0), state};
    }
    ColumnStep scan_one(int32_t i, int32_t j, bool inside) const;
    // The tile of a column inside the grid, by its offset from the grid's
    // first column.
    static int64_t tile_of(int64_t offset) { return offset >> kTileShift; }
    Tile& tile(int64_t tx, int64_t ty) {
        assert(tx >= 0 && tx < tiles_x_ && ty >= 0 && static_cast<size_t>(ty) < tile_rows_.size() &&
               "tiles are asked for columns inside the grid");
        const std::unique_ptr<std::unique_ptr<Tile>[]>& row = tile_rows_[static_cast<size_t>(ty)];
        Tile* found = row ? row[static_cast<size_t>(tx)].get() : nullptr;
        return found != nullptr ? *found : new_tile(tx, ty);
    }
    Tile& new_tile(int64_t tx, int64_t ty);
    // The bits of the columns a..b (grid indices) of tile column tx.
    uint32_t bits_of(int64_t tx, int64_t a, int64_t b) const;
    // Scans the columns of `want` in the tile not scanned yet.
    void fill(Tile& tile, int64_t tx, int64_t ty, const RowBits& want) const;
    void fill_whole(Tile& tile, int64_t tx, int64_t ty);

    const lib_voxel::VoxelGrid& grid_;
    uint8_t mask_;
    double edge_;
    double per_mm_;
    double bottom_;
    // The states that hold a bit of the mask.
    lib_voxel::StateSet states_;
    // The scan's steps: voxel centres z = −(n + 0.5)·c for n below this.
    int32_t steps_ = 0;
    // Step n lies in voxel layer −(n + 1) for every step: the chunks can be
    // read layer by layer. Otherwise every column is scanned step by step.
    bool layered_ = false;
    ColumnStep outside_;
    // The tiles over the grid's columns, a row of tiles (tx fastest) to an
    // entry, each row and tile made when first read: a probe finds the tile
    // of a column by its index alone.
    int64_t tiles_x_ = 0;
    std::vector<std::unique_ptr<std::unique_ptr<Tile>[]>> tile_rows_;
    // The tiles with columns named by want(), by their tile coordinates.
    std::vector<std::pair<int64_t, int64_t>> listed_;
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
    const auto y = static_cast<size_t>((int64_t{j} - lo[1]) & (kTileEdge - 1));
    const size_t row = y * kTileEdge;
    for (int64_t tx = tile_of(int64_t{a} - lo[0]); tx <= tile_of(int64_t{b} - lo[0]); ++tx) {
        Tile& found = tile(tx, ty);
        const int64_t origin = lo[0] + (tx << kTileShift);
        const int64_t from = std::max<int64_t>(a, origin);
        const int64_t to = std::min<int64_t>(b, origin + kTileEdge - 1);
        const uint32_t bits = bits_of(tx, from, to);
        if ((found.scanned[y] & bits) != bits) {
            RowBits want{};
            want[y] = bits;
            fill(found, tx, ty, want);
        }
        // Neighbouring columns mostly stop at one voxel: each run of equal
        // steps is measured once.
        KeptStep last{-2, 0};
        for (int64_t i = from; i <= to; ++i) {
            const KeptStep& step = found.steps[row + static_cast<size_t>(i - origin)];
            if (step.n == last.n && step.state == last.state) {
                continue;
            }
            last = step;
            best = std::fmax(best, height(hit_of(step)));
        }
    }
    return best;
}

// The column scans of `stock` with the moves its batch holds cleared over
// every column highest_obstacle_along reads for the tool of radii r1 and r2
// between p0 and p1 (the stadium of the larger radius round the move).
std::shared_ptr<StockColumns> columns_along(const PlanningStock& stock, lib_polygon::Vec2 p0,
                                            lib_polygon::Vec2 p1, double r1, double r2);

// highest_obstacle_along (height_probe.hpp) reading the stock through
// `columns`, made on the stock's grid for its material bit: the probes of one
// skim profile read each column once.
double highest_obstacle_along(const PlanningStock& stock, StockColumns& columns,
                              lib_polygon::Vec2 p0, lib_polygon::Vec2 p1, double r1, double r2,
                              bool marked_counts);

}  // namespace rid_uri::toolpath::plan
