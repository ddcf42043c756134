// The straight-walled region volume: per-row crossings and windings computed
// once, so that a voxel test is a binary search and a leaf row is usually
// answered as one span.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <optional>

#include "lib_base/saturate.hpp"
#include "lib_voxel/outline_volume.hpp"

namespace lib_voxel {

using lib_polygon::FillRule;

namespace {

// The rows a y range covers: min ≤ y < max.
std::pair<int64_t, int64_t> covered_rows(double lo, double hi) {
    // Both ends are rounded up, so a y range from 2.0 to 5.0 covers rows 2, 3 and 4, and row 5
    // belongs to the edge that starts there. A vertex on a whole row between two rising edges is
    // therefore counted once, and a horizontal edge covers no row at all.
    return {lib_base::to_i64(std::ceil(lo)), lib_base::to_i64(std::ceil(hi)) - 1};
}

// Must only be asked for a row that covered_rows gives for the segment: such a segment has y0 ≠
// y1, so the division is sound. From (0, 0) to (10, 4), row 1 is crossed at x = 2.5.
double segment_crossing(const OutlineSegment& s, double y) {
    return s.x0 + (y - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0);
}

// Side +1 takes the right half of the circle and −1 the left. The fmax keeps a slightly negative
// rounding result at the top or bottom of the circle from giving NaN, which would break the sort
// in finish_row.
double piece_crossing(const OutlineArcPiece& p, double y) {
    return p.cx + p.side * std::sqrt(std::fmax(p.radius * p.radius - (y - p.cy) * (y - p.cy), 0.0));
}

// Sorts the crossings by x, equal x keeping their order, and turns their
// directions into the windings of the gaps: w(k) = sum of directions k..m−1.
void finish_row(std::vector<double>& xs, std::vector<int32_t>& dirs,
                std::vector<int32_t>& windings) {
    // The sort works on positions rather than on the x values, so that each direction can follow
    // its crossing to its new place.
    std::vector<size_t> order(xs.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return xs[a] < xs[b]; });
    std::vector<double> sorted(xs.size());
    std::vector<int32_t> sorted_dirs(xs.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted[i] = xs[order[i]];
        sorted_dirs[i] = dirs[order[i]];
    }
    // There is one gap more than there are crossings. The last entry stays 0, as nothing lies to
    // the right of the last crossing, and an empty row gets the single winding 0.
    windings.assign(xs.size() + 1, 0);
    // Summed from the right: crossings at 2 and 8 with directions −1 and +1 give the windings 0,
    // 1, 0, so only the gap between them is wound.
    for (size_t k = xs.size(); k-- > 0;) {
        windings[k] = windings[k + 1] + sorted_dirs[k];
    }
    xs = std::move(sorted);
    dirs = std::move(sorted_dirs);
}

// How far from an edge, in voxels, a point still counts as near it: far
// above on_boundary's distance and the rounding of the ranges below.
double near_gap(double magnitude) {
    return 1e-6 + 1e-9 * magnitude;
}

// For rows first_row … first_row + rows − 1: the x ranges holding every point
// of the row that lies within near_gap of a segment, or of an arc's whole
// circle (on_boundary's distance to an arc is never below that to its
// circle), merged and sorted.
std::vector<std::vector<std::pair<double, double>>> near_edge_ranges(const OutlineEdges& edges,
                                                                     int32_t first_row,
                                                                     int64_t rows) {
    std::vector<std::vector<std::pair<double, double>>> near(static_cast<size_t>(rows));
    // Calls f(table row, y) for every row of the table within [lo, hi].
    const auto for_rows = [&](double lo, double hi, auto&& f) {
        // Written as a negation so that a NaN limit is turned away as well as an inverted range.
        if (!(lo <= hi)) {
            return;
        }
        const int64_t r0 = std::max<int64_t>(lib_base::to_i64(std::ceil(lo)) - first_row, 0);
        const int64_t r1 =
            std::min<int64_t>(lib_base::to_i64(std::floor(hi)) - first_row, rows - 1);
        for (int64_t r = r0; r <= r1; ++r) {
            f(static_cast<size_t>(r), static_cast<double>(r + first_row));
        }
    };
    for (const OutlineSegment& s : edges.segments) {
        const double g =
            near_gap(std::fabs(s.x0) + std::fabs(s.y0) + std::fabs(s.x1) + std::fabs(s.y1));
        const double dy = s.y1 - s.y0;
        const double x_lo = std::fmin(s.x0, s.x1);
        const double x_hi = std::fmax(s.x0, s.x1);
        for_rows(std::fmin(s.y0, s.y1) - g, std::fmax(s.y0, s.y1) + g, [&](size_t r, double y) {
            // The part of the segment within g of the row's height.
            double ta = (y - g - s.y0) / dy;
            double tb = (y + g - s.y0) / dy;
            // A horizontal segment has dy = 0, which gives an infinity or NaN here; its whole x
            // extent is then near the row.
            if (!std::isfinite(ta) || !std::isfinite(tb)) {
                near[r].emplace_back(x_lo - g, x_hi + g);
                return;
            }
            // A row up to g beyond an end of the segment collapses to that end point. With a
            // falling segment ta is the larger of the two, which is why the x limits below are
            // taken with fmin and fmax.
            ta = std::clamp(ta, 0.0, 1.0);
            tb = std::clamp(tb, 0.0, 1.0);
            const double xa = s.x0 + ta * (s.x1 - s.x0);
            const double xb = s.x0 + tb * (s.x1 - s.x0);
            near[r].emplace_back(std::fmin(xa, xb) - g, std::fmax(xa, xb) + g);
        });
    }
    for (const lib_polygon::CircularArc& a : edges.arcs) {
        const double radius = a.radius;
        const double cx = a.center.x;
        const double cy = a.center.y;
        const double g = near_gap(std::fabs(cx) + std::fabs(cy) + radius);
        // A square root near the circle's top or bottom loses up to about
        // 3e-8 of the radius.
        const double m = g + 1e-7 * (1.0 + radius);
        for_rows(cy - radius - g, cy + radius + g, [&](size_t r, double y) {
            // d0 and d1 are the heights of the row's band, y − g to y + g, measured from the
            // centre. If the band holds the centre's height, the circle is at its widest there and
            // d_min is 0.
            const double d0 = y - g - cy;
            const double d1 = y + g - cy;
            const double d_min =
                d0 <= 0.0 && d1 >= 0.0 ? 0.0 : std::fmin(std::fabs(d0), std::fabs(d1));
            const double d_max = std::fmax(std::fabs(d0), std::fabs(d1));
            const double outer = std::sqrt(std::fmax(radius * radius - d_min * d_min, 0.0));
            const double inner = std::sqrt(std::fmax(radius * radius - d_max * d_max, 0.0));
            // One range for the left half of the circle and one for the right. With radius 5 and a
            // row 3 above the centre, both roots are about 4, so the ranges lie around cx − 4 and
            // cx + 4; near the top and bottom the two overlap and are merged below.
            near[r].emplace_back(cx - outer - m, cx - inner + m);
            near[r].emplace_back(cx + inner - m, cx + outer + m);
        });
    }
    for (auto& ranges : near) {
        std::sort(ranges.begin(), ranges.end());
        size_t kept = 0;
        for (const auto& range : ranges) {
            // Merging in place works because `kept` never passes the range being read. The result
            // is sorted and disjoint, which the binary search in may_lie_on_edge and the single
            // walk in cell_span both rely on.
            if (kept > 0 && range.first <= ranges[kept - 1].second) {
                ranges[kept - 1].second = std::fmax(ranges[kept - 1].second, range.second);
            } else {
                ranges[kept++] = range;
            }
        }
        ranges.resize(kept);
        ranges.shrink_to_fit();
    }
    return near;
}

}  // namespace

// Takes the layers whose centre, at k + 0.5 voxels, lies from the lower height up to but not
// including the upper one; the heights may come in either order. With 10 voxels per mm, 0 to 1 mm
// gives layers 0 to 9. The 1e-6 keeps rounding from moving a height that falls on a centre to the
// next layer.
std::pair<int32_t, int32_t> layers_between(double z_a, double z_b, double vpm) {
    const double lo = std::fmin(z_a, z_b);
    const double hi = std::fmax(z_a, z_b);
    int32_t z_low = lib_base::to_i32(std::ceil(lo * vpm - 0.5 - 1e-6));
    int32_t z_high = lib_base::to_i32(std::ceil(hi * vpm - 0.5 - 1e-6) - 1.0);
    // A slab too thin to hold a layer's centre still gets one layer, found from its lower height,
    // instead of vanishing.
    if (z_low > z_high) {
        z_low = z_high = voxel_index(lo, vpm);
    }
    return {z_low, z_high};
}

OutlineVolume OutlineVolume::create(const VoxelGrid& grid,
                                    std::span<const lib_polygon::Polygon> polygons, double z_a,
                                    double z_b) {
    OutlineVolume v;
    const lib_polygon::PolygonSet region = region_to_voxel_space(grid, polygons);
    v.edges = OutlineEdges::from_region(region);
    std::tie(v.z_low, v.z_high) = layers_between(z_a, z_b, grid.voxels_per_mm());
    for (size_t i = 0; i < v.edges.arcs.size(); ++i) {
        // The arc's end heights come from the polygon's vertices and not from its angles, so that
        // an arc and its neighbour meet at exactly the same y. A difference in the last digit
        // could count a row twice or not at all.
        const auto pieces = split_arc_monotone(v.edges.arcs[i], v.edges.arc_end_y[i].first,
                                               v.edges.arc_end_y[i].second);
        v.pieces.insert(v.pieces.end(), pieces.begin(), pieces.end());
    }

    // The row table spans the outline's rows, but no more than the grid's
    // rows around it: an outline far larger than the stock (a stray vertex
    // far away in an imported drawing) must not allocate a row per voxel of
    // its extent. Rows outside the table are computed when asked.
    const int64_t lo = std::max<int64_t>(v.edges.bbox.min_y, int64_t{grid.min()[1]} - 1);
    // With grid.min at y 0, grid.max at y 100 and an outline from −5000 to 40, the table runs from
    // −1 to 40, which is 42 rows.
    const int64_t hi = std::min<int64_t>(v.edges.bbox.max_y, int64_t{grid.max()[1]} + 1);
    // When the outline lies wholly below the grid's rows, lo is above bbox.max_y and the row count
    // below becomes 0; the min keeps first_row within the outline's own range.
    v.first_row = static_cast<int32_t>(std::min<int64_t>(lo, v.edges.bbox.max_y));
    const int64_t rows = std::max<int64_t>(0, hi - lo + 1);
    v.crossings.assign(static_cast<size_t>(rows), {});
    v.windings.assign(static_cast<size_t>(rows), {});
    std::vector<std::vector<int32_t>> dirs(static_cast<size_t>(rows));
    const auto add = [&](double y_lo, double y_hi, auto&& crossing_at, int32_t direction) {
        auto [r0, r1] = covered_rows(y_lo, y_hi);
        // Rows become table positions here and are cut to the table. An edge wholly outside it
        // ends with r1 < r0 and adds nothing.
        r0 = std::max<int64_t>(r0 - v.first_row, 0);
        r1 = std::min<int64_t>(r1 - v.first_row, rows - 1);
        for (int64_t r = r0; r <= r1; ++r) {
            const auto i = static_cast<size_t>(r);
            v.crossings[i].push_back(crossing_at(static_cast<double>(r + v.first_row)));
            dirs[i].push_back(direction);
        }
    };
    for (const OutlineSegment& s : v.edges.segments) {
        // A segment that rises in y counts +1 and a falling one −1, the same signs that
        // split_arc_monotone gives its pieces. A horizontal segment gets −1 but covers no row.
        add(
            std::fmin(s.y0, s.y1), std::fmax(s.y0, s.y1),
            [&](double y) { return segment_crossing(s, y); }, s.y0 < s.y1 ? 1 : -1);
    }
    for (const OutlineArcPiece& p : v.pieces) {
        add(
            p.y_min, p.y_max, [&](double y) { return piece_crossing(p, y); }, p.direction);
    }
    // Must wait until segments and arc pieces are both in: the windings are sums over all of a
    // row's crossings.
    for (size_t r = 0; r < v.crossings.size(); ++r) {
        finish_row(v.crossings[r], dirs[r], v.windings[r]);
    }
    // Built with the same first_row and row count as the crossings, so one table position serves
    // crossings, windings and near_edges alike.
    v.near_edges = near_edge_ranges(v.edges, v.first_row, rows);
    // The margin of half a voxel lists an edge also in cells it only comes close to. on_boundary
    // looks into a single cell and would otherwise miss an edge just across the cell's border.
    v.index = OutlineEdgeIndex::build(v.edges, 0.5);
    v.fill_rule = FillRule::NonZero;
    return v;
}

// Gathers one row by the same rows, formulas and edge order as the table in create, so both ways
// agree on a voxel. The crossings come out unsorted: finish_row must follow before they are
// searched. Each call passes over all edges.
void OutlineVolume::row_crossings(int32_t y, std::vector<double>& xs,
                                  std::vector<int32_t>& dirs) const {
    xs.clear();
    dirs.clear();
    const double yd = y;
    for (const OutlineSegment& s : edges.segments) {
        const auto [r0, r1] = covered_rows(std::fmin(s.y0, s.y1), std::fmax(s.y0, s.y1));
        if (y >= r0 && y <= r1) {
            xs.push_back(segment_crossing(s, yd));
            dirs.push_back(s.y0 < s.y1 ? 1 : -1);
        }
    }
    for (const OutlineArcPiece& p : pieces) {
        const auto [r0, r1] = covered_rows(p.y_min, p.y_max);
        if (y >= r0 && y <= r1) {
            xs.push_back(piece_crossing(p, yd));
            dirs.push_back(p.direction);
        }
    }
}

VoxelBox OutlineVolume::bounds() const {
    return {edges.bbox.min_x, edges.bbox.min_y, z_low, edges.bbox.max_x, edges.bbox.max_y, z_high};
}

// Within the height range, contains depends on x and y alone, so the layers from z_low to z_high
// all hold the same cells.
std::optional<LayerRange> OutlineVolume::alike_layers() const {
    if (z_low > z_high) {
        return std::nullopt;
    }
    return LayerRange{z_low, z_high};
}

bool OutlineVolume::winding_inside(int32_t x, int32_t y) const {
    if (y < edges.bbox.min_y || y > edges.bbox.max_y) {
        return false;
    }
    const int64_t row = int64_t{y} - first_row;
    int32_t w = 0;
    if (row >= 0 && row < static_cast<int64_t>(crossings.size())) {
        const auto& xs = crossings[static_cast<size_t>(row)];
        // n counts the crossings at or left of x, so windings[n] sums those strictly to its right.
        // With crossings 2 and 8 and windings 0, 1, 0, x = 2 gives n = 1 and is inside, while x =
        // 8 gives n = 2 and is not: the right edge is left to the boundary test in contains.
        const auto n = std::upper_bound(xs.begin(), xs.end(), static_cast<double>(x)) - xs.begin();
        w = windings[static_cast<size_t>(row)][static_cast<size_t>(n)];
    } else {
        std::vector<double> xs;
        std::vector<int32_t> dirs;
        std::vector<int32_t> ws;
        row_crossings(y, xs, dirs);
        finish_row(xs, dirs, ws);
        const auto n = std::upper_bound(xs.begin(), xs.end(), static_cast<double>(x)) - xs.begin();
        w = ws[static_cast<size_t>(n)];
    }
    return lib_polygon::is_inside(w, fill_rule);
}

bool OutlineVolume::may_lie_on_edge(int64_t row, int32_t x) const {
    const auto& ranges = near_edges[static_cast<size_t>(row)];
    const double xd = x;
    // Finds the first range that starts beyond x. As the ranges are disjoint, only the one before
    // it can hold x.
    const auto after = std::upper_bound(
        ranges.begin(), ranges.end(), xd,
        [](double v, const std::pair<double, double>& range) { return v < range.first; });
    return after != ranges.begin() && xd <= std::prev(after)->second;
}

bool OutlineVolume::contains(int32_t x, int32_t y, int32_t z) const {
    if (z < z_low || z > z_high) {
        return false;
    }
    // Points on an edge belong to the volume, but the winding alone misses some of them. The
    // boundary is asked only after the winding says no, since that test costs more.
    if (winding_inside(x, y)) {
        return true;
    }
    const int64_t row = int64_t{y} - first_row;
    // The ranges can only rule a point out; a point within one is still measured. Rows outside the
    // table have no ranges and go straight to the measurement.
    if (row >= 0 && row < static_cast<int64_t>(near_edges.size()) && !may_lie_on_edge(row, x)) {
        assert(!edges.on_boundary(index, x, y) && "a point on an edge lies in its row's ranges");
        return false;
    }
    return edges.on_boundary(index, x, y);
}

int OutlineVolume::classify_box(const VoxelBox& box) const {
    if (box.max_z < z_low || box.min_z > z_high || box.max_x < edges.bbox.min_x ||
        box.min_x > edges.bbox.max_x || box.max_y < edges.bbox.min_y ||
        box.min_y > edges.bbox.max_y) {
        return kOutside;
    }
    // The corners alone prove nothing about the cells between them. They settle the mixed case
    // cheaply, and when they agree, box_clear decides whether an edge runs through the box.
    const int inside = static_cast<int>(winding_inside(box.min_x, box.min_y)) +
                       static_cast<int>(winding_inside(box.max_x, box.min_y)) +
                       static_cast<int>(winding_inside(box.min_x, box.max_y)) +
                       static_cast<int>(winding_inside(box.max_x, box.max_y));
    if (inside == 4) {
        // A box reaching past the heights is partial whatever its columns
        // hold: the edges are asked only of a box the heights hold, as
        // where a pocket's floor cuts the octree's nodes all over its area.
        if (box.min_z < z_low || box.max_z > z_high) {
            return kPartial;
        }
        return edges.box_clear(index, box.min_x, box.min_y, box.max_x, box.max_y) ? kInside
                                                                                  : kPartial;
    }
    if (inside > 0) {
        return kPartial;
    }
    // Four outside corners may still surround a small outline, which box_clear finds. The heights
    // need no check here: columns outside the outline are outside at any z.
    return edges.box_clear(index, box.min_x, box.min_y, box.max_x, box.max_y) ? kOutside : kPartial;
}

RowSpan OutlineVolume::cell_span(size_t row, int32_t y, int32_t x_from, int32_t x_to) const {
    // contains(x, y, z) cell by cell, the crossings and the near ranges
    // walked once along the row instead of searched at every cell.
    const auto& xs = crossings[row];
    const auto& ws = windings[row];
    const auto& near = near_edges[row];
    const double from = x_from;
    // Starts from the same count of crossings as winding_inside, which the loop then carries
    // forward, so ws[n] is the winding at each cell.
    size_t n = static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), from) - xs.begin());
    size_t k = 0;
    while (k < near.size() && near[k].second < from) {
        ++k;
    }
    std::optional<int32_t> first;
    int32_t last = 0;
    // The counter has 64 bits so that it can step past an x_to at the top of the 32-bit range.
    for (int64_t x = x_from; x <= x_to; ++x) {
        const double xd = static_cast<double>(x);
        while (n < xs.size() && xs[n] <= xd) {
            ++n;
        }
        bool inside = lib_polygon::is_inside(ws[n], fill_rule);
        if (!inside) {
            // k moves only at cells the winding leaves outside. It may lag behind during an inside
            // run, and this loop catches it up before the range is used.
            while (k < near.size() && near[k].second < xd) {
                ++k;
            }
            inside = k < near.size() && near[k].first <= xd && edges.on_boundary(index, xd, y);
        }
        if (!inside) {
            continue;
        }
        // With cells 3 and 4 inside and 5 and 6 outside, cell 7 finds last + 1 = 5 and the row
        // cannot be told as one span.
        if (first && last + 1 != x) {
            return {RowSpan::Test, 0, 0};  // a second run
        }
        if (!first) {
            first = static_cast<int32_t>(x);
        }
        last = static_cast<int32_t>(x);
    }
    if (!first) {
        return {RowSpan::Empty, 0, 0};
    }
    return {RowSpan::Span, *first, last};
}

RowSpan OutlineVolume::row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const {
    if (z < z_low || z > z_high) {
        return {RowSpan::Empty, 0, 0};
    }
    const int64_t row = int64_t{y} - first_row;
    // A row outside the table or the outline's box answers Test, not Empty: nothing has been
    // worked out for it here.
    if (row < 0 || row >= static_cast<int64_t>(crossings.size()) || y < edges.bbox.min_y ||
        y > edges.bbox.max_y) {
        return {RowSpan::Test, 0, 0};
    }
    const auto& xs = crossings[static_cast<size_t>(row)];
    const auto& ws = windings[static_cast<size_t>(row)];
    if (xs.size() < 2 || lib_polygon::is_inside(ws[0], fill_rule)) {
        return cell_span(static_cast<size_t>(row), y, x_from, x_to);
    }
    int changes = 0;
    size_t enter = 0;
    size_t leave = 0;
    bool entered = false;
    bool left = false;
    // Counts changes between inside and outside, not crossings. Two overlapping outlines with
    // windings 0, 1, 2, 1, 0 change only at crossings 0 and 3, so the row is still one span.
    for (size_t k = 0; k + 1 < ws.size(); ++k) {
        const bool a = lib_polygon::is_inside(ws[k], fill_rule);
        const bool b = lib_polygon::is_inside(ws[k + 1], fill_rule);
        if (a == b) {
            continue;
        }
        ++changes;
        if (b) {
            enter = k;
            entered = true;
        } else {
            leave = k;
            left = true;
        }
    }
    if (changes != 2 || !entered || !left || leave < enter) {
        return cell_span(static_cast<size_t>(row), y, x_from, x_to);
    }
    // Crossings at 2.3 and 7.8 give cells 3 to 7. A leaving crossing at exactly 8 keeps cell 8,
    // which lies on the edge and so counts as contained.
    int32_t start = std::max(lib_base::to_i32(std::ceil(xs[enter])), x_from);
    int32_t end = std::min(lib_base::to_i32(std::floor(xs[leave])), x_to);
    // No cell lies between the crossings within the asked range, yet one may still lie on an edge,
    // so the cells are tested singly.
    if (start > end) {
        return cell_span(static_cast<size_t>(row), y, x_from, x_to);
    }
    // Takes in cells that the crossings miss but contains accepts: one within on_boundary's
    // distance of the crossing, or a run of cells along a horizontal edge on this very row.
    while (start > x_from && edges.on_boundary(index, start - 1, y)) {
        --start;
    }
    while (end < x_to && edges.on_boundary(index, end + 1, y)) {
        ++end;
    }
    return {RowSpan::Span, start, end};
}

}  // namespace lib_voxel
