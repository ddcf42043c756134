#include "rid_uri/operation/laser/endpoint_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "lib_base/saturate.hpp"

namespace rid_uri::operation {
namespace {

// Cell coordinates stay well inside int64 so that ring arithmetic cannot
// overflow; points that far out are not drawings anyway.
constexpr int64_t kCellLimit = int64_t{1} << 60;
// Empty rings in a row after which the search looks for the next ring that
// holds anything instead of stepping on (a look that costs a pass over the
// grid's rows).
constexpr int kEmptyRingsBeforeJump = 4;
// Above this a + b may overflow: halve first.
constexpr double kHalfMax = 8.98846567431158e307;

double mid(double a, double b) {
    if (std::abs(a) > kHalfMax || std::abs(b) > kHalfMax) {
        return a / 2.0 + b / 2.0;
    }
    return (a + b) / 2.0;
}

double distance2(double x, double y, const Point3D& p) {
    const double dx = p.x - x;
    const double dy = p.y - y;
    return dx * dx + dy * dy;
}

struct Cell {
    int64_t col = 0;
    int64_t row = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellHash {
    size_t operator()(const Cell& c) const noexcept {
        const auto h = static_cast<uint64_t>(c.col) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(
            h ^ (static_cast<uint64_t>(c.row) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2)));
    }
};

// The uniform grid over the entries: each cell lists the entries with an
// end in it (in input order, an entry twice when both ends are there); the
// rows map holds the columns of the cells that still list an unplaced entry.
class EndGrid {
  public:
    explicit EndGrid(std::span<const PathEnds> entries) : entries_(entries) {
        cell_ = cell_size(entries);
        origin_x_ = std::numeric_limits<double>::infinity();
        origin_y_ = origin_x_;
        for (const PathEnds& e : entries) {
            origin_x_ = std::fmin(origin_x_, std::fmin(e.start.x, e.end.x));
            origin_y_ = std::fmin(origin_y_, std::fmin(e.start.y, e.end.y));
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            add(cell_of(entries[i].start.x, entries[i].start.y), i);
            add(cell_of(entries[i].end.x, entries[i].end.y), i);
        }
    }

    double cell() const { return cell_; }

    Cell cell_of(double x, double y) const {
        return {to_cell((x - origin_x_) / cell_), to_cell((y - origin_y_) / cell_)};
    }

    // Visits the cells at ring radius i round c in scan order; false when
    // the ring holds no cell with an unplaced entry.
    template <typename Visit>
    bool scan_ring(const Cell& c, int64_t i, Visit&& visit) const {
        bool any = false;
        for (auto row = rows_.lower_bound(c.row - i); row != rows_.end() && row->first <= c.row + i;
             ++row) {
            const std::set<int64_t>& cols = row->second;
            if (row->first == c.row - i || row->first == c.row + i) {
                for (auto col = cols.lower_bound(c.col - i); col != cols.end() && *col <= c.col + i;
                     ++col) {
                    visit(Cell{*col, row->first});
                    any = true;
                }
                continue;
            }
            for (const int64_t col : {c.col - i, c.col + i}) {
                if (cols.contains(col)) {
                    visit(Cell{col, row->first});
                    any = true;
                }
                if (i == 0) {
                    break;
                }
            }
        }
        return any;
    }

    // The smallest ring radius beyond i that holds a cell with an unplaced
    // entry; none when there is none.
    std::optional<int64_t> next_ring(const Cell& c, int64_t i) const {
        std::optional<int64_t> best;
        const auto consider = [&](int64_t r) {
            if (r > i && (!best || r < *best)) {
                best = r;
            }
        };
        for (const auto& [row, cols] : rows_) {
            const int64_t dy = row > c.row ? row - c.row : c.row - row;
            if (dy > i) {
                // Every cell of the row lies beyond; the nearest column decides.
                const auto at = cols.lower_bound(c.col);
                int64_t dx = std::numeric_limits<int64_t>::max();
                if (at != cols.end()) {
                    dx = *at - c.col;
                }
                if (at != cols.begin()) {
                    dx = std::min(dx, c.col - *std::prev(at));
                }
                consider(std::max(dy, dx));
                continue;
            }
            if (const auto right = cols.upper_bound(c.col + i); right != cols.end()) {
                consider(*right - c.col);
            }
            if (const auto left = cols.lower_bound(c.col - i); left != cols.begin()) {
                consider(c.col - *std::prev(left));
            }
        }
        return best;
    }

    const std::vector<size_t>& listed(const Cell& c) const { return cells_.at(c).indices; }

    // The entry is placed: its cells no longer count it.
    void remove(size_t index) {
        const PathEnds& e = entries_[index];
        release(cell_of(e.start.x, e.start.y));
        release(cell_of(e.end.x, e.end.y));
    }

  private:
    struct Bucket {
        std::vector<size_t> indices;
        size_t unplaced = 0;
    };

    static double cell_size(std::span<const PathEnds> entries) {
        double min_x = std::numeric_limits<double>::infinity();
        double min_y = min_x;
        double max_x = -min_x;
        double max_y = -min_x;
        for (const PathEnds& e : entries) {
            const double x = mid(e.start.x, e.end.x);
            const double y = mid(e.start.y, e.end.y);
            min_x = std::fmin(min_x, x);
            max_x = std::fmax(max_x, x);
            min_y = std::fmin(min_y, y);
            max_y = std::fmax(max_y, y);
        }
        const double extent = std::fmax(max_x - min_x, max_y - min_y);
        if (!(extent > 0.0)) {
            return 1.0;
        }
        const size_t n = entries.size();
        const double m = n > 4294967295ULL
                             ? 65535.0
                             : std::max(1.0, std::floor(std::sqrt(static_cast<double>(n))));
        return extent / m;
    }

    static int64_t to_cell(double v) {
        return std::clamp(lib_base::saturating_cast<int64_t>(std::floor(v)), -kCellLimit,
                          kCellLimit);
    }

    void add(const Cell& c, size_t index) {
        Bucket& bucket = cells_[c];
        bucket.indices.push_back(index);
        if (bucket.unplaced++ == 0) {
            rows_[c.row].insert(c.col);
        }
    }

    void release(const Cell& c) {
        Bucket& bucket = cells_.at(c);
        if (--bucket.unplaced == 0) {
            auto row = rows_.find(c.row);
            row->second.erase(c.col);
            if (row->second.empty()) {
                rows_.erase(row);
            }
        }
    }

    std::span<const PathEnds> entries_;
    double cell_ = 1.0;
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
    std::unordered_map<Cell, Bucket, CellHash> cells_;
    std::map<int64_t, std::set<int64_t>> rows_;
};

}  // namespace

std::vector<OrderStep> order_by_nearest_endpoint(std::span<const PathEnds> entries) {
    std::vector<OrderStep> steps;
    if (entries.empty()) {
        return steps;
    }
    EndGrid grid(entries);
    std::vector<bool> placed(entries.size(), false);
    steps.reserve(entries.size());
    double x = 0.0;
    double y = 0.0;
    while (steps.size() < entries.size()) {
        const Cell here = grid.cell_of(x, y);
        std::optional<size_t> best;
        double best_d2 = 0.0;
        const auto visit = [&](const Cell& c) {
            for (const size_t index : grid.listed(c)) {
                if (placed[index]) {
                    continue;
                }
                const double d2 = std::min(distance2(x, y, entries[index].start),
                                           distance2(x, y, entries[index].end));
                if (d2 < best_d2 || (!best && d2 == d2)) {
                    best = index;
                    best_d2 = d2;
                }
            }
        };
        int64_t ring = 0;
        int empty_rings = 0;
        while (true) {
            const bool held = grid.scan_ring(here, ring, visit);
            const double reach = grid.cell() * static_cast<double>(ring);
            if (best && best_d2 <= reach * reach) {
                break;
            }
            empty_rings = held ? 0 : empty_rings + 1;
            if (empty_rings < kEmptyRingsBeforeJump) {
                ++ring;
                continue;
            }
            // Rings without an unplaced entry are skipped: none of them can
            // change the answer. None left beyond ends the search.
            const std::optional<int64_t> next = grid.next_ring(here, ring);
            if (!next) {
                break;
            }
            ring = *next;
        }
        if (!best) {
            // What is left cannot be measured to.
            return steps;
        }
        const PathEnds& e = entries[*best];
        const bool reversed = distance2(x, y, e.start) > distance2(x, y, e.end);
        steps.push_back({*best, reversed});
        placed[*best] = true;
        grid.remove(*best);
        x = reversed ? e.start.x : e.end.x;
        y = reversed ? e.start.y : e.end.y;
    }
    return steps;
}

}  // namespace rid_uri::operation
