#include "internal/level_footprint.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <span>

#include "internal/leaf_edit.hpp"

namespace lib_voxel {
namespace {

// The first cell at or below `v` of a tiling whose tiles start at `align`
// (mod the tile's edge).
int32_t tile_floor(int32_t v, int32_t align, int32_t edge) {
    const int64_t off = int64_t{v} - align;
    const int64_t q = off >= 0 ? off / edge : -((-off + edge - 1) / edge);
    return static_cast<int32_t>(align + q * edge);
}

bool is_empty_box(const VoxelBox& b) {
    return b.min_x > b.max_x || b.min_y > b.max_y || b.min_z > b.max_z;
}

}  // namespace

std::optional<LayerRange> LevelFootprint::level_layers(const VolumeQuery& query) {
    const std::optional<LayerRange> alike = query.volume->alike_layers();
    const VoxelBox reach = query_reach(query);
    if (!alike || is_empty_box(reach)) {
        return std::nullopt;
    }
    const LayerRange layers{std::max(alike->from, reach.min_z), std::min(alike->to, reach.max_z)};
    if (layers.from > layers.to) {
        return std::nullopt;
    }
    return layers;
}

LevelFootprint::LevelFootprint(const VoxelBox& area, LayerRange layers, int32_t align_x,
                               int32_t align_y)
    : layers_(layers),
      x0_(tile_floor(area.min_x, align_x, kTile)),
      y0_(tile_floor(area.min_y, align_y, kTile)) {
    assert(area.min_x <= area.max_x && area.min_y <= area.max_y && "a footprint covers an area");
    tiles_x_ = static_cast<int32_t>((int64_t{area.max_x} - x0_) / kTile + 1);
    tiles_y_ = static_cast<int32_t>((int64_t{area.max_y} - y0_) / kTile + 1);
    index_.assign(static_cast<size_t>(tiles_x_) * static_cast<size_t>(tiles_y_), 0);
}

uint16_t LevelFootprint::run_mask(int32_t first, int32_t last) {
    const uint32_t upto = last >= 15 ? 0xFFFFu : (1u << (last + 1)) - 1;
    return static_cast<uint16_t>(upto & ~((1u << first) - 1));
}

const LevelFootprint::Tile* LevelFootprint::tile_at(int32_t tx, int32_t ty) const {
    if (tx < 0 || ty < 0 || tx >= tiles_x_ || ty >= tiles_y_) {
        return nullptr;
    }
    const uint32_t at =
        index_[static_cast<size_t>(ty) * static_cast<size_t>(tiles_x_) + static_cast<size_t>(tx)];
    return at == 0 ? nullptr : &tiles_[at - 1];
}

void LevelFootprint::new_tile(uint32_t& at) {
    tiles_.push_back(Tile{});
    at = static_cast<uint32_t>(tiles_.size());
}

inline LevelFootprint::Tile& LevelFootprint::tile_in_row(uint32_t& at) {
    if (at == 0) [[unlikely]] {
        new_tile(at);
    }
    return tiles_[at - 1];
}

void LevelFootprint::set_cells(int32_t y, int32_t from, int32_t to) {
    if (from > to) {
        return;
    }
    assert(from >= x0_ && y >= y0_ && "a run inside the area");
    // The run lies in the area, at or right of x0_ and at or above y0_: the
    // tile arithmetic is unsigned.
    const auto ry = static_cast<uint32_t>(y - y0_);
    const auto a = static_cast<uint32_t>(from - x0_);
    const auto b = static_cast<uint32_t>(to - x0_);
    const uint32_t first = a / kTile;
    const uint32_t last = b / kTile;
    const size_t ly = ry % kTile;
    assert(static_cast<int32_t>(last) < tiles_x_ && static_cast<int32_t>(ry / kTile) < tiles_y_ &&
           "a run inside the area");
    // The run's tiles along one row of the tile grid: whole rows of cells
    // but at its ends.
    uint32_t* row = index_.data() + static_cast<size_t>(ry / kTile) * static_cast<size_t>(tiles_x_);
    const auto head = static_cast<uint16_t>(0xFFFFu << (a % kTile));
    const auto tail = static_cast<uint16_t>(0xFFFFu >> (kTile - 1 - b % kTile));
    if (first == last) {
        tile_in_row(row[first])[ly] |= static_cast<uint16_t>(head & tail);
        return;
    }
    tile_in_row(row[first])[ly] |= head;
    for (uint32_t tx = first + 1; tx < last; ++tx) {
        tile_in_row(row[tx])[ly] = 0xFFFFu;
    }
    tile_in_row(row[last])[ly] |= tail;
}

void LevelFootprint::note_drawn(int32_t y, int32_t from, int32_t to) {
    if (!drawn_) {
        drawn_ = VoxelBox{from, y, layers_.from, to, y, layers_.to};
        return;
    }
    drawn_->min_x = std::min(drawn_->min_x, from);
    drawn_->max_x = std::max(drawn_->max_x, to);
    drawn_->min_y = std::min(drawn_->min_y, y);
    drawn_->max_y = std::max(drawn_->max_y, y);
}

namespace {

// Tiles that every run of a row of tiles covers whole, at least, for them to
// be drawn together: fewer do not repay splitting each run round them.
constexpr int32_t kLeastSharedTiles = 4;

}  // namespace

void LevelFootprint::add_runs(std::span<const std::array<int32_t, 3>> runs) {
    // The runs of one row of tiles are drawn together: the tiles that every
    // one of them covers whole take the rows of all at once, and each run
    // sets only its cells beyond those. Every run lies in the area, at or
    // right of x0_ and at or above y0_, so the tile arithmetic is unsigned.
    for (size_t i = 0; i < runs.size();) {
        const auto ty = static_cast<uint32_t>(runs[i][0] - y0_) / kTile;
        const int32_t band_end = y0_ + static_cast<int32_t>((ty + 1) * kTile);
        uint32_t core_first = 0;
        uint32_t core_last = std::numeric_limits<uint32_t>::max();
        int32_t min_x = std::numeric_limits<int32_t>::max();
        int32_t max_x = std::numeric_limits<int32_t>::min();
        size_t end = i;
        for (; end < runs.size() && runs[end][0] < band_end; ++end) {
            const auto& [y, from, to] = runs[end];
            const auto a = static_cast<uint32_t>(from - x0_);
            const auto b = static_cast<uint32_t>(to - x0_);
            core_first = std::max(core_first, (a + kTile - 1) / kTile);
            // One short of the tile of b + 1: the last tile b fills whole.
            core_last = std::min(core_last, (b + 1) / kTile);
            min_x = std::min(min_x, from);
            max_x = std::max(max_x, to);
        }
        const std::span<const std::array<int32_t, 3>> band = runs.subspan(i, end - i);
        i = end;
        note_drawn(band.front()[0], min_x, max_x);
        note_drawn(band.back()[0], min_x, max_x);
        // core_last is one past the last shared tile here.
        if (core_last < core_first + kLeastSharedTiles) {
            for (const auto& [y, from, to] : band) {
                set_cells(y, from, to);
            }
            continue;
        }
        Tile rows{};
        for (const auto& [y, from, to] : band) {
            rows[static_cast<size_t>(y - y0_) % kTile] = 0xFFFFu;
        }
        uint32_t* row = index_.data() + static_cast<size_t>(ty) * static_cast<size_t>(tiles_x_);
        for (uint32_t tx = core_first; tx < core_last; ++tx) {
            Tile& tile = tile_in_row(row[tx]);
            for (size_t ly = 0; ly < rows.size(); ++ly) {
                tile[ly] |= rows[ly];
            }
        }
        const int32_t core_from = x0_ + static_cast<int32_t>(core_first * kTile);
        const int32_t core_to = x0_ + static_cast<int32_t>(core_last * kTile);
        for (const auto& [y, from, to] : band) {
            set_cells(y, from, core_from - 1);
            set_cells(y, core_to, to);
        }
    }
}

bool LevelFootprint::add(const VolumeQuery& query) {
    const Volume& volume = *query.volume;
    const VoxelBox reach = query_reach(query);
    const int32_t z = layers_.from;
    // The rows' runs (two where an arc's band crosses a row twice), drawn
    // once every row has them: a row the volume leaves to be tested voxel by
    // voxel would test its whole reach here, where the walk tests only the
    // cells that still change, so such a volume is left to the walk.
    std::vector<std::array<int32_t, 3>> runs;
    runs.reserve(static_cast<size_t>(int64_t{reach.max_y} - reach.min_y + 1));
    if (!volume.rows_runs(reach.min_y, reach.max_y, z, reach.min_x, reach.max_x, runs)) {
        return false;
    }
    add_runs(runs);
    return true;
}

std::unique_ptr<LevelFootprint> LevelFootprint::at_layers(LayerRange layers) const {
    auto moved = std::make_unique<LevelFootprint>(*this);
    moved->layers_ = layers;
    if (moved->drawn_) {
        moved->drawn_->min_z = layers.from;
        moved->drawn_->max_z = layers.to;
    }
    return moved;
}

void LevelFootprint::note_whole_tiles() {
    whole_.resize(tiles_.size(), 0);
    for (size_t t = 0; t < tiles_.size(); ++t) {
        whole_[t] = std::all_of(tiles_[t].begin(), tiles_[t].end(),
                                [](uint16_t row) { return row == 0xFFFFu; })
                        ? 1
                        : 0;
    }
}

VoxelBox LevelFootprint::bounds() const {
    if (!drawn_) {
        // No cell: a box holding none.
        return {x0_, y0_, layers_.from, x0_ - 1, y0_ - 1, layers_.from - 1};
    }
    return *drawn_;
}

bool LevelFootprint::contains(int32_t x, int32_t y, int32_t z) const {
    if (z < layers_.from || z > layers_.to || x < x0_ || y < y0_) {
        return false;
    }
    const Tile* tile = tile_at((x - x0_) / kTile, (y - y0_) / kTile);
    return tile != nullptr &&
           (((*tile)[static_cast<size_t>((y - y0_) % kTile)] >> ((x - x0_) % kTile)) & 1u) != 0;
}

RowSpan LevelFootprint::row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const {
    if (!drawn_ || z < layers_.from || z > layers_.to || y < drawn_->min_y || y > drawn_->max_y) {
        return {RowSpan::Empty, 0, 0};
    }
    const int32_t a = std::max(x_from, drawn_->min_x);
    const int32_t b = std::min(x_to, drawn_->max_x);
    if (a > b) {
        return {RowSpan::Empty, 0, 0};
    }
    const int32_t ty = (y - y0_) / kTile;
    const auto ly = static_cast<size_t>((y - y0_) % kTile);
    std::optional<int32_t> first;
    int32_t last = 0;
    for (int32_t tx = (a - x0_) / kTile; tx <= (b - x0_) / kTile; ++tx) {
        const Tile* tile = tile_at(tx, ty);
        if (tile == nullptr) {
            continue;
        }
        const int32_t start = x0_ + tx * kTile;
        const uint32_t bits = (*tile)[ly] & run_mask(std::max(a, start) - start,
                                                     std::min(b, start + kTile - 1) - start);
        if (bits == 0) {
            continue;
        }
        const int32_t lo = std::countr_zero(bits);
        const int32_t hi = 31 - std::countl_zero(bits);
        // One run within the tile, following on from the run so far.
        if (bits != run_mask(lo, hi) || (first && start + lo != last + 1)) {
            return {RowSpan::Test, 0, 0};
        }
        if (!first) {
            first = start + lo;
        }
        last = start + hi;
    }
    if (!first) {
        return {RowSpan::Empty, 0, 0};
    }
    return {RowSpan::Span, *first, last};
}

bool LevelFootprint::square_cells(int32_t x, int32_t y, int32_t z, int32_t n,
                                  std::span<uint32_t, 16> rows) const {
    if (n <= 0 || n > kTile || x < x0_ || y < y0_) {
        return false;
    }
    const int32_t ox = (x - x0_) % kTile;
    const int32_t oy = (y - y0_) % kTile;
    if (ox + n > kTile || oy + n > kTile) {
        return false;
    }
    const Tile* tile = z < layers_.from || z > layers_.to
                           ? nullptr
                           : tile_at((x - x0_) / kTile, (y - y0_) / kTile);
    const uint32_t lane = (uint32_t{1} << n) - 1;
    for (int32_t ly = 0; ly < n; ++ly) {
        rows[static_cast<size_t>(ly)] =
            tile == nullptr
                ? 0u
                : static_cast<uint32_t>((*tile)[static_cast<size_t>(oy + ly)] >> ox) & lane;
    }
    return true;
}

int LevelFootprint::classify(const VoxelBox& box) const {
    if (!drawn_ || box.max_z < layers_.from || box.min_z > layers_.to) {
        return kOutside;
    }
    const int32_t xa = std::max(box.min_x, drawn_->min_x);
    const int32_t xb = std::min(box.max_x, drawn_->max_x);
    const int32_t ya = std::max(box.min_y, drawn_->min_y);
    const int32_t yb = std::min(box.max_y, drawn_->max_y);
    if (xa > xb || ya > yb) {
        return kOutside;
    }
    // Every voxel is inside only if the box keeps to the layers and the
    // drawn cells' box, and every cell of it is drawn.
    const bool may_fill = box.min_z >= layers_.from && box.max_z <= layers_.to && box.min_x == xa &&
                          box.max_x == xb && box.min_y == ya && box.max_y == yb;
    bool any = false;
    bool all = true;
    for (int32_t ty = (ya - y0_) / kTile; ty <= (yb - y0_) / kTile; ++ty) {
        const int32_t row0 = y0_ + ty * kTile;
        const int32_t ly0 = std::max(ya, row0) - row0;
        const int32_t ly1 = std::min(yb, row0 + kTile - 1) - row0;
        for (int32_t tx = (xa - x0_) / kTile; tx <= (xb - x0_) / kTile; ++tx) {
            const int32_t start = x0_ + tx * kTile;
            const uint16_t want =
                run_mask(std::max(xa, start) - start, std::min(xb, start + kTile - 1) - start);
            const Tile* tile = tile_at(tx, ty);
            if (tile == nullptr) {
                all = false;
            } else if (const auto t = static_cast<size_t>(tile - tiles_.data());
                       t < whole_.size() && whole_[t] != 0) {
                // Every row of it holds every cell the box wants.
                any = true;
            } else {
                // Partial from the first row that settles it.
                for (int32_t ly = ly0; ly <= ly1; ++ly) {
                    const uint16_t bits = (*tile)[static_cast<size_t>(ly)] & want;
                    any = any || bits != 0;
                    all = all && bits == want;
                    if (any && (!all || !may_fill)) {
                        return kPartial;
                    }
                }
            }
            if (any && (!all || !may_fill)) {
                return kPartial;
            }
        }
    }
    if (!any) {
        return kOutside;
    }
    return all && may_fill ? kInside : kPartial;
}

}  // namespace lib_voxel
