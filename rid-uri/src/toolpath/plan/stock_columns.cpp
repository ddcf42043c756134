#include "stock_columns.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "lib_base/saturate.hpp"
#include "lib_voxel/leaf_rows.hpp"
#include "lib_voxel/volume_query.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_voxel::OctreeNode;
using lib_voxel::PackedLeaf;

// Steps are counted in 32 bits: a deeper model is scanned column by column.
constexpr int64_t kMaxSteps = int64_t{1} << 30;

// Octants with the upper half first, so that every column meets its voxels
// top down.
constexpr std::array<int, 8> kTopDown = {4, 5, 6, 7, 0, 1, 2, 3};

// The scans of one tile, settled chunk by chunk from the top down: each
// pending column takes the first voxel that holds a bit of the mask. The tile
// is the window (wx, wy) of kTileEdge columns of every chunk it meets, in
// chunk-local columns. Layer k is step −(k + 1).
class TileScan {
  public:
    static constexpr int32_t kEdge = StockColumns::kTileEdge;
    static_assert(kEdge <= 32, "a tile row's pending columns fit one word");

    // `pending` holds a bit per column to scan, a tile row to a word.
    TileScan(KeptStep* found, const std::array<uint32_t, kEdge>& pending, int32_t wx, int32_t wy,
             uint8_t mask, const lib_voxel::StateSet& states)
        : found_(found), states_(states), rows_(pending), wx_(wx), wy_(wy), mask_(mask) {
        for (const uint32_t row : rows_) {
            remaining_ += static_cast<size_t>(std::popcount(row));
        }
    }

    size_t remaining() const { return remaining_; }

    // Every pending column of the square (x0, y0, s) in the tile meets
    // `state` first at layer k.
    void uniform(int32_t x0, int32_t y0, int32_t s, int32_t k, uint8_t state) {
        if ((state & mask_) == 0) {
            return;
        }
        const int32_t y1 = std::min(y0 + s, wy_ + kEdge);
        const uint32_t span = columns_of(x0, s);
        for (int32_t y = std::max(y0, wy_); y < y1; ++y) {
            const auto r = static_cast<size_t>(y - wy_);
            for (uint32_t bits = rows_[r] & span; bits != 0; bits &= bits - 1) {
                take(static_cast<size_t>(std::countr_zero(bits)) + r * kEdge, k, state);
            }
        }
    }

    // The octree node of cube (x0, y0, z0, s), chunk-local, read between the
    // chunk-local layers z_low..z_high; `origin` is the chunk's lowest layer.
    void node(const OctreeNode& n, int32_t x0, int32_t y0, int32_t z0, int32_t s, int32_t z_low,
              int32_t z_high, int32_t origin, uint8_t fill, int32_t leaf_shift) {
        if (z0 > z_high || z0 + s - 1 < z_low || x0 >= wx_ + kEdge || x0 + s <= wx_ ||
            y0 >= wy_ + kEdge || y0 + s <= wy_ || remaining_ == 0 || !any_pending(x0, y0, s)) {
            return;
        }
        const int32_t top = origin + std::min(z0 + s - 1, z_high);
        switch (n.kind()) {
            case OctreeNode::Kind::None:
                uniform(x0, y0, s, top, fill);
                return;
            case OctreeNode::Kind::Uniform:
                uniform(x0, y0, s, top, n.value());
                return;
            case OctreeNode::Kind::EightValues: {
                const int32_t h = s >> 1;
                const auto values = n.values();
                for (const int k : kTopDown) {
                    const int32_t z = z0 + (k >> 2) * h;
                    if (z > z_high || z + h - 1 < z_low) {
                        continue;
                    }
                    uniform(x0 + (k & 1) * h, y0 + ((k >> 1) & 1) * h, h,
                            origin + std::min(z + h - 1, z_high), values[static_cast<size_t>(k)]);
                }
                return;
            }
            case OctreeNode::Kind::Internal: {
                const int32_t h = std::max(s >> 1, 1);
                for (const int k : kTopDown) {
                    node(n.children()[static_cast<size_t>(k)], x0 + (k & 1) * h,
                         y0 + ((k >> 1) & 1) * h, z0 + (k >> 2) * h, h, z_low, z_high, origin, fill,
                         leaf_shift);
                }
                return;
            }
            case OctreeNode::Kind::PackedLeaf:
                leaf(n.leaf(), x0, y0, z0, s, z_low, z_high, origin, leaf_shift);
                return;
        }
    }

  private:
    // The bits, one per column of a tile row, of the columns x0..x0 + s − 1
    // (chunk-local) inside the tile.
    uint32_t columns_of(int32_t x0, int32_t s) const {
        const int32_t a = std::max(x0, wx_) - wx_;
        const int32_t b = std::min(x0 + s, wx_ + kEdge) - wx_;
        if (a >= b) {
            return 0;
        }
        const uint32_t upto = b >= 32 ? ~uint32_t{0} : (uint32_t{1} << b) - 1;
        return upto & ~((uint32_t{1} << a) - 1);
    }

    // Whether a column of the square (x0, y0, s) in the tile is pending: a
    // node over settled columns only is passed by.
    bool any_pending(int32_t x0, int32_t y0, int32_t s) const {
        const uint32_t span = columns_of(x0, s);
        const int32_t y1 = std::min(y0 + s, wy_ + kEdge);
        for (int32_t y = std::max(y0, wy_); y < y1; ++y) {
            if ((rows_[static_cast<size_t>(y - wy_)] & span) != 0) {
                return true;
            }
        }
        return false;
    }

    bool take(size_t c, int32_t k, uint8_t state) {
        const uint32_t bit = uint32_t{1} << (c % kEdge);
        uint32_t& row = rows_[c / kEdge];
        if ((row & bit) == 0) {
            return false;
        }
        row &= ~bit;
        --remaining_;
        found_[c] = {-(k + 1), state};
        return true;
    }

    // A packed leaf read a row at a time from its top layer down, over the
    // tile's columns still pending: each row's cells that hold a bit of the
    // mask are found at once, and a pending column takes the first.
    void leaf(const PackedLeaf& l, int32_t x0, int32_t y0, int32_t z0, int32_t s, int32_t z_low,
              int32_t z_high, int32_t origin, int32_t leaf_shift) {
        assert(leaf_shift == 4 && s == 16 && "tiles lie in chunks of at least 32 voxels");
        const lib_voxel::LeafRowReader reader(l, states_);
        if (!reader.may_hold()) {
            return;
        }
        // Most often a leaf holds one state with a bit of the mask.
        const std::optional<uint8_t> only = reader.only_state();
        const int32_t ya = std::max(y0, wy_) - y0;
        const int32_t yb = std::min(y0 + s, wy_ + kEdge) - y0;
        const uint32_t span_bits = columns_of(x0, s);
        const auto ls = static_cast<size_t>(leaf_shift);
        const int32_t from = std::min(s - 1, z_high - z0);
        const int32_t to = std::max(0, z_low - z0);
        // Leaf cell x lies at tile bit x + x0 − wx_.
        const int32_t shift = x0 - wx_;
        for (int32_t ly = ya; ly < yb; ++ly) {
            const auto tile_row = static_cast<size_t>(y0 + ly - wy_);
            uint32_t pending = rows_[tile_row] & span_bits;
            for (int32_t lz = from; lz >= to && pending != 0; --lz) {
                const size_t first =
                    (static_cast<size_t>(ly) << ls) + (static_cast<size_t>(lz) << (2 * ls));
                const uint32_t cells = reader.row(first);
                const uint32_t hits = shift >= 0 ? cells << shift : cells >> -shift;
                const uint32_t newly = hits & pending;
                if (newly == 0) {
                    continue;
                }
                rows_[tile_row] &= ~newly;
                remaining_ -= static_cast<size_t>(std::popcount(newly));
                pending &= ~newly;
                const int32_t n = -(origin + z0 + lz + 1);
                for (uint32_t left = newly; left != 0; left &= left - 1) {
                    const auto bit = static_cast<int32_t>(std::countr_zero(left));
                    found_[static_cast<size_t>(bit) + tile_row * kEdge] = {
                        n, only ? *only : reader.state(first + static_cast<size_t>(bit - shift))};
                }
            }
        }
    }

    KeptStep* found_;
    const lib_voxel::StateSet& states_;
    // The pending columns, a row of the tile to a word.
    std::array<uint32_t, kEdge> rows_;
    size_t remaining_ = 0;
    int32_t wx_;
    int32_t wy_;
    uint8_t mask_;
};

}  // namespace

StockColumns::StockColumns(const lib_voxel::VoxelGrid& grid, uint8_t mask, Past past)
    : grid_(grid),
      mask_(mask),
      edge_(grid.resolution()),
      per_mm_(grid.voxels_per_mm()),
      bottom_(grid.box_mm()[2]),
      states_(lib_voxel::StateSet::any_bit(mask)) {
    // The scan steps down from the centre z = −c/2 while z ≥ the bottom.
    const auto z_of = [&](int64_t n) { return -(static_cast<double>(n) + 0.5) * edge_; };
    const double estimate = std::floor(-bottom_ / edge_ - 0.5) + 1.0;
    if (std::isfinite(estimate) && estimate < static_cast<double>(kMaxSteps)) {
        auto n = static_cast<int64_t>(std::max(estimate, 0.0));
        while (n > 0 && !(z_of(n - 1) >= bottom_)) {
            --n;
        }
        while (n < kMaxSteps && z_of(n) >= bottom_) {
            ++n;
        }
        steps_ = static_cast<int32_t>(n);
        // Layer k(n) = floor(z(n)/c + 1e-6) never rises as n grows, and with
        // c·(1/c) within 1e-12 of 1 each step lands within 1e-3 of the
        // middle of layer −(n + 1); the ends confirm it.
        // Tiles lie inside one chunk column.
        layered_ = n < kMaxSteps && grid.chunk_size() >= kTileEdge &&
                   std::fabs(edge_ * per_mm_ - 1.0) < 1e-12 &&
                   (n == 0 || (index(z_of(0)) == -1 && index(z_of(n - 1)) == -n));
    }
    outside_ = scan_one(0, 0, false);
    if (past == Past::Stock && (mask & lib_voxel::kMaterialBit) != 0) {
        outside_ = ColumnStep{0, lib_voxel::kMaterialBit};
    }
    const auto& lo = grid.min();
    const auto& hi = grid.max();
    tiles_x_ = tile_of(int64_t{hi[0]} - lo[0]) + 1;
    tile_rows_.resize(static_cast<size_t>(tile_of(int64_t{hi[1]} - lo[1]) + 1));
}

int32_t StockColumns::index(double v) const {
    return lib_base::to_i32(std::floor(v * per_mm_ + 1e-6));
}

void StockColumns::fill_whole(Tile& tile, int64_t tx, int64_t ty) {
    RowBits all;
    all.fill(~uint32_t{0});
    fill(tile, tx, ty, all);
}

StockColumns::Tile& StockColumns::new_tile(int64_t tx, int64_t ty) {
    std::unique_ptr<std::unique_ptr<Tile>[]>& row = tile_rows_[static_cast<size_t>(ty)];
    if (!row) {
        row = std::make_unique<std::unique_ptr<Tile>[]>(static_cast<size_t>(tiles_x_));
    }
    std::unique_ptr<Tile>& slot = row[static_cast<size_t>(tx)];
    // Default-initialised: the steps stay unset until scanned.
    slot.reset(new Tile);
    return *slot;
}

uint32_t StockColumns::bits_of(int64_t tx, int64_t a, int64_t b) const {
    const int64_t origin = int64_t{grid_.min()[0]} + (tx << kTileShift);
    const int64_t from = std::max<int64_t>(a, origin) - origin;
    const int64_t to = std::min<int64_t>(b, origin + kTileEdge - 1) - origin;
    if (from > to) {
        return 0;
    }
    const uint32_t upto = to >= 31 ? ~uint32_t{0} : (uint32_t{1} << (to + 1)) - 1;
    return upto & ~((uint32_t{1} << from) - 1);
}

void StockColumns::want(int32_t j, int32_t i0, int32_t i1) {
    const auto& lo = grid_.min();
    const auto& hi = grid_.max();
    const int32_t a = std::max(i0, lo[0]);
    const int32_t b = std::min(i1, hi[0]);
    if (j < lo[1] || j > hi[1] || a > b) {
        return;
    }
    const int64_t ty = tile_of(int64_t{j} - lo[1]);
    const auto y = static_cast<size_t>((int64_t{j} - lo[1]) & (kTileEdge - 1));
    for (int64_t tx = tile_of(int64_t{a} - lo[0]); tx <= tile_of(int64_t{b} - lo[0]); ++tx) {
        Tile& found = tile(tx, ty);
        const uint32_t bits = bits_of(tx, a, b) & ~found.scanned[y];
        if (bits == 0) {
            continue;
        }
        found.wanted[y] |= bits;
        if (!found.listed) {
            found.listed = true;
            listed_.emplace_back(tx, ty);
        }
    }
}

void StockColumns::settle() {
    for (const auto& [tx, ty] : listed_) {
        Tile& found = tile(tx, ty);
        fill(found, tx, ty, found.wanted);
        found.wanted = {};
        found.listed = false;
    }
    listed_.clear();
}

void StockColumns::forget(int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
    const auto& lo = grid_.min();
    const auto& hi = grid_.max();
    const int64_t a = std::max(i0, lo[0]);
    const int64_t b = std::min(i1, hi[0]);
    const int64_t c = std::max(j0, lo[1]);
    const int64_t d = std::min(j1, hi[1]);
    if (a > b || c > d) {
        return;
    }
    for (int64_t ty = tile_of(c - lo[1]); ty <= tile_of(d - lo[1]); ++ty) {
        const std::unique_ptr<std::unique_ptr<Tile>[]>& row = tile_rows_[static_cast<size_t>(ty)];
        if (!row) {
            continue;
        }
        for (int64_t tx = tile_of(a - lo[0]); tx <= tile_of(b - lo[0]); ++tx) {
            if (Tile* found = row[static_cast<size_t>(tx)].get(); found != nullptr) {
                found->scanned = {};
            }
        }
    }
}

// The scan of one column step by step, each voxel read under its chunk's
// lock; a column outside the grid reads the background all the way down.
ColumnStep StockColumns::scan_one(int32_t i, int32_t j, bool inside) const {
    const uint8_t background = grid_.background();
    if (!inside && (background & mask_) == 0) {
        return {};
    }
    const auto& lo = grid_.min();
    const auto& hi = grid_.max();
    std::shared_ptr<lib_voxel::VoxelChunk> chunk;
    int64_t chunk_z = std::numeric_limits<int64_t>::min();
    std::shared_lock<std::shared_mutex> lock;
    for (int64_t n = 0; n < kMaxSteps; ++n) {
        const double z = -(static_cast<double>(n) + 0.5) * edge_;
        if (!(z >= bottom_)) {
            return {};
        }
        const int32_t k = index(z);
        uint8_t state = background;
        if (inside && k >= lo[2] && k <= hi[2]) {
            const int64_t cz = grid_.chunk_coord(2, k);
            if (cz != chunk_z) {
                lock = {};
                chunk_z = cz;
                chunk = grid_.find_chunk(lib_voxel::VoxelGrid::chunk_key(
                    grid_.chunk_coord(0, i), grid_.chunk_coord(1, j), cz));
                if (chunk) {
                    lock = std::shared_lock<std::shared_mutex>(chunk->lock);
                }
            }
            const auto kind = chunk ? chunk->root.kind() : OctreeNode::Kind::None;
            if (kind == OctreeNode::Kind::None || kind == OctreeNode::Kind::Uniform) {
                // One state down the whole chunk: without a bit of the mask,
                // go on at the chunk's lowest voxel.
                state = !chunk                           ? background
                        : kind == OctreeNode::Kind::None ? chunk->fill
                                                         : chunk->root.value();
                if ((state & mask_) == 0) {
                    n = std::max(n, -grid_.chunk_origin(2, cz) - 2);
                    continue;
                }
            } else {
                const int32_t m = grid_.chunk_mask();
                const auto& at = grid_.anchor();
                state = chunk->material_at(static_cast<int32_t>((int64_t{i} - at[0]) & m),
                                           static_cast<int32_t>((int64_t{j} - at[1]) & m),
                                           static_cast<int32_t>((int64_t{k} - at[2]) & m), lock);
            }
        }
        if ((state & mask_) != 0) {
            return {static_cast<int32_t>(n), state};
        }
    }
    return {};
}

void StockColumns::fill(Tile& tile, int64_t tx, int64_t ty, const RowBits& want) const {
    const auto& lo = grid_.min();
    const auto& hi = grid_.max();
    const int64_t ox = lo[0] + (tx << kTileShift);
    const int64_t oy = lo[1] + (ty << kTileShift);
    // Columns of the tile inside the grid; the rest are never read.
    const auto nx = static_cast<int32_t>(std::min<int64_t>(kTileEdge, int64_t{hi[0]} - ox + 1));
    const auto ny = static_cast<int32_t>(std::min<int64_t>(kTileEdge, int64_t{hi[1]} - oy + 1));
    const uint32_t row_inside = nx >= 32 ? ~uint32_t{0} : (uint32_t{1} << nx) - 1;
    RowBits pending{};
    bool any = false;
    for (int32_t y = 0; y < ny; ++y) {
        const auto r = static_cast<size_t>(y);
        pending[r] = want[r] & row_inside & ~tile.scanned[r];
        tile.scanned[r] |= pending[r];
        any = any || pending[r] != 0;
    }
    if (!any) {
        return;
    }
    // A column the scan finds nothing in keeps this.
    for (int32_t y = 0; y < ny; ++y) {
        for (uint32_t bits = pending[static_cast<size_t>(y)]; bits != 0; bits &= bits - 1) {
            tile.steps[static_cast<size_t>(std::countr_zero(bits)) +
                       static_cast<size_t>(y) * kTileEdge] = {-1, 0};
        }
    }
    if (!layered_) {
        for (int32_t y = 0; y < ny; ++y) {
            for (uint32_t bits = pending[static_cast<size_t>(y)]; bits != 0; bits &= bits - 1) {
                const auto x = static_cast<int32_t>(std::countr_zero(bits));
                const ColumnStep step =
                    scan_one(static_cast<int32_t>(ox + x), static_cast<int32_t>(oy + y), true);
                tile.steps[static_cast<size_t>(x) + static_cast<size_t>(y) * kTileEdge] = {
                    step.n, step.state};
            }
        }
        return;
    }
    // The tile's window in its chunks.
    const int64_t cx = grid_.chunk_coord(0, ox);
    const int64_t cy = grid_.chunk_coord(1, oy);
    const auto wx = static_cast<int32_t>(ox - grid_.chunk_origin(0, cx));
    const auto wy = static_cast<int32_t>(oy - grid_.chunk_origin(1, cy));
    TileScan scan(tile.steps.data(), pending, wx, wy, mask_, states_);
    if (steps_ == 0) {
        return;
    }
    // The layers scanned: −1 down to −steps; above and below the grid's
    // layers the background holds.
    const uint8_t background = grid_.background();
    const int64_t first = -1;
    const int64_t last = -int64_t{steps_};
    if (int64_t{hi[2]} < first) {
        scan.uniform(wx, wy, kTileEdge, static_cast<int32_t>(first), background);
    }
    const int64_t top = std::min<int64_t>(first, hi[2]);
    const int64_t bottom = std::max<int64_t>(last, lo[2]);
    const int64_t e = grid_.chunk_size();
    for (int64_t cz = top >= bottom ? grid_.chunk_coord(2, top) : -1;
         cz >= 0 && cz >= grid_.chunk_coord(2, bottom) && scan.remaining() != 0; --cz) {
        const int64_t oz = grid_.chunk_origin(2, cz);
        const auto z_low = static_cast<int32_t>(std::max(bottom, oz) - oz);
        const auto z_high = static_cast<int32_t>(std::min(top, oz + e - 1) - oz);
        const std::shared_ptr<lib_voxel::VoxelChunk> chunk =
            grid_.find_chunk(lib_voxel::VoxelGrid::chunk_key(cx, cy, cz));
        if (!chunk) {
            scan.uniform(wx, wy, kTileEdge, static_cast<int32_t>(oz + z_high), background);
            continue;
        }
        const std::shared_lock<std::shared_mutex> lock(chunk->lock);
        scan.node(chunk->root, 0, 0, 0, chunk->size, z_low, z_high, static_cast<int32_t>(oz),
                  chunk->fill, chunk->leaf_shift);
    }
    const int64_t below = std::min<int64_t>(first, int64_t{lo[2]} - 1);
    if (scan.remaining() != 0 && below >= last) {
        scan.uniform(wx, wy, kTileEdge, static_cast<int32_t>(below), background);
    }
}

}  // namespace rid_uri::toolpath::plan
