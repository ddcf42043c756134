/*
 * Merges holes into an outer ring and cuts the merged ring into triangles. BridgedRing::around
 * links the outer points into a circular list, bridge_hole splices in one hole per call, and
 * read_out copies the points in walking order. EarClipper::over links a ring; clip_ears cuts
 * corners until none are left or a whole circuit finds none, and drop_degenerate can then unlink
 * flat corners before clipping resumes. Points keep their indices while the links change, and grid
 * entries stay in place, so readers check them against the current links or removed flags.
 */
#include "triangulate/ear_clipping.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "lib_base/saturate.hpp"

namespace lib_polygon::detail {
namespace {

constexpr uint32_t kEndOfList = EdgeGrid::kNone;

// Grid ids are 32-bit; an index that does not fit is stored as the largest id.
uint32_t grid_id(std::size_t index) {
    return index >= kEndOfList ? kEndOfList : static_cast<uint32_t>(index);
}

std::size_t at(const std::vector<std::size_t>& links, std::size_t i) {
    return i < links.size() ? links[i] : kNoPoint;
}

Vec2 point_at(const std::vector<Vec2>& points, std::size_t i) {
    return i < points.size() ? points[i] : Vec2{};
}

// Calls visit(id) for every entry in the cells covering the box, rows from
// the lowest, each row from its leftmost column, each cell newest first.
// Stops early when visit returns true.
template <typename Visit>
bool any_in_box(const EdgeGrid& grid, double min_x, double min_y, double max_x, double max_y,
                Visit&& visit) {
    const uint32_t c0 = grid.column_of(min_x);
    const uint32_t c1 = grid.column_of(max_x);
    const uint32_t r0 = grid.row_of(min_y);
    const uint32_t r1 = grid.row_of(max_y);
    for (uint32_t r = r0; r <= r1; ++r) {
        for (uint32_t c = c0; c <= c1; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r) * grid.columns + c;
            if (cell >= grid.heads.size()) {
                continue;
            }
            for (uint32_t k = grid.heads[cell]; k != kEndOfList && k < grid.ids.size();
                 k = k < grid.next.size() ? grid.next[k] : kEndOfList) {
                if (visit(static_cast<std::size_t>(grid.ids[k]))) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The key of the hole order: the greatest x of the hole's points.
double rightmost_x(std::span<const Vec2> hole) {
    // An empty hole keeps minus infinity and so sorts last; a NaN x never passes the comparison.
    double key = -std::numeric_limits<double>::infinity();
    for (const Vec2& p : hole) {
        if (p.x > key) {
            key = p.x;
        }
    }
    return key;
}

}  // namespace

BridgedRing BridgedRing::around(std::span<const Vec2> outer, const BoundingBox& box,
                                std::size_t expected_points) {
    BridgedRing ring;
    const std::size_t n = outer.size();
    ring.points.assign(outer.begin(), outer.end());
    ring.prev.resize(n);
    ring.next.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting avoids wrapping at i = 0; four points get prev 3, 0, 1, 2
        // and next 1, 2, 3, 0.
        ring.prev[i] = (i + n - 1) % n;
        ring.next[i] = (i + 1) % n;
    }
    ring.edges = EdgeGrid::sized(box, expected_points);
    ring.vertices = EdgeGrid::sized(box, expected_points);
    // The links and epsilon must be in place before the edges are registered, as register_edge
    // reads both. A 200 by 50 box gives 2e-7.
    ring.epsilon = 1e-9 * std::max(box.width(), box.height());
    for (std::size_t i = 0; i < n; ++i) {
        ring.vertices.insert(outer[i].x, outer[i].y, outer[i].x, outer[i].y, grid_id(i));
    }
    for (std::size_t i = 0; i < n; ++i) {
        ring.register_edge(i);
    }
    return ring;
}

std::vector<Vec2> BridgedRing::read_out() const {
    std::vector<Vec2> merged;
    if (points.empty()) {
        return merged;
    }
    std::size_t i = 0;
    // Bridging never unlinks point 0, so the walk comes back to it; the size test ends the walk if
    // the links do not.
    do {
        merged.push_back(points[i]);
        i = at(next, i);
    } while (i != 0 && i < points.size() && merged.size() < points.size());
    return merged;
}

EarClipper EarClipper::over(std::vector<Vec2> ring) {
    EarClipper clipper;
    const std::size_t n = ring.size();
    clipper.prev.resize(n);
    clipper.next.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        clipper.prev[i] = (i + n - 1) % n;
        clipper.next[i] = (i + 1) % n;
    }
    clipper.removed.assign(n, false);
    if (n > kWalkedRingPoints) {
        BoundingBox box = BoundingBox::inverted();
        for (const Vec2& p : ring) {
            box.include(p);
        }
        EdgeGrid grid = EdgeGrid::sized(box, std::min<std::size_t>(n, EdgeGrid::kNone));
        for (std::size_t i = 0; i < n; ++i) {
            grid.insert(ring[i].x, ring[i].y, ring[i].x, ring[i].y, grid_id(i));
        }
        clipper.vertices = std::move(grid);
    }
    clipper.points = std::move(ring);
    return clipper;
}

std::size_t EarClipper::drop_degenerate(std::size_t stall) {
    std::size_t start = stall;
    std::size_t p = stall;
    while (p < points.size()) {
        const std::size_t before = prev[p];
        const std::size_t after = next[p];
        if (after == p) {
            return p;
        }
        const Vec2 a = points[before];
        const Vec2 b = points[p];
        const Vec2 c = points[after];
        // The flat test is exact: (0, 0), (1, 0), (2, 0) gives 0 and drops the middle point. With
        // two vertices left a equals c, which also gives 0, so the ring shrinks to one vertex and
        // the next clip_ears call ends.
        if (b == c || cross(b - a, c - a) == 0.0) {
            next[before] = after;
            prev[after] = before;
            removed[p] = true;
            // Unlinking p changes the corner at its predecessor, so the walk steps back to it and
            // counts a new circuit from there.
            p = before;
            start = before;
            continue;
        }
        p = after;
        if (p == start) {
            return p;
        }
    }
    return p;
}

void BridgedRing::register_edge(std::size_t i) {
    const Vec2 p = point_at(points, i);
    const Vec2 q = point_at(points, at(next, i));
    // The slack in x keeps the edge listed in the column of a crossing whose computed x rounds
    // slightly past its end.
    edges.insert(std::min(p.x, q.x) - epsilon, std::min(p.y, q.y), std::max(p.x, q.x) + epsilon,
                 std::max(p.y, q.y), grid_id(i));
}

bool hole_precedes(std::span<const Vec2> a, std::span<const Vec2> b) {
    // The ray in bridge_hole meets only edges already in the ring, so holes further right have to
    // be joined first.
    return std::strong_order(rightmost_x(a), rightmost_x(b)) > 0;
}

void BridgedRing::bridge_hole(std::span<const Vec2> hole) {
    const std::size_t n = hole.size();
    if (n == 0) {
        return;
    }
    std::size_t m_index = 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (hole[k].x > hole[m_index].x) {
            m_index = k;
        }
    }
    const Vec2 m = hole[m_index];

    // Ray from M towards +x through the edge grid, one cell of M's row at a
    // time, until no later column can hold a nearer crossing.
    const uint32_t row = edges.row_of(m.y);
    bool have_hit = false;
    double hit_x = 0.0;
    std::size_t hit_edge = kNoPoint;
    for (uint32_t column = edges.column_of(m.x); column < edges.columns; ++column) {
        const std::size_t cell = static_cast<std::size_t>(row) * edges.columns + column;
        if (cell < edges.heads.size()) {
            for (uint32_t k = edges.heads[cell]; k != kEndOfList && k < edges.ids.size();
                 k = k < edges.next.size() ? edges.next[k] : kEndOfList) {
                const std::size_t e = edges.ids[k];
                const Vec2 a = point_at(points, e);
                const Vec2 b = point_at(points, at(next, e));
                // An edge counts when exactly one end lies above the ray, so horizontal edges are
                // skipped and b.y - a.y is never 0 below. With m.y = 2, an edge from y 0 to 2 is
                // passed over and one from 2 to 4 counts.
                if ((m.y < a.y) == (m.y < b.y)) {
                    continue;
                }
                const double x = a.x + (b.x - a.x) * (m.y - a.y) / (b.y - a.y);
                if (!(x > m.x)) {
                    continue;
                }
                if (!have_hit || x < hit_x || (x == hit_x && e < hit_edge)) {
                    have_hit = true;
                    hit_x = x;
                    hit_edge = e;
                }
            }
        }
        // An edge listed in this column may cross the ray further on. A hit in column 7 found from
        // column 3 is final only after column 7, since a nearer crossing may lie in between.
        if (have_hit && column >= edges.column_of(hit_x)) {
            break;
        }
    }
    if (!have_hit) {
        return;
    }

    const std::size_t hit_end = at(next, hit_edge);
    const Vec2 hit_a = point_at(points, hit_edge);
    const Vec2 hit_b = point_at(points, hit_end);
    const std::size_t p_index = hit_a.x >= hit_b.x ? hit_edge : hit_end;
    const Vec2 p = point_at(points, p_index);
    const Vec2 h{hit_x, m.y};

    // A reflex vertex inside the triangle M, H, P hides P from M; the one at
    // the smallest angle from the ray is visible.
    std::size_t best = p_index;
    double best_angle = std::atan2(std::abs(p.y - m.y), p.x - m.x);
    double best_dist = (m.x - p.x) * (m.x - p.x) + (m.y - p.y) * (m.y - p.y);
    const double min_x = std::min({m.x, h.x, p.x}) - epsilon;
    const double min_y = std::min({m.y, h.y, p.y}) - epsilon;
    const double max_x = std::max({m.x, h.x, p.x}) + epsilon;
    const double max_y = std::max({m.y, h.y, p.y}) + epsilon;
    any_in_box(vertices, min_x, min_y, max_x, max_y, [&](std::size_t o_index) {
        if (o_index == p_index) {
            return false;
        }
        const Vec2 o = point_at(points, o_index);
        const Vec2 before = point_at(points, at(prev, o_index));
        const Vec2 after = point_at(points, at(next, o_index));
        // In a counter-clockwise ring a reflex vertex lies left of the line from its predecessor
        // to its successor; for (0, 0), (1, 1), (2, 0) the cross product is 2. Convex and flat
        // vertices are passed over.
        if (!(cross(after - before, o - before) > 0)) {
            return false;
        }
        const double d1 = cross(h - m, o - m);
        const double d2 = cross(p - h, o - h);
        const double d3 = cross(m - p, o - p);
        // P may lie above or below the ray, so the triangle can have either orientation; a point
        // is outside only when the signs are mixed, and one on the boundary counts as inside.
        const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
        const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
        if (negative && positive) {
            return false;
        }
        const double angle = std::atan2(std::abs(o.y - m.y), o.x - m.x);
        const double dist = (m.x - o.x) * (m.x - o.x) + (m.y - o.y) * (m.y - o.y);
        const bool better = angle < best_angle - 1e-12 ||
                            (std::abs(angle - best_angle) <= 1e-12 &&
                             (dist < best_dist || (dist == best_dist && o_index < best)));
        if (better) {
            best = o_index;
            best_angle = angle;
            best_dist = dist;
        }
        // Returning false keeps the scan going, as a better vertex may sit in a later cell.
        return false;
    });

    const std::size_t k_index = best;
    if (k_index >= points.size()) {
        return;
    }
    const Vec2 k = points[k_index];

    // The two sides of the bridge are kept 1e-7 apart so that the merged ring
    // never runs back over itself.
    const Vec2 d = m - k;
    const double span = length(d);
    // The offset is perpendicular to the bridge: d = (-5, 0) gives (0, 1e-7). The test for a zero
    // span avoids dividing by it.
    const Vec2 q = span == 0.0 ? Vec2{} : Vec2{d.y / span * 1e-7, -d.x / span * 1e-7};

    const std::size_t first = points.size();
    points.reserve(first + n + 2);
    // The hole is appended starting at M. With 4 outer points, a hole of 3 and k_index 1, the hole
    // takes indices 4 to 6 and the bridge points 7 and 8, so the ring runs 0, 1, 4, 5, 6, 7, 8, 2,
    // 3.
    for (std::size_t j = 0; j < n; ++j) {
        points.push_back(hole[(m_index + j) % n]);
    }
    points.push_back(m + q);
    points.push_back(k + q);
    prev.resize(points.size(), kNoPoint);
    next.resize(points.size(), kNoPoint);

    // Saved before next[k_index] is overwritten, because the last bridge point has to lead on to
    // it.
    const std::size_t after_k = next[k_index];
    next[k_index] = first;
    prev[first] = k_index;
    for (std::size_t i = first; i <= first + n; ++i) {
        next[i] = i + 1;
        prev[i + 1] = i;
    }
    next[first + n + 1] = after_k;
    if (after_k < prev.size()) {
        prev[after_k] = first + n + 1;
    }

    // Point k_index now leads to M, so its edge is entered again with a new box, after relinking
    // because register_edge reads next. Registering the appended points as well lets later holes
    // bridge to this one.
    register_edge(k_index);
    for (std::size_t i = first; i <= first + n + 1; ++i) {
        vertices.insert(points[i].x, points[i].y, points[i].x, points[i].y, grid_id(i));
        register_edge(i);
    }
}

std::optional<std::size_t> EarClipper::clip_ears(std::size_t start) {
    std::size_t cur = start;
    std::size_t stop = start;
    while (true) {
        const std::size_t b = at(prev, cur);
        const std::size_t a = at(next, cur);
        // Equal neighbours mean at most two vertices are left, so a ring of n points that never
        // stalls yields n - 2 triangles.
        if (b == a) {
            return std::nullopt;
        }
        const Vec2 pb = point_at(points, b);
        const Vec2 pc = point_at(points, cur);
        const Vec2 pa = point_at(points, a);
        bool ear = cross(pc - pb, pa - pb) > 0;
        if (ear) {
            const std::array<std::size_t, 3> triangle{b, cur, a};
            const BoundingBox box{std::min({pb.x, pc.x, pa.x}), std::min({pb.y, pc.y, pa.y}),
                                  std::max({pb.x, pc.x, pa.x}), std::max({pb.y, pc.y, pa.y})};
            if (vertices) {
                ear = !any_in_box(*vertices, box.min_x, box.min_y, box.max_x, box.max_y,
                                  [&](std::size_t v) {
                                      // Clipped vertices stay in the grid and have to be filtered
                                      // out here.
                                      const bool gone = v < removed.size() && removed[v];
                                      return !gone && blocks_ear(v, triangle, box);
                                  });
            } else {
                // The walk is bounded by the point count so that a broken ring
                // cannot loop forever.
                std::size_t steps = 0;
                for (std::size_t v = at(next, a); v != b && v != kNoPoint && steps < points.size();
                     v = at(next, v), ++steps) {
                    if (blocks_ear(v, triangle, box)) {
                        ear = false;
                        break;
                    }
                }
            }
        }
        if (ear && b < next.size() && a < prev.size()) {
            triangles.push_back({b, cur, a});
            next[b] = a;
            prev[a] = b;
            if (cur < removed.size()) {
                removed[cur] = true;
            }
            // Going on one vertex past a spreads the cuts: a convex hexagon started at 0 loses 0,
            // 2 and 4 first. The circuit restarts too, because a cut changes the corners on both
            // sides.
            cur = at(next, a);
            stop = cur;
            continue;
        }
        // Reaching stop again means that each remaining vertex was tried since the last cut.
        if (a == stop) {
            return stop;
        }
        cur = a;
    }
}

bool EarClipper::blocks_ear(std::size_t v, const std::array<std::size_t, 3>& triangle,
                            const BoundingBox& box) const {
    const Vec2 o = point_at(points, v);
    const bool in_box =
        o.x >= box.min_x && o.x <= box.max_x && o.y >= box.min_y && o.y <= box.max_y;
    if (!in_box) {
        return false;
    }
    const Vec2 b = point_at(points, triangle[0]);
    const Vec2 e = point_at(points, triangle[1]);
    const Vec2 a = point_at(points, triangle[2]);
    // A vertex that shares a corner's coordinates under another index does not block either.
    if (v == triangle[0] || v == triangle[1] || v == triangle[2] || o == b || o == e || o == a) {
        return false;
    }
    const Vec2 before = point_at(points, at(prev, v));
    const Vec2 after = point_at(points, at(next, v));
    // In a simple ring, a vertex inside the triangle implies a reflex one there too, so convex
    // vertices can be ignored. A flat vertex gives 0 and is still tested.
    if (cross(o - before, after - before) > 0) {
        return false;
    }
    const double d1 = cross(e - b, o - b);
    const double d2 = cross(a - e, o - e);
    const double d3 = cross(b - a, o - a);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

}  // namespace lib_polygon::detail
