#include "distance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "decimal/small_vector.hpp"
#include "wide_float.hpp"

namespace lib_medial_axis {
namespace {

using lib_polygon::Vec2;

constexpr double kLargest = std::numeric_limits<double>::max();

uint64_t isqrt(uint64_t v) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) {
        --r;
    }
    while ((r + 1) * (r + 1) <= v) {
        ++r;
    }
    return r;
}

// The number of lines not greater than v, minus one (0 when none), capped.
uint32_t cell_index(const std::vector<double>& lines, uint32_t n, double v) {
    const auto count = static_cast<size_t>(
        std::upper_bound(lines.begin(), lines.end(), v, [](double a, double b) { return a < b; }) -
        lines.begin());
    if (count == 0) {
        return 0;
    }
    return std::min<uint32_t>(static_cast<uint32_t>(count - 1), n - 1);
}

}  // namespace

SegmentGrid SegmentGrid::build(std::span<const InputSegment> segments,
                               std::span<const ArcRecord> arcs) {
    return build_listing(segments, arcs, true);
}

SegmentGrid SegmentGrid::build_arcs(std::span<const InputSegment> segments,
                                    std::span<const ArcRecord> arcs) {
    return build_listing(segments, arcs, false);
}

SegmentGrid SegmentGrid::build_listing(std::span<const InputSegment> segments,
                                       std::span<const ArcRecord> arcs, bool list_segments) {
    SegmentGrid g;
    // Without its segments the grid keeps the box and the cell count of the
    // full one.
    g.segments = list_segments ? segments : std::span<const InputSegment>{};
    for (const ArcRecord& a : arcs) {
        g.arcs.push_back(
            lib_polygon::CircularArc{{a.center_x, a.center_y}, a.radius, a.start_angle, a.sweep});
        g.arc_ends.emplace_back(g.arcs.back());
        g.max_arc_radius = max_from_zero({g.max_arc_radius, std::fabs(a.radius)});
    }
    if (segments.empty()) {
        return g;
    }
    double min_x = kLargest, min_y = kLargest, max_x = -kLargest, max_y = -kLargest;
    for (const InputSegment& s : segments) {
        for (double v : {s.x0, s.y0, s.x1, s.y1}) {
            if (!std::isfinite(v)) {
                return g;
            }
        }
        min_x = std::min({min_x, s.x0, s.x1});
        max_x = std::max({max_x, s.x0, s.x1});
        min_y = std::min({min_y, s.y0, s.y1});
        max_y = std::max({max_y, s.y0, s.y1});
    }
    g.has_grid = true;
    const size_t listed_segments = g.segments.size();
    const size_t items = listed_segments + g.arcs.size();
    g.n =
        static_cast<uint32_t>(std::clamp<uint64_t>(isqrt(segments.size() + g.arcs.size()), 1, 512));
    const uint32_t n = g.n;
    g.xs.resize(n + 1);
    g.ys.resize(n + 1);
    for (uint32_t i = 0; i <= n; ++i) {
        g.xs[i] = (static_cast<double>(i) * (max_x - min_x)) / n + min_x;
        g.ys[i] = (static_cast<double>(i) * (max_y - min_y)) / n + min_y;
    }
    // Two passes: count, then fill, keeping each cell's list in index order.
    std::vector<uint32_t> counts(static_cast<size_t>(n) * n + 1, 0);
    auto box_cells = [&](const lib_polygon::BoundingBox& b, auto&& f) {
        if (!(b.min_x <= b.max_x) || !(b.min_y <= b.max_y)) {
            return;
        }
        const uint32_t c0 = g.column_of(b.min_x);
        const uint32_t c1 = g.column_of(b.max_x);
        const uint32_t r0 = g.row_of(b.min_y);
        const uint32_t r1 = g.row_of(b.max_y);
        for (uint32_t r = r0; r <= r1; ++r) {
            for (uint32_t c = c0; c <= c1; ++c) {
                f(c + n * r);
            }
        }
    };
    // An arc is listed in the cells its curve passes through, found from
    // the boxes of pieces about one cell long: the box of a long arc would
    // list it in every cell it encloses, and a search from inside a large
    // round region would measure it again in each of them.
    const double cell_side = std::min(max_x - min_x, max_y - min_y) / n;
    const double wide_side = std::max(max_x - min_x, max_y - min_y) / n;
    const double piece_side = cell_side > 0 ? cell_side : wide_side;
    std::vector<std::vector<uint32_t>> arc_cells(g.arcs.size());
    for (size_t k = 0; k < g.arcs.size(); ++k) {
        const lib_polygon::CircularArc& a = g.arcs[k];
        const double length = std::fabs(a.radius * a.sweep);
        const double wanted = piece_side > 0 ? std::ceil(length / piece_side) : 1.0;
        const auto pieces = static_cast<uint32_t>(
            std::isfinite(wanted) ? std::clamp(wanted, 1.0, 8.0 * n) : 8.0 * n);
        std::vector<uint32_t>& cells = arc_cells[k];
        for (uint32_t i = 0; i < pieces; ++i) {
            const double step = a.sweep / pieces;
            const lib_polygon::CircularArc piece{a.center, a.radius, a.start_angle + step * i,
                                                 step};
            box_cells(piece.bounds(), [&](uint32_t cell) { cells.push_back(cell); });
        }
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    }
    // Item i: a segment, or arc i - segments.size() after the segments.
    auto each_cell = [&](size_t i, auto&& f) {
        if (i < listed_segments) {
            const InputSegment& s = segments[i];
            box_cells({std::min(s.x0, s.x1), std::min(s.y0, s.y1), std::max(s.x0, s.x1),
                       std::max(s.y0, s.y1)},
                      f);
            return;
        }
        for (const uint32_t cell : arc_cells[i - listed_segments]) {
            f(cell);
        }
    };
    for (size_t i = 0; i < items; ++i) {
        each_cell(i, [&](uint32_t cell) { ++counts[cell]; });
    }
    g.cell_start.assign(static_cast<size_t>(n) * n + 1, 0);
    for (size_t c = 0; c < static_cast<size_t>(n) * n; ++c) {
        g.cell_start[c + 1] = g.cell_start[c] + counts[c];
    }
    g.cell_items.resize(g.cell_start.back());
    std::vector<uint32_t> fill(g.cell_start.begin(), g.cell_start.end() - 1);
    for (size_t i = 0; i < items; ++i) {
        each_cell(i, [&](uint32_t cell) { g.cell_items[fill[cell]++] = static_cast<uint32_t>(i); });
    }
    g.row_start.assign(n + 1, 0);
    g.column_start.assign(n + 1, 0);
    for (uint32_t row = 0; row < n; ++row) {
        for (uint32_t col = 0; col < n; ++col) {
            const size_t c = col + static_cast<size_t>(n) * row;
            if (g.cell_start[c + 1] > g.cell_start[c]) {
                ++g.row_start[row + 1];
                ++g.column_start[col + 1];
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        g.row_start[i + 1] += g.row_start[i];
        g.column_start[i + 1] += g.column_start[i];
    }
    g.row_cells.resize(g.row_start.back());
    g.column_cells.resize(g.column_start.back());
    {
        std::vector<uint32_t> row_fill(g.row_start.begin(), g.row_start.end() - 1);
        std::vector<uint32_t> column_fill(g.column_start.begin(), g.column_start.end() - 1);
        for (uint32_t row = 0; row < n; ++row) {
            for (uint32_t col = 0; col < n; ++col) {
                const size_t c = col + static_cast<size_t>(n) * row;
                if (g.cell_start[c + 1] > g.cell_start[c]) {
                    g.row_cells[row_fill[row]++] = col;
                    g.column_cells[column_fill[col]++] = row;
                }
            }
        }
    }
    // Chamfer passes with the eight neighbours give the exact Chebyshev
    // distance to the nearest listed cell.
    const uint32_t far = 2 * n + 2;
    g.empty_rings.assign(static_cast<size_t>(n) * n, far);
    for (size_t c = 0; c < static_cast<size_t>(n) * n; ++c) {
        if (g.cell_start[c + 1] > g.cell_start[c]) {
            g.empty_rings[c] = 0;
        }
    }
    auto relax = [&](uint32_t row, uint32_t col, int64_t dr, int64_t dc) {
        const int64_t r2 = static_cast<int64_t>(row) + dr;
        const int64_t c2 = static_cast<int64_t>(col) + dc;
        if (r2 < 0 || c2 < 0 || r2 >= n || c2 >= n) {
            return;
        }
        uint32_t& here = g.empty_rings[col + static_cast<size_t>(n) * row];
        here = std::min(here, g.empty_rings[static_cast<size_t>(c2 + n * r2)] + 1);
    };
    for (uint32_t row = 0; row < n; ++row) {
        for (uint32_t col = 0; col < n; ++col) {
            relax(row, col, -1, -1);
            relax(row, col, -1, 0);
            relax(row, col, -1, 1);
            relax(row, col, 0, -1);
        }
    }
    for (uint32_t row = n; row-- > 0;) {
        for (uint32_t col = n; col-- > 0;) {
            relax(row, col, 1, 1);
            relax(row, col, 1, 0);
            relax(row, col, 1, -1);
            relax(row, col, 0, 1);
        }
    }
    g.max_abs_coordinate =
        max_from_zero({std::fabs(min_x), std::fabs(max_x), std::fabs(min_y), std::fabs(max_y)});
    return g;
}

uint32_t SegmentGrid::column_of(double x) const {
    return cell_index(xs, n, x);
}
uint32_t SegmentGrid::row_of(double y) const {
    return cell_index(ys, n, y);
}

double segment_distance(const InputSegment& s, double px, double py) {
    const double dx = s.x1 - s.x0;
    const double dy = s.y1 - s.y0;
    const double l2 = dx * dx + dy * dy;
    const double scale =
        max_from_zero({std::fabs(s.x0), std::fabs(s.y0), std::fabs(s.x1), std::fabs(s.y1)});
    const double tau = std::max(1e-30, 1e-10 * scale);
    double nx = s.x0;
    double ny = s.y0;
    if (!(tau * tau > l2)) {
        double t = ((px - s.x0) * dx + (py - s.y0) * dy) / l2;
        t = std::min(t, 1.0);
        if (!(t > 0)) {
            t = 0;
        }
        nx = s.x0 + t * dx;
        ny = s.y0 + t * dy;
    }
    const double ex = px - nx;
    const double ey = py - ny;
    return std::sqrt(ex * ex + ey * ey);
}

double arc_distance(const lib_polygon::CircularArc& arc, const ArcEnds& ends, double x, double y) {
    const Vec2 p{x, y};
    const Vec2 v = p - arc.center;
    const double d2 = lib_polygon::length_squared(v);
    if (d2 < 1e-18) {
        return arc.radius;
    }
    const double phi = std::atan2(v.y, v.x);
    if (lib_polygon::angular_distance(arc.start_angle, phi, arc.sweep) <=
        std::fabs(arc.sweep) + 1e-9) {
        const double len = std::sqrt(d2);
        const Vec2 nearest{arc.center.x + arc.radius * v.x / len,
                           arc.center.y + arc.radius * v.y / len};
        return lib_polygon::length(nearest - p);
    }
    const double ds = lib_polygon::length(ends.start - p);
    const double de = lib_polygon::length(ends.end - p);
    return de < ds ? de : ds;
}

namespace {

// Lowers `best` to the distance from (x, y) to arc k of the grid when that
// is nearer; the arcs that surely are not cost no angles.
void measure_arc(const SegmentGrid& g, uint32_t k, double x, double y, double& best) {
    // No point of the arc is nearer than the gap between p and its circle:
    // an arc whose gap exceeds the best distance so far, by more than the
    // rounding of its measure, cannot lower it.
    const lib_polygon::CircularArc& a = g.arcs[k];
    const ArcEnds& ends = g.arc_ends[k];
    // (A sum of squares that overflows measures the arc as before.)
    const double ux = x - a.center.x;
    const double uy = y - a.center.y;
    const double gap = std::fabs(std::sqrt(ux * ux + uy * uy) - a.radius);
    const double size = max_from_zero(
        {std::fabs(a.center.x), std::fabs(a.center.y), a.radius, std::fabs(x), std::fabs(y)});
    if (std::isfinite(gap) && gap - 1e-12 * size > best) {
        return;
    }
    // Nor is any point nearer than the arc's box, but for the points a
    // measure takes from up to 1e-9 of a radian beyond its ends.
    const lib_polygon::BoundingBox& box = ends.box;
    const double bx = std::max({box.min_x - x, x - box.max_x, 0.0});
    const double by = std::max({box.min_y - y, y - box.max_y, 0.0});
    const double outside = std::sqrt(bx * bx + by * by);
    if (std::isfinite(outside) && outside - (1e-12 * size + 2e-9 * a.radius) > best) {
        return;
    }
    best = std::min(best, arc_distance(a, ends, x, y));
}

}  // namespace

double distance_to_boundary(const SegmentGrid& g, double x, double y, double within) {
    double best = within;
    const size_t segment_count = g.segments.size();
    // An arc is listed in every cell its curve passes through: measured once.
    decimal::SmallVector<uint32_t, 8> arcs_measured;
    auto measure = [&](uint32_t i) {
        if (i < segment_count) {
            best = std::min(best, segment_distance(g.segments[i], x, y));
            return;
        }
        const auto arc = static_cast<uint32_t>(i - segment_count);
        const auto seen = arcs_measured.span();
        if (std::find(seen.begin(), seen.end(), arc) != seen.end()) {
            return;
        }
        arcs_measured.push_back(arc);
        measure_arc(g, arc, x, y, best);
    };
    if (!g.has_grid) {
        for (uint32_t i = 0; i < segment_count; ++i) {
            measure(i);
        }
        for (const lib_polygon::CircularArc& arc : g.arcs) {
            best = std::min(best, arc.distance_to_point(x, y));
        }
    } else {
        const auto n = static_cast<int64_t>(g.n);
        const auto c = static_cast<int64_t>(g.column_of(x));
        const auto r = static_cast<int64_t>(g.row_of(y));
        const double d = max_from_zero({g.max_abs_coordinate, std::fabs(x), std::fabs(y)});
        // A cell wholly farther than the best distance so far holds nothing
        // nearer (cells on the grid's rim reach outward without end: they
        // also hold what lies beyond the grid's box).
        auto gap_to = [](double v, double lo, double hi) {
            return v < lo ? lo - v : (v > hi ? v - hi : 0.0);
        };
        auto visit = [&](int64_t col, int64_t row) {
            const size_t cell = static_cast<size_t>(col + n * row);
            if (g.cell_start[cell] == g.cell_start[cell + 1]) {
                return;
            }
            const double inf = std::numeric_limits<double>::infinity();
            const double gx = gap_to(x, col == 0 ? -inf : g.xs[static_cast<size_t>(col)],
                                     col == n - 1 ? inf : g.xs[static_cast<size_t>(col + 1)]);
            const double gy = gap_to(y, row == 0 ? -inf : g.ys[static_cast<size_t>(row)],
                                     row == n - 1 ? inf : g.ys[static_cast<size_t>(row + 1)]);
            if (gx * gx + gy * gy > best * best * (1 + 1e-9)) {
                return;
            }
            for (uint32_t k = g.cell_start[cell]; k < g.cell_start[cell + 1]; ++k) {
                measure(g.cell_items[k]);
            }
        };
        // Rings nearer than the nearest listed cell hold nothing to measure.
        const int64_t first_ring =
            std::min<int64_t>(g.empty_rings[static_cast<size_t>(c + n * r)], n - 1);
        // The listed cells of one row between two columns, or of one column
        // between two rows, from the sorted lists: the empty cells of a ring
        // cost nothing.
        auto listed = [](const std::vector<uint32_t>& start, const std::vector<uint32_t>& cells,
                         int64_t line, int64_t lo, int64_t hi, auto&& f) {
            const auto first = cells.begin() + start[static_cast<size_t>(line)];
            const auto last = cells.begin() + start[static_cast<size_t>(line) + 1];
            for (auto it = std::lower_bound(first, last, static_cast<uint32_t>(lo));
                 it != last && *it <= hi; ++it) {
                f(static_cast<int64_t>(*it));
            }
        };
        for (int64_t k = first_ring; k < n; ++k) {
            const int64_t row_lo = std::max<int64_t>(r - k, 0);
            const int64_t row_hi = std::min<int64_t>(r + k, n - 1);
            const int64_t col_lo = std::max<int64_t>(c - k, 0);
            const int64_t col_hi = std::min<int64_t>(c + k, n - 1);
            // The ring's top and bottom rows whole, its sides between them.
            for (int side = 0; side < (k > 0 ? 2 : 1); ++side) {
                const int64_t row = side == 0 ? r - k : r + k;
                if (row >= 0 && row <= n - 1) {
                    listed(g.row_start, g.row_cells, row, col_lo, col_hi,
                           [&](int64_t col) { visit(col, row); });
                }
            }
            const int64_t side_lo = std::max<int64_t>(row_lo, r - k + 1);
            const int64_t side_hi = std::min<int64_t>(row_hi, r + k - 1);
            for (const int64_t col : {c - k, c + k}) {
                if (col >= 0 && col <= n - 1 && side_lo <= side_hi) {
                    listed(g.column_start, g.column_cells, col, side_lo, side_hi,
                           [&](int64_t row) { visit(col, row); });
                }
            }
            double gap = kLargest;
            bool any_gap = false;
            auto consider = [&](double v) {
                any_gap = true;
                gap = std::min(gap, std::max(v, 0.0));
            };
            if (c - k > 0) {
                consider(x - g.xs[static_cast<size_t>(c - k)]);
            }
            if (c + k < n - 1) {
                consider(g.xs[static_cast<size_t>(c + k + 1)] - x);
            }
            if (r - k > 0) {
                consider(y - g.ys[static_cast<size_t>(r - k)]);
            }
            if (r + k < n - 1) {
                consider(g.ys[static_cast<size_t>(r + k + 1)] - y);
            }
            if (!any_gap) {
                break;
            }
            if (gap - (gap + d) * 1e-9 > best) {
                break;
            }
        }
    }
    return best;
}

bool bounds_contain(const MedialAxisInput& input, double x, double y) {
    const Bounds& b = input.bounds;
    if (!b.valid) {
        return false;
    }
    const double pad = 0.01 * std::max(b.max_x - b.min_x, b.max_y - b.min_y);
    const double lo_x = b.min_x - pad;
    const double hi_x = b.max_x + pad;
    const double lo_y = b.min_y - pad;
    const double hi_y = b.max_y + pad;
    if (lo_x > hi_x || lo_y > hi_y) {
        return false;
    }
    return lo_x <= x && x <= hi_x && lo_y <= y && y <= hi_y;
}

namespace {

double crossing_tolerance(double y0, double y1, double y) {
    return std::max(1e-30, 1e-10 * max_from_zero({std::fabs(y0), std::fabs(y1), std::fabs(y)}));
}

double crossing_tolerance(const InputSegment& s, double y) {
    return crossing_tolerance(s.y0, s.y1, y);
}

// Whether a segment whose ends lie at y0 and y1 meets the horizontal line
// through y, as the crossing test below asks it.
bool straddles(double y0, double y1, double y) {
    const double tau = crossing_tolerance(y0, y1, y);
    return (y0 - y > tau) != (y1 - y > tau);
}

// Whether the segment crosses the ray from (x, y) towards +x.
bool crosses(const InputSegment& s, double x, double y) {
    const double tau = crossing_tolerance(s, y);
    if ((s.y0 - y > tau) != (s.y1 - y > tau)) {
        const double cx = s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
        return cx - x > tau;
    }
    return false;
}

size_t crossings(std::span<const InputSegment> ring, double x, double y) {
    size_t count = 0;
    for (const InputSegment& s : ring) {
        if (crosses(s, x, y)) {
            ++count;
        }
    }
    return count;
}

}  // namespace

bool region_contains(const MedialAxisInput& input, double x, double y) {
    if (crossings(input.boundary, x, y) % 2 == 0) {
        return false;
    }
    for (const auto& hole : input.inner_rings) {
        if (crossings(hole, x, y) % 2 == 1) {
            return false;
        }
    }
    return true;
}

RegionIndex::RegionIndex(const MedialAxisInput& input) {
    std::vector<Entry> finite;
    double lo = kLargest;
    double hi = -kLargest;
    auto add_ring = [&](const std::vector<InputSegment>& ring, uint32_t id) {
        for (const InputSegment& s : ring) {
            const Entry e{.segment = &s, .y0 = s.y0, .y1 = s.y1, .ring = id};
            if (std::isfinite(s.x0) && std::isfinite(s.y0) && std::isfinite(s.x1) &&
                std::isfinite(s.y1)) {
                finite.push_back(e);
                lo = std::min({lo, s.y0, s.y1});
                hi = std::max({hi, s.y0, s.y1});
            } else {
                always_.push_back(e);
            }
        }
    };
    add_ring(input.boundary, 0);
    for (size_t i = 0; i < input.inner_rings.size(); ++i) {
        add_ring(input.inner_rings[i], static_cast<uint32_t>(i + 1));
    }
    if (!finite.empty() && hi > lo) {
        // Bands about as many as four times the root of the segment count:
        // a query reads the entries of its band that end inside it one by
        // one (the others by a search), and those shrink with the band,
        // while the entries of segments that span many bands grow.
        bands_ = static_cast<uint32_t>(std::clamp<uint64_t>(isqrt(finite.size()) * 4, 1, 4096));
        y_lo_ = lo;
        band_height_ = (hi - lo) / bands_;
    }
    // A segment can only cross the line of a y in [min y - tau, max y), with
    // tau at most 1.1e-10 of its largest |y| (or 1e-30).
    auto span_of = [&](const InputSegment& s, uint32_t& b0, uint32_t& b1) {
        const double m = std::max(std::fabs(s.y0), std::fabs(s.y1));
        const double tau = 1.1e-10 * m + 1e-30;
        b0 = band_of(std::min(s.y0, s.y1) - tau);
        b1 = band_of(std::max(s.y0, s.y1));
    };
    std::vector<uint32_t> counts(bands_ + 1, 0);
    for (const Entry& e : finite) {
        uint32_t b0 = 0, b1 = 0;
        span_of(*e.segment, b0, b1);
        for (uint32_t b = b0; b <= b1; ++b) {
            ++counts[b];
        }
    }
    band_start_.assign(bands_ + 1, 0);
    for (uint32_t b = 0; b < bands_; ++b) {
        band_start_[b + 1] = band_start_[b] + counts[b];
    }
    entries_.resize(band_start_.back());
    std::vector<uint32_t> fill(band_start_.begin(), band_start_.end() - 1);
    for (Entry e : finite) {
        e.reach = crossing_reach(*e.segment);
        e.left = crossing_left(*e.segment);
        uint32_t b0 = 0, b1 = 0;
        span_of(*e.segment, b0, b1);
        for (uint32_t b = b0; b <= b1; ++b) {
            entries_[fill[b]++] = e;
        }
    }
    // Each ring's run in a band (the rings were added in order, so a band
    // holds one run per ring): the entries surely crossed left of a bound,
    // by that bound, then the others, farthest reach first, so that a
    // query counts the first part by a search and stops each part at the
    // first entry that cannot reach it.
    run_start_.assign(1, 0);
    for (uint32_t b = 0; b < bands_; ++b) {
        for (uint32_t k = band_start_[b]; k < band_start_[b + 1];) {
            uint32_t end = k;
            while (end < band_start_[b + 1] && entries_[end].ring == entries_[k].ring) {
                entries_[end].sure = crossing_sure(*entries_[end].segment, b);
                ++end;
            }
            const auto first = entries_.begin() + k;
            const auto last = entries_.begin() + end;
            const auto split = std::partition(first, last, [](const Entry& e) {
                return e.sure > -std::numeric_limits<double>::infinity();
            });
            std::sort(first, split, [](const Entry& p, const Entry& q) { return p.sure > q.sure; });
            std::sort(split, last,
                      [](const Entry& p, const Entry& q) { return p.reach > q.reach; });
            Run run{entries_[k].ring, k, static_cast<uint32_t>(split - entries_.begin()), end, 0.0};
            for (auto it = first; it != split; ++it) {
                run.sure_width = std::max(run.sure_width, it->reach - it->sure);
            }
            runs_.push_back(run);
            k = end;
        }
        run_start_.push_back(static_cast<uint32_t>(runs_.size()));
    }
}

double RegionIndex::crossing_sure(const InputSegment& s, uint32_t band) const {
    constexpr double kNever = -std::numeric_limits<double>::infinity();
    // The first and last bands take every y beyond them.
    if (band == 0 || band + 1 >= bands_) {
        return kNever;
    }
    // The y a query of this band can have, grown well beyond the rounding
    // of the band's number, and the largest tolerance of a crossing there.
    const double h = band_height_;
    const double delta = 1e-12 * (std::fabs(y_lo_) + std::fabs(y_lo_ + bands_ * h) + bands_ * h);
    const double y_min = y_lo_ + band * h - delta;
    const double y_max = y_lo_ + (band + 1) * h + delta;
    const double tau = 1.000001e-10 * max_from_zero({std::fabs(s.y0), std::fabs(s.y1),
                                                     std::fabs(y_min), std::fabs(y_max)}) +
                       1e-30;
    // The segment spans the band with one end at or below it and the other
    // above it by more than the tolerance: every y of the band is crossed,
    // within the segment's x extent.
    if (!(std::min(s.y0, s.y1) <= y_min && std::max(s.y0, s.y1) - y_max > 2 * tau)) {
        return kNever;
    }
    const double slack = (std::fabs(s.x0) + std::fabs(s.x1) + std::fabs(s.x1 - s.x0)) * 1e-14;
    const double low = std::min(s.x0, s.x1) - slack;
    const double sure = low - 2 * tau - 1e-14 * (std::fabs(low) + tau);
    return std::isfinite(sure) ? sure : kNever;
}

double RegionIndex::crossing_reach(const InputSegment& s) {
    // Two ends level to the bit never cross a horizontal line.
    if (s.y0 == s.y1) {
        return -std::numeric_limits<double>::infinity();
    }
    // A crossing needs the line between the ends' y grown by the
    // tolerance, which is at most a relative 1.0000000002e-10 of the
    // larger |y| of the ends there (or 1e-30): the crossing's parameter
    // lies within that over the height of the segment beyond [0, 1]. The
    // bound is grown well beyond the rounding of the computed crossing.
    const double tau = 1.000001e-10 * std::max(std::fabs(s.y0), std::fabs(s.y1)) + 1e-30;
    const double dx = std::fabs(s.x1 - s.x0);
    const double r = tau / std::fabs(s.y1 - s.y0) * 1.0001;
    const double far = dx * r;
    if (!(far < kLargest)) {
        return std::numeric_limits<double>::infinity();
    }
    const double slack = (std::fabs(s.x0) + std::fabs(s.x1) + dx + far) * 1e-14;
    return std::max(s.x0, s.x1) + far + slack;
}

double RegionIndex::crossing_left(const InputSegment& s) {
    // Where the line of a point meets the segment, its crossing lies no
    // farther left than the reach lies right (the same bound, mirrored),
    // and beyond the tolerance from the point there.
    constexpr double kNever = -std::numeric_limits<double>::infinity();
    if (s.y0 == s.y1) {
        return kNever;
    }
    const double tau = 1.000001e-10 * std::max(std::fabs(s.y0), std::fabs(s.y1)) + 1e-30;
    const double dx = std::fabs(s.x1 - s.x0);
    const double r = tau / std::fabs(s.y1 - s.y0) * 1.0001;
    const double far = dx * r;
    if (!(far < kLargest)) {
        return kNever;
    }
    const double slack = (std::fabs(s.x0) + std::fabs(s.x1) + dx + far) * 1e-14;
    const double low = std::min(s.x0, s.x1) - far - slack;
    const double left = low - 2 * tau - 1e-14 * (std::fabs(low) + tau);
    return std::isfinite(left) ? left : kNever;
}

uint32_t RegionIndex::band_of(double y) const {
    if (bands_ == 1) {
        return 0;
    }
    const double f = std::floor((y - y_lo_) / band_height_);
    if (!(f > 0)) {
        return 0;
    }
    if (f >= static_cast<double>(bands_ - 1)) {
        return bands_ - 1;
    }
    return static_cast<uint32_t>(f);
}

bool RegionIndex::contains(double x, double y) const {
    const uint32_t b = band_of(y);
    if (always_.empty()) {
        // A band lists its segments ring by ring, the outer ring first: the
        // parity of a ring is known when the next one begins.
        size_t outer = 0;
        for (uint32_t r = run_start_[b]; r < run_start_[b + 1]; ++r) {
            const Run& run = runs_[r];
            const auto first = entries_.begin() + run.begin;
            const auto sure_end = entries_.begin() + run.sure_end;
            const auto unsure =
                std::partition_point(first, sure_end, [&](const Entry& e) { return e.sure > x; });
            size_t count = static_cast<size_t>(unsure - first);
            // The others of the first part reach at most sure_width beyond
            // their bound; those of the second part stop at the first that
            // cannot reach the point.
            for (auto it = unsure; it != sure_end && it->sure >= x - run.sure_width; ++it) {
                if (it->reach >= x && crosses(*it->segment, x, y)) {
                    ++count;
                }
            }
            for (uint32_t k = run.sure_end; k < run.end && entries_[k].reach >= x; ++k) {
                // Left of its bound a segment is crossed wherever it meets
                // the point's line: no crossing to compute.
                const Entry& e = entries_[k];
                if (x < e.left ? straddles(e.y0, e.y1, y) : crosses(*e.segment, x, y)) {
                    ++count;
                }
            }
            if (run.ring == 0) {
                outer = count;
            } else if (count % 2 == 1) {
                return false;
            }
        }
        return outer % 2 == 1;
    }
    // Parity per ring: the rings whose segments cross the ray, with repeats.
    std::vector<uint32_t> hits;
    for (uint32_t k = band_start_[b]; k < band_start_[b + 1]; ++k) {
        if (crosses(*entries_[k].segment, x, y)) {
            hits.push_back(entries_[k].ring);
        }
    }
    for (const Entry& e : always_) {
        if (crosses(*e.segment, x, y)) {
            hits.push_back(e.ring);
        }
    }
    std::sort(hits.begin(), hits.end());
    size_t outer = 0;
    for (size_t i = 0; i < hits.size();) {
        size_t j = i;
        while (j < hits.size() && hits[j] == hits[i]) {
            ++j;
        }
        if (hits[i] == 0) {
            outer = j - i;
        } else if ((j - i) % 2 == 1) {
            return false;
        }
        i = j;
    }
    return outer % 2 == 1;
}

// The cells on the two sides of half-edge h; none for an edge without a
// twin.
std::optional<std::pair<const VoronoiCell*, const VoronoiCell*>> edge_cells(const VoronoiDiagram& d,
                                                                            uint32_t h) {
    const uint32_t t = d.edges[h].twin;
    if (t == kNone) {
        return std::nullopt;
    }
    return std::pair{&d.cells[d.edges[h].cell], &d.cells[d.edges[t].cell]};
}

std::optional<FocusAndDirectrix> focus_and_directrix(const EdgeEmissionContext& ctx, uint32_t h) {
    const auto cells = edge_cells(*ctx.diagram, h);
    if (!cells) {
        return std::nullopt;
    }
    const VoronoiCell& c1 = *cells->first;
    const VoronoiCell& c2 = *cells->second;
    auto is_point = [](const VoronoiCell& c) {
        return c.source_category == static_cast<uint32_t>(SiteCategory::SegmentStart) ||
               c.source_category == static_cast<uint32_t>(SiteCategory::SegmentEnd);
    };
    auto is_segment = [](const VoronoiCell& c) {
        return c.source_category == static_cast<uint32_t>(SiteCategory::InitialSegment) ||
               c.source_category == static_cast<uint32_t>(SiteCategory::ReverseSegment);
    };
    const VoronoiCell* point = nullptr;
    const VoronoiCell* segment = nullptr;
    if (is_point(c1) && is_segment(c2)) {
        point = &c1;
        segment = &c2;
    } else if (is_segment(c1) && is_point(c2)) {
        point = &c2;
        segment = &c1;
    } else {
        return std::nullopt;
    }
    if (point->source_index >= ctx.segments.size() ||
        segment->source_index >= ctx.segments.size()) {
        return std::nullopt;
    }
    const InputSegment& ps = ctx.segments[point->source_index];
    const bool end = point->source_category == static_cast<uint32_t>(SiteCategory::SegmentEnd);
    return FocusAndDirectrix{end ? Vec2{ps.x1, ps.y1} : Vec2{ps.x0, ps.y0},
                             ctx.segments[segment->source_index]};
}

namespace {

// The parabola with focus P and directrix the line of S, in coordinates
// X = (q - S0).w along the line and Y = cross(w, q - S0) across it.
struct Parabola {
    Vec2 s0;
    Vec2 w;
    double a = 0;   // |w|^2
    double c = 0;   // cross(w, P - S0)
    double xp = 0;  // (P - S0).w

    Parabola(const FocusAndDirectrix& fd) {
        s0 = {fd.directrix.x0, fd.directrix.y0};
        w = {fd.directrix.x1 - fd.directrix.x0, fd.directrix.y1 - fd.directrix.y0};
        a = w.x * w.x + w.y * w.y;
        c = w.x * (fd.focus.y - s0.y) - w.y * (fd.focus.x - s0.x);
        xp = (fd.focus.x - s0.x) * w.x + (fd.focus.y - s0.y) * w.y;
    }
    // A directrix of no length, or a focus on its line (within 1e-12 of its
    // length): relative, so that the test is the same at every scale.
    bool degenerate() const { return !(a > 0) || std::fabs(c) <= 1e-12 * a; }
    double along(Vec2 q) const { return (q.x - s0.x) * w.x + (q.y - s0.y) * w.y; }
    double y_of(double x) const { return ((x - xp) * (x - xp) + c * c) / (2 * c); }
    Vec2 point(double x, double y) const {
        return {s0.x + (w.x * x + (-w.y) * y) / a, s0.y + (w.y * x + w.x * y) / a};
    }
};

Vec2 middle_point(const Parabola& p, Vec2 a, Vec2 b) {
    if (p.degenerate()) {
        return {(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
    const double f = (p.along(a) + p.along(b)) / 2;
    const double e = (p.c * p.c + (f - p.xp) * (f - p.xp)) / (2 * p.c);
    return p.point(f, e);
}

std::vector<Vec2> sample_curve(const Parabola& p, Vec2 a, Vec2 b, double step) {
    if (p.degenerate()) {
        return {a, b};
    }
    std::vector<Vec2> samples{a};
    double x0 = p.along(a);
    double y0 = p.y_of(x0);
    std::vector<double> stack{p.along(b)};
    // A guard against splits that never settle on degenerate numbers.
    size_t budget = 1'000'000;
    while (!stack.empty() && budget-- > 0) {
        const double x1 = stack.back();
        const double y1 = p.y_of(x1);
        const double ux = x0 - p.xp, uy = y0 - p.c, vx = x1 - p.xp, vy = y1 - p.c;
        const double lu = std::sqrt(ux * ux + uy * uy);
        const double lv = std::sqrt(vx * vx + vy * vy);
        double theta = 0.0;
        if (lu * lv > 0) {
            theta = std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0));
        }
        if (!(theta > step)) {
            stack.pop_back();
            samples.push_back(p.point(x1, y1));
            x0 = x1;
            y0 = y1;
        } else {
            stack.push_back(p.xp + p.c * (y1 - y0) / (x1 - x0));
        }
    }
    samples.back() = b;
    return samples;
}

}  // namespace

namespace {

bool is_point_cell(const VoronoiCell& c) {
    return c.source_category == static_cast<uint32_t>(SiteCategory::SegmentStart) ||
           c.source_category == static_cast<uint32_t>(SiteCategory::SegmentEnd);
}

// The distance from p to the site of a cell: its point, or its segment.
double site_distance(const InputSegment& s, const VoronoiCell& c, Vec2 p) {
    if (!is_point_cell(c)) {
        return segment_distance(s, p.x, p.y);
    }
    const bool end = c.source_category == static_cast<uint32_t>(SiteCategory::SegmentEnd);
    return std::hypot(p.x - (end ? s.x1 : s.x0), p.y - (end ? s.y1 : s.y0));
}

// The excess of the radius interpolated between two samples over the
// measured one (as a fraction of their mean) that the refinement of a
// straight edge removes, and below which its pruning drops a sample.
constexpr double kRadiusExcess = 0.001;

// Whether straight edge h comes out as one piece: when the radius
// interpolated between its ends exceeds the true radius by less than the
// refinement's share of it everywhere, the refinement adds no sample and
// the pruning drops every split (the excess over any part of the edge is no
// more than over the whole), so neither the split search nor the
// refinement need run. Along an edge with a segment site on one side the
// true radius is the distance to that segment's line: linear, no excess.
// Between two point sites it is the distance r(t) to one of them, convex
// with a curvature of at most 1 / r: the excess is at most
// length^2 / (8 r_min), r_min the least distance from the edge to the point.
// A short edge far from its sites (the many small edges where the spokes of
// a round outline meet) is one piece.
bool one_piece(const EdgeEmissionContext& ctx, uint32_t h, Vec2 a, Vec2 b) {
    if (h == kNone || ctx.diagram == nullptr || h >= ctx.diagram->edges.size()) {
        return false;
    }
    const VoronoiDiagram& d = *ctx.diagram;
    const HalfEdge& e = d.edges[h];
    if (!e.is_linear() || e.twin == kNone) {
        return false;
    }
    const VoronoiCell& c = d.cells[e.cell];
    if (!is_point_cell(c) || !is_point_cell(d.cells[d.edges[e.twin].cell])) {
        return true;
    }
    if (c.source_index >= ctx.segments.size()) {
        return false;
    }
    const InputSegment& s = ctx.segments[c.source_index];
    const bool end = c.source_category == static_cast<uint32_t>(SiteCategory::SegmentEnd);
    const Vec2 p = end ? Vec2{s.x1, s.y1} : Vec2{s.x0, s.y0};
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const double nearest = segment_distance({a.x, a.y, b.x, b.y}, p.x, p.y);
    // A tenth below the refinement's share, for the rounding of both sides.
    return length * length / (8 * nearest) <= 0.9 * kRadiusExcess * nearest;
}

// The segments and cells of the two sites on the sides of half-edge h, when
// radii come from them and both are known.
struct EdgeSites {
    const InputSegment* s1;
    const VoronoiCell* c1;
    const InputSegment* s2;
    const VoronoiCell* c2;

    // The lesser of the sites' larger distances to a and to b (NaN when
    // one of those is not a number).
    double farther_bound(Vec2 a, Vec2 b) const {
        const double a1 = site_distance(*s1, *c1, a);
        const double b1 = site_distance(*s1, *c1, b);
        const double a2 = site_distance(*s2, *c2, a);
        const double b2 = site_distance(*s2, *c2, b);
        if (std::isnan(a1) || std::isnan(b1) || std::isnan(a2) || std::isnan(b2)) {
            return std::nan("");
        }
        return std::min(std::max(a1, b1), std::max(a2, b2));
    }
};

std::optional<EdgeSites> edge_sites(const EdgeEmissionContext& ctx, uint32_t h) {
    if (!ctx.radii_from_sites || h == kNone || ctx.diagram == nullptr ||
        h >= ctx.diagram->edges.size()) {
        return std::nullopt;
    }
    const auto cells = edge_cells(*ctx.diagram, h);
    if (!cells) {
        return std::nullopt;
    }
    const VoronoiCell& c1 = *cells->first;
    const VoronoiCell& c2 = *cells->second;
    if (c1.source_index >= ctx.segments.size() || c2.source_index >= ctx.segments.size()) {
        return std::nullopt;
    }
    return EdgeSites{&ctx.segments[c1.source_index], &c1, &ctx.segments[c2.source_index], &c2};
}

// The arcs that may be the nearest boundary somewhere on a straight edge,
// so that its points are measured against them alone instead of searching
// the arc grid for each.
using ArcShortlist = decimal::SmallVector<uint32_t, 16>;

// A shortlist worth its making: the grid cells it reads, and the arcs it
// may hold (beyond them every point searches the grid as it would anyway).
constexpr uint64_t kShortlistCells = 64;
constexpr size_t kShortlistArcs = 16;

// The arcs of the arc grid that may be nearer than the sites of half-edge h
// at a point of the straight edge from a to b; none when the edge cannot
// tell. A site is a point or a segment, and the distance to either is
// convex along a line: no point of the edge lies farther from a site than
// the farther of the edge's ends, so no radius on the edge exceeds U, the
// lesser of the two sites' largest distances at the ends. An arc farther
// than U from the whole edge (with room for rounding and for the 1e-9 of a
// radian that a measure reads beyond an arc's ends) is never the nearest,
// and the grid's search would drop it too.
std::optional<ArcShortlist> arc_shortlist(const EdgeEmissionContext& ctx, uint32_t h, Vec2 a,
                                          Vec2 b) {
    if (ctx.arc_grid == nullptr || !ctx.arc_grid->has_grid || !ctx.arc_grid->segments.empty()) {
        return std::nullopt;
    }
    const auto sites = edge_sites(ctx, h);
    if (!sites) {
        return std::nullopt;
    }
    const SegmentGrid& g = *ctx.arc_grid;
    const double bound = sites->farther_bound(a, b);
    const double scale = max_from_zero({g.max_abs_coordinate, std::fabs(a.x), std::fabs(a.y),
                                        std::fabs(b.x), std::fabs(b.y), bound});
    const double reach = bound + 1e-6 * scale + 4e-9 * g.max_arc_radius;
    if (!std::isfinite(reach) || !std::isfinite(a.x) || !std::isfinite(a.y) ||
        !std::isfinite(b.x) || !std::isfinite(b.y)) {
        return std::nullopt;
    }
    const double x_lo = std::min(a.x, b.x) - reach;
    const double x_hi = std::max(a.x, b.x) + reach;
    const double y_lo = std::min(a.y, b.y) - reach;
    const double y_hi = std::max(a.y, b.y) + reach;
    if (!std::isfinite(x_lo) || !std::isfinite(x_hi) || !std::isfinite(y_lo) ||
        !std::isfinite(y_hi)) {
        return std::nullopt;
    }
    const uint32_t c0 = g.column_of(x_lo);
    const uint32_t c1 = g.column_of(x_hi);
    const uint32_t r0 = g.row_of(y_lo);
    const uint32_t r1 = g.row_of(y_hi);
    if (static_cast<uint64_t>(c1 - c0 + 1) * (r1 - r0 + 1) > kShortlistCells) {
        return std::nullopt;
    }
    ArcShortlist arcs;
    for (uint32_t row = r0; row <= r1; ++row) {
        const auto first = g.row_cells.begin() + g.row_start[row];
        const auto last = g.row_cells.begin() + g.row_start[row + 1];
        for (auto it = std::lower_bound(first, last, c0); it != last && *it <= c1; ++it) {
            const size_t cell = *it + static_cast<size_t>(g.n) * row;
            for (uint32_t k = g.cell_start[cell]; k < g.cell_start[cell + 1]; ++k) {
                const uint32_t arc = g.cell_items[k];
                const lib_polygon::BoundingBox& box = g.arc_ends[arc].box;
                // (Not a box that a NaN spoils: that arc is measured.)
                if (box.min_x > x_hi || box.max_x < x_lo || box.min_y > y_hi || box.max_y < y_lo) {
                    continue;
                }
                const auto seen = arcs.span();
                if (std::find(seen.begin(), seen.end(), arc) == seen.end()) {
                    if (arcs.size() == kShortlistArcs) {
                        return std::nullopt;
                    }
                    arcs.push_back(arc);
                }
            }
        }
    }
    return arcs;
}

// edge_radius, with the arcs measured from a shortlist of the edge's when
// one is given.
double edge_radius_near(const EdgeEmissionContext& ctx, uint32_t h, Vec2 p,
                        const ArcShortlist* shortlist) {
    // The nearest arc, when nearer than the chords (on the concave side of
    // an arc, or where a chord ends short of its arc).
    auto with_arcs = [&](double site) {
        if (ctx.arc_grid == nullptr) {
            return site;
        }
        if (shortlist == nullptr) {
            return distance_to_boundary(*ctx.arc_grid, p.x, p.y, site);
        }
        double best = site;
        for (const uint32_t k : shortlist->span()) {
            measure_arc(*ctx.arc_grid, k, p.x, p.y, best);
        }
        return best;
    };
    if (const auto sites = edge_sites(ctx, h)) {
        const double d1 = site_distance(*sites->s1, *sites->c1, p);
        const double d2 = site_distance(*sites->s2, *sites->c2, p);
        if (std::fabs(d1 - d2) <= ctx.site_agreement) {
            return with_arcs(std::min(d1, d2));
        }
    }
    return distance_to_boundary(*ctx.grid, p.x, p.y);
}

}  // namespace

double edge_radius(const EdgeEmissionContext& ctx, uint32_t h, Vec2 p) {
    return edge_radius_near(ctx, h, p, nullptr);
}

std::vector<MedialEdge> emit_straight(const EdgeEmissionContext& ctx, uint32_t h, Vec2 a, double ra,
                                      Vec2 b, double rb) {
    if (!ctx.split_at_vertices || one_piece(ctx, h, a, b)) {
        return {MedialEdge{MedialEdgeKind::Straight, a, ra, b, rb, {}}};
    }
    const Vec2 f{b.x - a.x, b.y - a.y};
    const double delta = rb - ra;
    const double g = (f.x * f.x + f.y * f.y) - delta * delta;
    const double g_scale = (f.x * f.x + f.y * f.y) + delta * delta;
    std::vector<double> kept;
    auto keep = [&](double t) {
        if (t > 1e-6 && t < 0.999999) {
            kept.push_back(t);
        }
    };
    // A vertex can be equidistant with a point of the edge only if it lies
    // within the larger end radius of the edge; the others give no t in
    // range. Looking only at the vertices in the edge's box widened by that
    // reach (plus a generous margin for rounding) keeps the same values.
    std::span<const Vec2> candidates = ctx.vertex_points;
    const double reach = std::max(std::fabs(ra), std::fabs(rb));
    const double margin =
        1e-6 * (1.0 + reach + std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y));
    const double x_lo = std::min(a.x, b.x) - reach - margin;
    const double x_hi = std::max(a.x, b.x) + reach + margin;
    const double y_lo = std::min(a.y, b.y) - reach - margin;
    const double y_hi = std::max(a.y, b.y) + reach + margin;
    const bool windowed =
        std::isfinite(x_lo) && std::isfinite(x_hi) && std::isfinite(y_lo) && std::isfinite(y_hi);
    if (windowed) {
        const auto first = std::lower_bound(candidates.begin(), candidates.end(), x_lo,
                                            [](Vec2 p, double x) { return p.x < x; });
        const auto last = std::upper_bound(first, candidates.end(), x_hi,
                                           [](double x, Vec2 p) { return x < p.x; });
        candidates = std::span<const Vec2>(first, last);
    }
    for (const Vec2 q : candidates) {
        if (windowed && (q.y < y_lo || q.y > y_hi)) {
            continue;
        }
        const double aqx = a.x - q.x;
        const double aqy = a.y - q.y;
        const double m = 2 * ((f.x * aqx + f.y * aqy) - ra * delta);
        const double k = (aqx * aqx + aqy * aqy) - ra * ra;
        // Degeneracies judged against the size of their own terms, so that
        // a region and its scaled copy split alike.
        if (std::fabs(g) <= 1e-12 * g_scale) {
            const double m_scale =
                2 * (std::sqrt(f.x * f.x + f.y * f.y) * std::sqrt(aqx * aqx + aqy * aqy) +
                     std::fabs(ra * delta));
            if (std::fabs(m) > 1e-12 * m_scale) {
                keep(-k / m);
            }
            continue;
        }
        const double s = std::max(std::fabs(4 * g * k), m * m);
        const double disc = m * m - 4 * g * k;
        if (s > 0 && disc > 1e-10 * s) {
            const double rho = std::sqrt(disc);
            keep((-m - rho) / (2 * g));
            keep((rho - m) / (2 * g));
        }
    }
    std::sort(kept.begin(), kept.end());

    // `settled`: the interval from this sample to the next was measured at
    // its middle and needs no sample there, so a later pass leaves it be.
    struct Sample {
        double t;
        Vec2 p;
        double r;
        bool settled = false;
    };
    auto at = [&](double t) { return Vec2{a.x + t * f.x, a.y + t * f.y}; };
    // Every radius measured inside the edge, by its t: the pruning asks
    // again for middles the refinement measured (a sample's own t, or the
    // middle of an interval that needed none), and a measure is a search of
    // the grid.
    std::vector<std::pair<double, double>> measured;
    const std::optional<ArcShortlist> shortlist = arc_shortlist(ctx, h, a, b);
    const ArcShortlist* near_arcs = shortlist ? &*shortlist : nullptr;
    auto radius_at = [&](double t) {
        const double r = edge_radius_near(ctx, h, at(t), near_arcs);
        measured.emplace_back(t, r);
        return r;
    };
    std::vector<Sample> samples{{0.0, a, ra}};
    for (double t : kept) {
        if (t - samples.back().t >= 1e-6) {
            samples.push_back({t, at(t), radius_at(t)});
        }
    }
    samples.push_back({1.0, b, rb});

    for (int pass = 0; pass < 8; ++pass) {
        std::vector<Sample> refined;
        refined.reserve(samples.size() * 2);
        bool inserted = false;
        for (size_t k = 0; k + 1 < samples.size(); ++k) {
            refined.push_back(samples[k]);
            if (samples[k].settled) {
                continue;
            }
            const double tm = (samples[k].t + samples[k + 1].t) / 2;
            const double r = radius_at(tm);
            const double mean = (samples[k].r + samples[k + 1].r) / 2;
            if (mean - r > kRadiusExcess * mean) {
                refined.push_back({tm, at(tm), r});
                inserted = true;
            } else {
                refined.back().settled = true;
            }
        }
        refined.push_back(samples.back());
        samples.swap(refined);
        if (!inserted) {
            break;
        }
    }

    if (samples.size() >= 3) {
        std::sort(measured.begin(), measured.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        auto known_radius = [&](double t) {
            const auto it = std::lower_bound(measured.begin(), measured.end(), t,
                                             [](const auto& m, double v) { return m.first < v; });
            return it != measured.end() && it->first == t
                       ? it->second
                       : edge_radius_near(ctx, h, at(t), near_arcs);
        };
        for (size_t k = samples.size() - 1; k >= 2; --k) {
            if (k >= samples.size()) {
                continue;
            }
            const double tm = (samples[k - 2].t + samples[k].t) / 2;
            const double r = known_radius(tm);
            const double mean = (samples[k - 2].r + samples[k].r) / 2;
            if (mean - r <= kRadiusExcess * mean) {
                samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(k - 1));
            }
        }
    }

    std::vector<MedialEdge> pieces;
    pieces.reserve(samples.size() - 1);
    for (size_t k = 0; k + 1 < samples.size(); ++k) {
        pieces.push_back({MedialEdgeKind::Straight,
                          samples[k].p,
                          samples[k].r,
                          samples[k + 1].p,
                          samples[k + 1].r,
                          {}});
    }
    return pieces;
}

std::vector<MedialEdge> emit_medial_edge(const EdgeEmissionContext& ctx, uint32_t h) {
    const VoronoiDiagram& d = *ctx.diagram;
    const HalfEdge& edge = d.edges[h];
    if (edge.vertex0 == kNone || edge.twin == kNone || d.edges[edge.twin].vertex0 == kNone) {
        return {};
    }
    const Vec2 a{d.vertices[edge.vertex0].x, d.vertices[edge.vertex0].y};
    const Vec2 b{d.vertices[d.edges[edge.twin].vertex0].x,
                 d.vertices[d.edges[edge.twin].vertex0].y};
    auto radius = [&](Vec2 p) { return edge_radius(ctx, h, p); };
    const uint32_t va = edge.vertex0;
    const uint32_t vb = d.edges[edge.twin].vertex0;
    const bool known = va < ctx.vertex_radius.size() && vb < ctx.vertex_radius.size();
    const double ra = known ? ctx.vertex_radius[va] : radius(a);
    const double rb = known ? ctx.vertex_radius[vb] : radius(b);
    auto straight = [&] { return emit_straight(ctx, h, a, ra, b, rb); };
    if (edge.is_linear()) {
        return straight();
    }
    if (ctx.curved_as_arcs) {
        const auto fd = focus_and_directrix(ctx, h);
        if (!fd) {
            return straight();
        }
        const Parabola p(*fd);
        const Vec2 v = middle_point(p, a, b);
        const double delta = 2 * (a.x * (v.y - b.y) + v.x * (b.y - a.y) + b.x * (a.y - v.y));
        const double m = max_from_zero({std::fabs(a.x), std::fabs(a.y), std::fabs(v.x),
                                        std::fabs(v.y), std::fabs(b.x), std::fabs(b.y)});
        if (m * m * 1e-10 > std::fabs(delta)) {
            return emit_straight(ctx, h, a, ra, b, rb);
        }
        const double a2 = a.x * a.x + a.y * a.y;
        const double v2 = v.x * v.x + v.y * v.y;
        const double b2 = b.x * b.x + b.y * b.y;
        const Vec2 centre{(a2 * (v.y - b.y) + v2 * (b.y - a.y) + b2 * (a.y - v.y)) / delta,
                          (a2 * (b.x - v.x) + v2 * (a.x - b.x) + b2 * (v.x - a.x)) / delta};
        return {MedialEdge{MedialEdgeKind::Arc, a, ra, b, rb, centre}};
    }
    if (!(ctx.angle_step > 0)) {
        return straight();
    }
    const auto fd = focus_and_directrix(ctx, h);
    if (!fd) {
        return straight();
    }
    const std::vector<Vec2> samples = sample_curve(Parabola(*fd), a, b, ctx.angle_step);
    std::vector<MedialEdge> pieces;
    if (samples.size() < 2) {
        return pieces;
    }
    std::vector<double> radii(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        radii[i] = radius(samples[i]);
    }
    // The ends are the diagram's vertices (the samples keep them exactly).
    radii.front() = ra;
    radii.back() = rb;
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        pieces.push_back(
            {MedialEdgeKind::Straight, samples[i], radii[i], samples[i + 1], radii[i + 1], {}});
    }
    return pieces;
}

}  // namespace lib_medial_axis
