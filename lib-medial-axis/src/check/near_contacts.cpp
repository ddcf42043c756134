/*
 * Numbers the vertices of all rings in one sequence, then looks for two kinds of closeness under a
 * tolerance: vertex to vertex, and vertex to the inside of an edge. The vertex groups form a
 * union-find forest kept in the result's own group array, which a last pass flattens so that each
 * entry names its root. Edges then go into a grid that has to be filled, sorted and only then
 * queried. Sorting merely narrows down the candidates; a measured distance decides each contact.
 */
#include "check/near_contacts.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "distance.hpp"

namespace lib_medial_axis {
namespace {

using lib_polygon::Vec2;

// The most grid columns (and rows) the edges are sorted into.
constexpr uint32_t kMaxGridSide = 1024;

// Starts inverted, so the first point sets all four sides. With no points the extents stay
// infinite.
struct Box {
    double min_x = INFINITY;
    double min_y = INFINITY;
    double max_x = -INFINITY;
    double max_y = -INFINITY;
};

// Finds the root, the vertex that is its own parent, and points each visited vertex at its
// grandparent on the way, so later searches walk shorter chains.
uint32_t find(std::vector<uint32_t>& parent, uint32_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Joins the groups of u and v under the lower-numbered root.
void join(std::vector<uint32_t>& parent, uint32_t u, uint32_t v) {
    const uint32_t a = find(parent, u);
    const uint32_t b = find(parent, v);
    if (a != b) {
        // A parent never has a higher number than its child, so no cycle can form and the root is
        // the group's lowest vertex: joining 5 with 3 and then 5 with 1 leaves 1 as the root of
        // all three.
        parent[std::max(a, b)] = std::min(a, b);
    }
}

double distance(Vec2 a, Vec2 b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// Vertices closer than the tolerance share a group: each is compared with
// the vertices of its own and the eight neighbouring cells of that size.
void group_vertices(std::span<const Vec2> points, const Box& box, double tolerance,
                    std::vector<uint32_t>& parent) {
    struct Cell {
        int64_t x;
        int64_t y;
        uint32_t vertex;
    };
    std::vector<Cell> cells;
    cells.reserve(points.size());
    for (uint32_t i = 0; i < points.size(); ++i) {
        // With cells as wide as the tolerance, two points closer than it differ by at most one
        // cell per axis. For tolerance 0.5, offsets 0.9 and 1.1 give 1.8 and 2.2, hence cells 1
        // and 2.
        cells.push_back({static_cast<int64_t>(std::floor((points[i].x - box.min_x) / tolerance)),
                         static_cast<int64_t>(std::floor((points[i].y - box.min_y) / tolerance)),
                         i});
    }
    // The vertex is left out of the key, so a probe with vertex 0 matches everything in its cell.
    auto key = [](const Cell& c) { return std::tie(c.x, c.y); };
    std::sort(cells.begin(), cells.end(),
              [&](const Cell& a, const Cell& b) { return key(a) < key(b); });
    for (const Cell& c : cells) {
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const Cell probe{c.x + dx, c.y + dy, 0};
                auto [lo, hi] =
                    std::equal_range(cells.begin(), cells.end(), probe,
                                     [&](const Cell& a, const Cell& b) { return key(a) < key(b); });
                for (auto it = lo; it != hi; ++it) {
                    // The number test takes each pair once and skips the vertex itself. Groups are
                    // chains: at tolerance 1, points at 0, 0.8 and 1.6 share one group although
                    // the outer two are 1.6 apart.
                    if (it->vertex > c.vertex &&
                        distance(points[c.vertex], points[it->vertex]) < tolerance) {
                        join(parent, c.vertex, it->vertex);
                    }
                }
            }
        }
    }
}

// A uniform grid over the box listing each edge in every cell within the
// tolerance of it: per column it spans, the rows its stretch over that
// column (widened by the tolerance) spans.
class EdgeGrid {
  public:
    EdgeGrid(const Box& box, size_t edges, double tolerance) : box_(box) {
        side_ = static_cast<uint32_t>(std::clamp<double>(
            std::ceil(std::sqrt(static_cast<double>(edges))), 1.0, kMaxGridSide));
        const double w = box.max_x - box.min_x;
        const double h = box.max_y - box.min_y;
        // A box without width or height gets cells of size 1, which avoids a division by zero and
        // puts every point in index 0 on that axis.
        width_ = w > 0 ? w / side_ : 1.0;
        height_ = h > 0 ? h / side_ : 1.0;
        // Twice the tolerance: the cell bounds are rounded.
        reach_ = 2 * tolerance;
    }

    void add(Vec2 a, Vec2 b, uint32_t edge) {
        const double lo_x = std::min(a.x, b.x), hi_x = std::max(a.x, b.x);
        for (uint32_t c = column(lo_x - reach_); c <= column(hi_x + reach_); ++c) {
            const double x0 = std::max(box_.min_x + c * width_ - reach_, lo_x);
            const double x1 = std::min(box_.min_x + (c + 1) * width_ + reach_, hi_x);
            double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
            // A vertical edge has no slope and keeps its full row range. Otherwise only the
            // stretch over this column counts: with unit cells from 0 and a reach of 0.1, the edge
            // (0, 0) to (4, 4) covers x 0.9 to 2.1 in column 1 and is listed in rows 0 to 2, not
            // 3.
            if (a.x != b.x && x0 <= x1) {
                const double slope = (b.y - a.y) / (b.x - a.x);
                const double ya = a.y + (x0 - a.x) * slope;
                const double yb = a.y + (x1 - a.x) * slope;
                y0 = std::max(std::min(ya, yb), y0);
                y1 = std::min(std::max(ya, yb), y1);
            }
            for (uint32_t r = row(y0 - reach_); r <= row(y1 + reach_); ++r) {
                entries_.push_back({c + side_ * r, edge});
            }
        }
    }

    // Must run after the last add and before the first lookup, which is a binary search.
    void finish() { std::sort(entries_.begin(), entries_.end()); }

    // The edges listed in the cell of p.
    std::span<const std::pair<uint32_t, uint32_t>> at(Vec2 p) const {
        const uint32_t cell = column(p.x) + side_ * row(p.y);
        const auto lo = std::lower_bound(entries_.begin(), entries_.end(),
                                         std::pair<uint32_t, uint32_t>{cell, 0});
        auto hi = lo;
        while (hi != entries_.end() && hi->first == cell) {
            ++hi;
        }
        return {lo, hi};
    }

  private:
    uint32_t index(double offset, double size) const {
        const double f = std::floor(offset / size);
        // Clamping happens before the cast, so offsets outside the box land in the first or last
        // cell and a point on the far side stays inside the grid.
        if (!(f > 0)) {
            return 0;
        }
        return f >= side_ - 1 ? side_ - 1 : static_cast<uint32_t>(f);
    }
    uint32_t column(double x) const { return index(x - box_.min_x, width_); }
    uint32_t row(double y) const { return index(y - box_.min_y, height_); }

    Box box_;
    uint32_t side_ = 1;
    double width_ = 1.0;
    double height_ = 1.0;
    double reach_ = 0.0;
    std::vector<std::pair<uint32_t, uint32_t>> entries_;
};

}  // namespace

NearContacts find_near_contacts(std::span<const std::vector<Vec2>> rings, double tolerance) {
    std::vector<Vec2> points;
    std::vector<uint32_t> next;
    Box box;
    for (const std::vector<Vec2>& ring : rings) {
        const auto first = static_cast<uint32_t>(points.size());
        for (uint32_t k = 0; k < ring.size(); ++k) {
            const Vec2 p = ring[k];
            points.push_back(p);
            next.push_back(k + 1 == ring.size() ? first : first + k + 1);
            box.min_x = std::min(box.min_x, p.x);
            box.min_y = std::min(box.min_y, p.y);
            box.max_x = std::max(box.max_x, p.x);
            box.max_y = std::max(box.max_y, p.y);
        }
    }
    NearContacts out;
    out.group.resize(points.size());
    std::iota(out.group.begin(), out.group.end(), 0U);
    // Every vertex is still its own group here, so this early return reports no contact.
    if (points.empty() || !(tolerance > 0) || !std::isfinite(tolerance) ||
        !std::isfinite(box.max_x - box.min_x) || !std::isfinite(box.max_y - box.min_y)) {
        return out;
    }
    group_vertices(points, box, tolerance, out.group);
    for (uint32_t i = 0; i < points.size(); ++i) {
        out.group[i] = find(out.group, i);
        // Vertices at exactly the same point may share a group without setting the flag.
        out.any = out.any || !(points[out.group[i]] == points[i]);
    }

    EdgeGrid grid(box, points.size(), tolerance);
    for (uint32_t e = 0; e < points.size(); ++e) {
        // Edges of no length are left out, but the others keep the number of their start vertex.
        if (!(points[e] == points[next[e]])) {
            grid.add(points[e], points[next[e]], e);
        }
    }
    grid.finish();
    for (uint32_t v = 0; v < points.size(); ++v) {
        const Vec2 p = points[v];
        for (const auto& [cell, e] : grid.at(p)) {
            const Vec2 a = points[e];
            const Vec2 b = points[next[e]];
            // Contacts near an end belong to the vertex groups. This also drops the vertex's own
            // two edges, whose shared end is at distance 0.
            if (distance(p, a) < tolerance || distance(p, b) < tolerance) {
                continue;
            }
            if (segment_distance({a.x, a.y, b.x, b.y}, p.x, p.y) < tolerance) {
                out.on_edge.emplace_back(v, e);
                out.any = true;
            }
        }
    }
    return out;
}

}  // namespace lib_medial_axis
