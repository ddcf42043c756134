/*
 * Clears a region with parallel straight cuts, either all in one direction or chained back and
 * forth. Both ways start alike: scan lines at the given angle are clipped against the region, and
 * the pieces are sorted by their offset across the lines. One-way clearing then turns each piece
 * into a cut, while zigzag clearing repeatedly takes the piece whose nearer end lies closest to
 * the current position. A grid of end points keeps that search local. Cuts are made at height 0,
 * and the first failing cut ends the run with its error.
 */
#include "rid_uri/operation/pocket/clearing/line_clearing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"
#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/location.hpp"
#include "scan_chain.hpp"

namespace rid_uri::operation::pocket::clearing {

namespace {

using lib_polygon::BoundingBox;
using lib_polygon::Vec2;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingPath;

constexpr double kDegreesToRadians = 0.017453292519943295;
// Above this magnitude lo + hi may overflow; the halves are added instead.
constexpr double kHalfMaxMagnitude = 8.988465674311579e307;

double midpoint(double lo, double hi) {
    if (std::fabs(lo) > kHalfMaxMagnitude || std::fabs(hi) > kHalfMaxMagnitude) {
        // For two values of 1e308 the plain sum would be infinite, while the halves still give
        // 1e308.
        return lo * 0.5 + hi * 0.5;
    }
    return (lo + hi) * 0.5;
}

[[nodiscard]] CamResult<CuttingPath> straight_cut(Vec2 from, Vec2 to) {
    auto line = CuttingLine::create({CutSegment::line({from.x, from.y, 0.0}, {to.x, to.y, 0.0})});
    if (!line) {
        return std::unexpected(line.error());
    }
    return CuttingPath(*line);
}

// The uniform grid of piece end points the zigzag chaining searches.
class EndpointGrid {
  public:
    // One end of a piece. Each piece is entered twice, and `is_end` tells whether choosing this
    // entry means cutting the piece backwards.
    struct Entry {
        std::size_t piece;
        Vec2 point;
        bool is_end;
    };

    EndpointGrid(const std::vector<ScanPiece>& pieces) {
        BoundingBox box = BoundingBox::inverted();
        for (const ScanPiece& piece : pieces) {
            box.include(piece.start);
            box.include(piece.end);
        }
        min_x_ = box.min_x;
        min_y_ = box.min_y;
        // The added 1 keeps the area above zero when the end points lie on one line or coincide.
        const double w = box.max_x - box.min_x + 1.0;
        const double h = box.max_y - box.min_y + 1.0;
        const double per_cell = static_cast<double>(std::max<std::size_t>(1, pieces.size() / 10));
        // Aims at `per_cell` cells over the whole area. For 200 pieces with w = 100 and h = 50
        // that is 20 cells, a side of about 15.8, and a 7 by 4 grid once the partial row and
        // column are counted. The limits keep the side usable as a divisor; fmax and fmin also
        // replace a NaN by the limit.
        cell_ = std::fmin(std::fmax(std::sqrt(w * h / per_cell), 0.001), 4294967295.0);
        // No two cells in the box are further apart than its diagonal measured in cells, so this
        // many layers around any end point cover the whole grid. The extra layer leaves room for
        // rounding.
        const double reach = std::hypot(w, h) / cell_;
        if (!(reach > 0.0) || !std::isfinite(reach)) {
            max_layer_ = 1;
        } else {
            max_layer_ = lib_base::to_i64(std::ceil(reach));
            if (max_layer_ < std::numeric_limits<int64_t>::max()) {
                ++max_layer_;
            }
        }
        // About ten pieces per cell make about a tenth as many cells as pieces,
        // plus a row and a column: held densely unless the spread is extreme.
        const double nx = std::floor(w / cell_) + 1.0;
        const double ny = std::floor(h / cell_) + 1.0;
        const double dense_limit = 4.0 * static_cast<double>(pieces.size()) + 1024.0;
        // A long, thin spread can need far more cells than there are pieces, so the hash map takes
        // over beyond the limit. Comparisons with NaN are false and also lead there.
        if (nx >= 1.0 && ny >= 1.0 && nx * ny <= dense_limit) {
            nx_ = static_cast<int64_t>(nx);
            ny_ = static_cast<int64_t>(ny);
            fill_dense(pieces);
        } else {
            cells_.reserve(pieces.size());
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                insert({i, pieces[i].start, false});
                insert({i, pieces[i].end, true});
            }
        }
    }

    double cell_size() const { return cell_; }
    int64_t max_layer() const { return max_layer_; }

    std::pair<int64_t, int64_t> cell_of(Vec2 p) const {
        return {lib_base::to_i64(std::trunc((p.x - min_x_) / cell_)),
                lib_base::to_i64(std::trunc((p.y - min_y_) / cell_))};
    }

    // The entries of cell (i, j) in insertion order.
    std::span<const Entry> entries(int64_t i, int64_t j) const {
        // A positive nx_ marks the dense form, where indices outside the grid must be caught
        // before they reach the array. The search does ask for such cells whenever its layers pass
        // the border.
        if (nx_ > 0) {
            if (i < 0 || j < 0 || i >= nx_ || j >= ny_) {
                return {};
            }
            const auto cell = static_cast<std::size_t>(j * nx_ + i);
            return std::span<const Entry>(dense_).subspan(starts_[cell],
                                                          starts_[cell + 1] - starts_[cell]);
        }
        auto found = cells_.find(Key{i, j});
        return found == cells_.end() ? std::span<const Entry>{} : std::span(found->second);
    }

  private:
    struct Key {
        int64_t i;
        int64_t j;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            // Different factors and shifts for i and j keep swapped pairs such as (1, 2) and (2,
            // 1) from hashing alike by symmetry.
            const uint64_t a = static_cast<uint64_t>(key.i) * 0x9E3779B97F4A7C15ULL;
            const uint64_t b = static_cast<uint64_t>(key.j) * 0xC2B2AE3D27D4EB4FULL;
            return static_cast<std::size_t>(a ^ (b >> 7) ^ (b << 29));
        }
    };

    // A counting sort by cell. Counts are stored one slot late, so the running sum turns them into
    // start positions: cells with 2, 0 and 3 entries give 0, 2, 2, 5, and the last cell occupies
    // slots 2 to 4.
    void fill_dense(const std::vector<ScanPiece>& pieces) {
        const auto cells = static_cast<std::size_t>(nx_ * ny_);
        std::vector<std::size_t> counts(cells + 1, 0);
        auto cell_index = [this](Vec2 p) {
            const auto [i, j] = cell_of(p);
            // Rounding in the division could put a point on the far border one cell outside; the
            // clamp keeps it within the arrays.
            return static_cast<std::size_t>(std::clamp<int64_t>(j, 0, ny_ - 1) * nx_ +
                                            std::clamp<int64_t>(i, 0, nx_ - 1));
        };
        for (const ScanPiece& piece : pieces) {
            ++counts[cell_index(piece.start) + 1];
            ++counts[cell_index(piece.end) + 1];
        }
        for (std::size_t c = 0; c < cells; ++c) {
            counts[c + 1] += counts[c];
        }
        // The copy must be taken before filling, because `counts` then serves as the write
        // position of each cell and moves forward.
        starts_ = counts;
        dense_.resize(2 * pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            dense_[counts[cell_index(pieces[i].start)]++] = Entry{i, pieces[i].start, false};
            dense_[counts[cell_index(pieces[i].end)]++] = Entry{i, pieces[i].end, true};
        }
    }

    void insert(const Entry& entry) {
        const auto [i, j] = cell_of(entry.point);
        cells_[Key{i, j}].push_back(entry);
    }

    double min_x_ = 0.0;
    double min_y_ = 0.0;
    double cell_ = 1.0;
    int64_t max_layer_ = 1;
    // Dense cells (nx_ > 0): entries cell by cell, cell c at
    // dense_[starts_[c] .. starts_[c + 1]).
    int64_t nx_ = 0;
    int64_t ny_ = 0;
    std::vector<std::size_t> starts_;
    std::vector<Entry> dense_;
    std::unordered_map<Key, std::vector<Entry>, KeyHash> cells_;
};

// Cell index arithmetic wraps instead of overflowing; far cells simply hold
// nothing.
int64_t offset_index(int64_t base, int64_t delta) {
    return static_cast<int64_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(delta));
}

}  // namespace

CamResult<std::vector<ScanPiece>> clip_scan_lines(const lib_polygon::PolygonSet& region,
                                                  double spacing, double angle_degrees,
                                                  const lib_polygon::Execution& execution) {
    const double a = angle_degrees * kDegreesToRadians;
    const double sin_a = std::sin(a);
    const double cos_a = std::cos(a);
    const Vec2 d{cos_a, sin_a};

    BoundingBox box = BoundingBox::inverted();
    for (const lib_polygon::Polygon& polygon : region.polygons()) {
        box.merge(polygon.bounds());
    }
    // A region without polygons leaves the box inverted, and there is nothing to cut.
    if (box.min_x > box.max_x || box.min_y > box.max_y) {
        return std::vector<ScanPiece>{};
    }
    const double cx = midpoint(box.min_x, box.max_x);
    const double cy = midpoint(box.min_y, box.max_y);

    // t is the offset across the scan lines, the product of a point with (-sin, cos). The corners
    // of the box bound it for the whole region.
    double t_lo = std::numeric_limits<double>::infinity();
    double t_hi = -std::numeric_limits<double>::infinity();
    for (const Vec2 corner : {Vec2{box.min_x, box.min_y}, Vec2{box.max_x, box.min_y},
                              Vec2{box.max_x, box.max_y}, Vec2{box.min_x, box.max_y}}) {
        const double t = corner.x * -sin_a + corner.y * cos_a;
        t_lo = std::fmin(t_lo, t);
        t_hi = std::fmax(t_hi, t);
    }
    // Also true if no corner gave a usable number, since fmin and fmax ignore NaN and leave the
    // infinite starting values in place.
    if (!(t_hi >= t_lo)) {
        return std::vector<ScanPiece>{};
    }
    // The centre is at most about 0.71 times the longer side away from any corner, so this length
    // reaches past the box at every angle.
    const double half_length = 2.0 * std::fmax(box.width(), box.height());
    const double t_c = cy * cos_a - cx * sin_a;

    std::vector<std::pair<Vec2, Vec2>> lines;
    double t = t_lo;
    // The body runs before the test, so a region without extent across the lines still gets one.
    // At angle 0, with y from 0 to 10 and spacing 3, lines lie at 0, 3, 6 and 9.
    do {
        // This limit also ends the loop when the spacing is zero or too small to change t.
        if (lines.size() == kMaxScanLines) {
            return std::unexpected(CamError::invalid_state(
                "Line clearing would need more than " + std::to_string(kMaxScanLines) +
                " scan lines to cover the region; raise the stepover or split the pocket"));
        }
        // Moves from the box centre across the lines until the offset equals t, which keeps each
        // line centred on the box.
        const Vec2 p{cx - (t - t_c) * sin_a, cy + (t - t_c) * cos_a};
        lines.emplace_back(p - half_length * d, p + half_length * d);
        t += spacing;
    } while (t_hi >= t);

    auto clipped = execution.map(lines, [&region](const std::pair<Vec2, Vec2>& line) {
        return region.clip_line(line.first, line.second, lib_polygon::FillRule::NonZero);
    });
    std::vector<ScanPiece> pieces;
    for (const auto& line_pieces : clipped) {
        for (const auto& [start, end] : line_pieces) {
            pieces.push_back({start, end});
        }
    }
    return pieces;
}

// Takes the angle in radians, unlike the clearing functions, which take degrees and convert.
std::vector<ScanPiece> sort_scan_pieces(std::vector<ScanPiece> pieces, double angle_radians) {
    const double sin_a = std::sin(angle_radians);
    const double cos_a = std::cos(angle_radians);
    std::vector<std::pair<int64_t, std::size_t>> keys(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double mx = midpoint(pieces[i].start.x, pieces[i].end.x);
        const double my = midpoint(pieces[i].start.y, pieces[i].end.y);
        // Integer keys give std::sort the strict order it requires, which raw doubles holding a
        // NaN would not.
        keys[i] = {lib_base::total_order_key(cos_a * my - sin_a * mx), i};
    }
    // The index breaks ties, which keeps the sort stable.
    std::sort(keys.begin(), keys.end());
    std::vector<ScanPiece> sorted;
    sorted.reserve(pieces.size());
    for (const auto& [key, index] : keys) {
        sorted.push_back(pieces[index]);
    }
    return sorted;
}

CamResult<std::vector<CuttingPath>> line_clearing(const lib_polygon::PolygonSet& region,
                                                  double spacing, double angle_degrees,
                                                  property::CutDirection cut_direction,
                                                  const lib_polygon::Execution& execution) {
    auto clipped = clip_scan_lines(region, spacing, angle_degrees, execution);
    if (!clipped) {
        return std::unexpected(std::move(clipped.error()));
    }
    const std::vector<ScanPiece> pieces =
        sort_scan_pieces(std::move(*clipped), angle_degrees * kDegreesToRadians);
    std::vector<CuttingPath> cuts;
    cuts.reserve(pieces.size());
    for (const ScanPiece& piece : pieces) {
        // The cut direction only decides which end of a piece comes first; the order of the pieces
        // stays as sorted.
        auto cut = cut_direction == property::CutDirection::Climb
                       ? straight_cut(piece.start, piece.end)
                       : straight_cut(piece.end, piece.start);
        if (!cut) {
            return std::unexpected(std::move(cut.error()));
        }
        cuts.push_back(std::move(*cut));
    }
    return cuts;
}

CamResult<std::vector<CuttingPath>> zigzag_clearing(const lib_polygon::PolygonSet& region,
                                                    double spacing, double angle_degrees,
                                                    const lib_polygon::Execution& execution) {
    auto clipped = clip_scan_lines(region, spacing, angle_degrees, execution);
    if (!clipped) {
        return std::unexpected(std::move(clipped.error()));
    }
    if (clipped->empty()) {
        return std::vector<CuttingPath>{};
    }
    return chain_scan_pieces(
        sort_scan_pieces(std::move(*clipped), angle_degrees * kDegreesToRadians));
}

// Greedy chaining: the first piece is cut from start to end, and from then on each step goes to
// the nearest free end. The result depends on which piece comes first, so callers sort beforehand.
CamResult<std::vector<CuttingPath>> chain_scan_pieces(const std::vector<ScanPiece>& pieces) {
    if (pieces.empty()) {
        return std::vector<CuttingPath>{};
    }
    const EndpointGrid grid(pieces);
    const double c = grid.cell_size();
    const int64_t max_layer = grid.max_layer();

    std::vector<bool> remaining(pieces.size(), true);
    std::size_t left = pieces.size() - 1;
    remaining[0] = false;
    std::vector<CuttingPath> cuts;
    cuts.reserve(pieces.size());
    auto first = straight_cut(pieces[0].start, pieces[0].end);
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    cuts.push_back(std::move(*first));
    Vec2 position = pieces[0].end;

    while (left > 0) {
        const auto [ci, cj] = grid.cell_of(position);
        // Points into the grid's own storage, which stays unchanged for the whole run.
        const EndpointGrid::Entry* best = nullptr;
        double best_d2 = 0.0;
        auto visit = [&](int64_t dx, int64_t dy) {
            for (const EndpointGrid::Entry& entry :
                 grid.entries(offset_index(ci, dx), offset_index(cj, dy))) {
                // Used pieces stay in the grid and are skipped here, so no entry is ever erased.
                if (!remaining[entry.piece]) {
                    continue;
                }
                const double ex = entry.point.x - position.x;
                const double ey = entry.point.y - position.y;
                const double d2 = ex * ex + ey * ey;
                // On equal distances the end visited first wins.
                if (best == nullptr || d2 < best_d2) {
                    best = &entry;
                    best_d2 = d2;
                }
            }
        };
        // Searches square layers of cells around the current one: r = 0 is the cell itself, r = 1
        // the eight around it. The top and bottom rows are visited in full, the rows between only
        // at their two outer cells, so no cell repeats.
        for (int64_t r = 0;; ++r) {
            for (int64_t dy = -r; dy <= r; ++dy) {
                if (dy == -r || dy == r) {
                    for (int64_t dx = -r; dx <= r; ++dx) {
                        visit(dx, dy);
                    }
                } else {
                    visit(-r, dy);
                    visit(r, dy);
                }
            }
            const bool last_layer = r >= max_layer;  // r + 1 > R
            if (best == nullptr) {
                if (last_layer) {
                    return cuts;
                }
                continue;
            }
            // Cells of the next layer are at least r full cells away, so an end within that
            // distance can't be beaten. With c = 10, an end 14 away found in layer 1 is not yet
            // settled, as its reach is 10; layer 2 is searched too, and its reach of 20 settles
            // it.
            const double reach = c * static_cast<double>(r);
            if (last_layer || best_d2 <= reach * reach) {
                break;
            }
        }
        const ScanPiece& piece = pieces[best->piece];
        // Entering at the end point reverses the cut, and the tool then stands at the piece's
        // start.
        auto cut = best->is_end ? straight_cut(piece.end, piece.start)
                                : straight_cut(piece.start, piece.end);
        if (!cut) {
            return std::unexpected(std::move(cut.error()));
        }
        cuts.push_back(std::move(*cut));
        position = best->is_end ? piece.start : piece.end;
        remaining[best->piece] = false;
        --left;
    }
    return cuts;
}

}  // namespace rid_uri::operation::pocket::clearing
