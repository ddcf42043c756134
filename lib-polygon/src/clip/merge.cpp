// Merging result rings along shared edges. The sweep can return a region as
// pieces that meet along whole edges (squares side by side, a frame built
// around its hole), or as one ring that runs along a segment and back. Here
// the straight result rings are taken as one set of directed edges with the
// region on their left: edges are cut where a vertex of another edge lies on
// them, pairs of opposite edges cancel, and the rings are traced again,
// turning at every vertex into the next edge clockwise from the way back, so
// that rings that only touch at a vertex come out as separate rings at every
// scale. Rings with arcs are kept as they are.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "clip/engine.hpp"
#include "clip/merge.hpp"

namespace lib_polygon::clip {

namespace {

// Two doubles, and the lanes of a test of them (all bits set where it
// holds), in the compiler's vectors.
using Pair = double __attribute__((vector_size(16)));
using Mask = int64_t __attribute__((vector_size(16)));

// Tests of pairs combined. Where the target has them, in the comparisons of
// its vector unit: the compiler's own vector comparisons give integer lanes,
// which it makes one lane at a time where it lacks their blends.
#if defined(__SSE2__)
using Lanes = __m128d;
Lanes at_least(Pair a, Pair b) {
    return _mm_cmpge_pd(a, b);
}
Lanes below(Pair a, Pair b) {
    return _mm_cmplt_pd(a, b);
}
Lanes both(Lanes a, Lanes b) {
    return _mm_and_pd(a, b);
}
Lanes either(Lanes a, Lanes b) {
    return _mm_or_pd(a, b);
}
Lanes no_lanes() {
    return _mm_setzero_pd();
}
Lanes all_lanes() {
    return _mm_castsi128_pd(_mm_set1_epi64x(-1));
}
bool no_lane(Lanes a) {
    return _mm_movemask_pd(a) == 0;
}
bool every_lane(Lanes a) {
    return _mm_movemask_pd(a) == 3;
}
#else
using Lanes = Mask;
Lanes at_least(Pair a, Pair b) {
    return a >= b;
}
Lanes below(Pair a, Pair b) {
    return a < b;
}
Lanes both(Lanes a, Lanes b) {
    return a & b;
}
Lanes either(Lanes a, Lanes b) {
    return a | b;
}
Lanes no_lanes() {
    return Lanes{0, 0};
}
Lanes all_lanes() {
    return Lanes{-1, -1};
}
bool no_lane(Lanes a) {
    return (a[0] | a[1]) == 0;
}
bool every_lane(Lanes a) {
    return (a[0] & a[1]) == -1;
}
#endif

// A store of the merge's room taken for a scope and given back at its end:
// the scope works on a store of its own, as on one made for it (one that no
// other reference reaches, which the compiler can tell), in the room that
// an earlier merge left.
template <class T>
class Borrowed {
  public:
    explicit Borrowed(T& home) : store(std::move(home)), home_(home) {}
    ~Borrowed() { home_ = std::move(store); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    T store;

  private:
    T& home_;
};

// A uniform grid of vertex ids for the search of vertices lying on edges.
// Each cell keeps its vertices' ids and coordinates together, in the order
// given.
class PointGrid {
  public:
    using Reach = CellReach;

    // The grid's stores are taken from the room, and given back when it
    // goes.
    PointGrid(const LargeStore<Vec2>& points, MergeRoom& room)
        : room_(room),
          reach_(std::move(room.reach)),
          cell_start_(std::move(room.cell_start)),
          cell_ids_(std::move(room.cell_ids)),
          cell_xs_(std::move(room.cell_xs)),
          cell_ys_(std::move(room.cell_ys)),
          moved_(std::move(room.moved)) {
        for (const Vec2 p : points) {
            // Finite points (the merge takes no other): plain comparisons.
            min_x_ = std::min(min_x_, p.x);
            min_y_ = std::min(min_y_, p.y);
            max_x_ = std::max(max_x_, p.x);
            max_y_ = std::max(max_y_, p.y);
        }
        const double side = std::sqrt(static_cast<double>(points.size())) + 1;
        columns_ = static_cast<size_t>(std::clamp(side, 1.0, 4096.0));
        rows_ = columns_;
        width_ = std::fmax((max_x_ - min_x_) / static_cast<double>(columns_), 1e-300);
        height_ = std::fmax((max_y_ - min_y_) / static_cast<double>(rows_), 1e-300);
        if (!std::isfinite(width_) || !std::isfinite(height_)) {
            columns_ = rows_ = 1;  // a span beyond the double range: one cell
        }
        inverse_width_ = 1 / width_;
        inverse_height_ = 1 / height_;
        last_column_ = static_cast<double>(columns_ - 1);
        last_row_ = static_cast<double>(rows_ - 1);
        // Counted, then filled (each cell's start moving to its end on the
        // way, then shifted back).
        // (Every vertex's cell and reach is written below.)
        Borrowed<LargeStore<uint32_t>> cells_room(room.cells);
        LargeStore<uint32_t>& cells = cells_room.store;
        cells.resize(points.size());
        cell_start_.assign(columns_ * rows_ + 1, 0);
        reach_.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const Vec2 p = points[i];
            const Reach r = reach_at(p);
            reach_[i] = r;
            // A cell of a coordinate only grows with it: the point's own
            // lies between the ends of its box's, and is one of them where
            // they agree (mostly).
            const size_t c = r.c0 == r.c1 ? r.c0 : column(p.x);
            const size_t w = r.r0 == r.r1 ? r.r0 : row(p.y);
            cells[i] = static_cast<uint32_t>(w * columns_ + c);
            ++cell_start_[cells[i] + 1];
        }
        for (size_t c = 0; c + 1 < cell_start_.size(); ++c) {
            cell_start_[c + 1] += cell_start_[c];
        }
        // Padded by a group of ids (see for_each_in and any_on_edge), zero.
        cell_ids_.resize(points.size() + kGroup);
        cell_xs_.resize(points.size() + kGroup);
        cell_ys_.resize(points.size() + kGroup);
        std::fill(cell_ids_.end() - kGroup, cell_ids_.end(), 0);
        std::fill(cell_xs_.end() - kGroup, cell_xs_.end(), 0.0);
        std::fill(cell_ys_.end() - kGroup, cell_ys_.end(), 0.0);
        for (size_t i = 0; i < points.size(); ++i) {
            const uint32_t at = cell_start_[cells[i]]++;
            cell_ids_[at] = static_cast<uint32_t>(i);
            cell_xs_[at] = points[i].x;
            cell_ys_[at] = points[i].y;
        }
        std::copy_backward(cell_start_.begin(), cell_start_.end() - 1, cell_start_.end());
        cell_start_[0] = 0;
    }

    ~PointGrid() {
        room_.reach = std::move(reach_);
        room_.cell_start = std::move(cell_start_);
        room_.cell_ids = std::move(cell_ids_);
        room_.cell_xs = std::move(cell_xs_);
        room_.cell_ys = std::move(cell_ys_);
        room_.moved = std::move(moved_);
    }
    PointGrid(const PointGrid&) = delete;
    PointGrid& operator=(const PointGrid&) = delete;

    // The cells of the box around a point widened by the tolerance.
    Reach reach_at(Vec2 p) const {
        return {static_cast<uint16_t>(column(p.x - kTol)),
                static_cast<uint16_t>(column(p.x + kTol)), static_cast<uint16_t>(row(p.y - kTol)),
                static_cast<uint16_t>(row(p.y + kTol))};
    }
    // The cells of the box spanning two vertices, widened by the tolerance:
    // those that their own boxes reach (a cell of a coordinate only grows
    // with it).
    Reach reach(uint32_t a, uint32_t b) const {
        const Reach& p = reach_[a];
        const Reach& q = reach_[b];
        return {std::min(p.c0, q.c0), std::max(p.c1, q.c1), std::min(p.r0, q.r0),
                std::max(p.r1, q.r1)};
    }

    // Visits the vertices in the reached cells, for searches where most of
    // them fail a cheap test (`test`, without side effects): the ids of a
    // run are tested in pairs without a branch each, and a pair where one
    // passes is visited whole, in order.
    template <class Test, class Visit>
    void for_each_in(Reach cells, Test&& test, Visit&& visit) const {
        const size_t c0 = cells.c0;
        const size_t c1 = cells.c1;
        const size_t r0 = cells.r0;
        const size_t r1 = cells.r1;
        // The cells c0…c1 of a row hold one run of ids, in cell order.
        for (size_t r = r0; r <= r1; ++r) {
            const size_t k = r * columns_;
            const uint32_t end = cell_start_[k + c1 + 1];
            uint32_t i = cell_start_[k + c0];
            do {
                unsigned pass = 0;
                for (uint32_t g = 0; g < kGroup; ++g) {
                    pass |= static_cast<unsigned>(i + g < end) &
                            static_cast<unsigned>(test(cell_ids_[i + g], point_at(i + g)));
                }
                if (pass != 0) {
                    for (uint32_t g = 0; g < kGroup && i + g < end; ++g) {
                        visit(cell_ids_[i + g], point_at(i + g));
                    }
                }
                i += kGroup;
            } while (i < end);
        }
    }

    // Whether a vertex in the reached cells may lie on the edge that starts
    // at pa and runs along d (of length squared l2): off its line by less
    // than the search for cuts allows (its cross product with d squared
    // below off_line_squared, see off_line_squared) and strictly between
    // its ends by its projection, as that search tests them. Every vertex
    // that those tests take passes, and the edge's own ends never do: at
    // its start the projection is 0, at its end it is d·d itself, l2 (so a
    // cut's t = projection / l2 < 1 implies a projection below l2). The
    // vertices are tested two at a time in vectors, without a branch per
    // vertex: most edges have none. A run of odd length is tested with the
    // vertex after it (of the next cell, or the padding), unmasked: the
    // answer may then be a needless yes, never a wrong no, and the exact
    // search that follows a yes reads the run alone.
    bool any_on_edge(Reach cells, Vec2 pa, Vec2 d, double l2, double off_line_squared) const {
        const Pair ax = {pa.x, pa.x};
        const Pair ay = {pa.y, pa.y};
        const Pair dx = {d.x, d.x};
        const Pair dy = {d.y, d.y};
        const Pair end_projection = {l2, l2};
        const Pair off = {off_line_squared, off_line_squared};
        const Pair zero = {0.0, 0.0};
        // Each lane stays set while every vertex it tested fails.
        Lanes none = all_lanes();
        for (size_t r = cells.r0; r <= cells.r1; ++r) {
            const size_t k = r * columns_;
            const uint32_t end = cell_start_[k + cells.c1 + 1];
            for (uint32_t i = cell_start_[k + cells.c0]; i < end; i += kGroup) {
                const Pair qx = xs_at(i) - ax;
                const Pair qy = ys_at(i) - ay;
                const Pair crossed = dx * qy - dy * qx;     // cross(d, q)
                const Pair projection = qx * dx + qy * dy;  // dot(q, d)
                // (A NaN product passes, as it passes the search; so does a
                // NaN projection, which the search then refuses.)
                none = both(none, either(either(at_least(crossed * crossed, off),
                                                at_least(zero, projection)),
                                         at_least(projection, end_projection)));
            }
        }
        return !every_lane(none);
    }

    // Whether a vertex at positions from…end − 1 lies within the tolerance
    // of p in both coordinates, tested as any_on_edge does (so a yes may be
    // needless).
    bool any_close(uint32_t from, uint32_t end, Vec2 p) const {
        const Pair px = {p.x, p.x};
        const Pair py = {p.y, p.y};
        const Pair tol = {kTol, kTol};
        Lanes any = no_lanes();
        for (uint32_t i = from; i < end; i += kGroup) {
            any = either(any, both(below(magnitude(xs_at(i) - px), tol),
                                   below(magnitude(ys_at(i) - py), tol)));
        }
        return !no_lane(any);
    }

    // Visits every vertex, cell after cell (each cell's in the order given),
    // with the positions after it in its cell, [next, end): searches from
    // each find their neighbours among the cells just read, and one that
    // reaches only its own cell and wants higher ids reads those alone.
    template <class Visit>
    void for_each_vertex_with_rest(Visit&& visit) const {
        for (size_t c = 0; c + 1 < cell_start_.size(); ++c) {
            const uint32_t end = cell_start_[c + 1];
            for (uint32_t k = cell_start_[c]; k < end; ++k) {
                visit(cell_ids_[k], point_at(k), k + 1, end);
            }
        }
    }
    uint32_t id_at(uint32_t k) const { return cell_ids_[k]; }
    Vec2 point_at(uint32_t k) const { return {cell_xs_[k], cell_ys_[k]}; }
    static bool one_cell(Reach r) { return r.c0 == r.c1 && r.r0 == r.r1; }
    const Reach& reach_of(uint32_t v) const { return reach_[v]; }

    // Drops the vertices that are not the first of their cluster (id[v] !=
    // v) from the cells: the search for vertices on edges never takes them.
    // (One pass over the positions, then one over the cells, each without
    // a branch per step: the cells hold a vertex or two each, so a loop per
    // cell would end at an unforeseen step in most.)
    void drop_clustered(const LargeStore<uint32_t>& id) {
        const uint32_t count = cell_start_.back();
        // The position each one moves to (the next kept vertex's, where it
        // is dropped), and the end.
        LargeStore<uint32_t>& moved = moved_;
        moved.resize(size_t{count} + 1);
        uint32_t to = 0;
        for (uint32_t from = 0; from < count; ++from) {
            const uint32_t v = cell_ids_[from];
            moved[from] = to;
            cell_ids_[to] = v;
            cell_xs_[to] = cell_xs_[from];
            cell_ys_[to] = cell_ys_[from];
            to += static_cast<uint32_t>(id[v] == v);
        }
        moved[count] = to;
        for (uint32_t& start : cell_start_) {
            start = moved[start];
        }
    }

  private:
    static constexpr uint32_t kGroup = 2;

    // The coordinates at positions k and k + 1, read at once.
    static Pair pair_at(const LargeStore<double>& store, uint32_t k) {
        Pair v;
        std::memcpy(&v, store.data() + k, sizeof v);
        return v;
    }
    Pair xs_at(uint32_t k) const { return pair_at(cell_xs_, k); }
    Pair ys_at(uint32_t k) const { return pair_at(cell_ys_, k); }
    static Pair magnitude(Pair v) {
        return std::bit_cast<Pair>(std::bit_cast<Mask>(v) & std::numeric_limits<int64_t>::max());
    }

    // Cells of a coordinate; NaN and overflowed products land in the first.
    // A product with the inverse size orders coordinates as the quotient
    // does, which is all a cell search needs, and the truncation of a
    // positive value is its floor.
    // (The last index is at most 4096: a signed conversion does.)
    static size_t cell_of(double offset, double inverse, double last) {
        const double t = offset * inverse;
        if (!(t > 0)) {
            return 0;
        }
        return static_cast<size_t>(static_cast<int64_t>(t >= last ? last : t));
    }
    size_t column(double x) const { return cell_of(x - min_x_, inverse_width_, last_column_); }
    size_t row(double y) const { return cell_of(y - min_y_, inverse_height_, last_row_); }

    double min_x_ = std::numeric_limits<double>::infinity();
    double min_y_ = std::numeric_limits<double>::infinity();
    double max_x_ = -std::numeric_limits<double>::infinity();
    double max_y_ = -std::numeric_limits<double>::infinity();
    size_t columns_ = 1;
    size_t rows_ = 1;
    double width_ = 1;
    double height_ = 1;
    double inverse_width_ = 1;
    double inverse_height_ = 1;
    double last_column_ = 0;
    double last_row_ = 0;
    MergeRoom& room_;
    LargeStore<Reach> reach_;  // by vertex
    LargeStore<uint32_t> cell_start_;
    LargeStore<uint32_t> cell_ids_;
    // The points of the ids, by coordinate (each pair of neighbours read
    // as one vector).
    LargeStore<double> cell_xs_;
    LargeStore<double> cell_ys_;
    LargeStore<uint32_t> moved_;  // working room of drop_clustered
};

// Vertices within the tolerance of each other in both coordinates become one.
// (Every pair within the tolerance is joined and a cluster is named by its
// lowest index, so the order in which the pairs are found does not matter:
// they are searched for in the grid's order, which keeps the search among
// cells just read.)
// `joined` tells whether any two vertices became one.
// (`parent` is the room to work in.)
LargeStore<uint32_t> cluster_points(const LargeStore<Vec2>& points, const PointGrid& grid,
                                    bool& joined, LargeStore<uint32_t> parent) {
    parent.resize(points.size());
    std::iota(parent.begin(), parent.end(), 0u);
    const auto root = [&](uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    const auto join = [&](uint32_t i, uint32_t j) {
        const uint32_t a = root(i);
        const uint32_t b = root(j);
        parent[std::max(a, b)] = std::min(a, b);
    };
    grid.for_each_vertex_with_rest([&](uint32_t i, Vec2 p, uint32_t next, uint32_t end) {
        const auto close = [i, p](uint32_t j, Vec2 q) {
            return (static_cast<int>(j > i) & static_cast<int>(std::fabs(q.x - p.x) < kTol) &
                    static_cast<int>(std::fabs(q.y - p.y) < kTol)) != 0;
        };
        const PointGrid::Reach reach = grid.reach_of(i);
        if (PointGrid::one_cell(reach)) {
            // Only the vertices after this one in its cell have higher ids.
            if (!grid.any_close(next, end, p)) {
                return;
            }
            for (uint32_t k = next; k < end; ++k) {
                if (close(grid.id_at(k), grid.point_at(k))) {
                    join(i, grid.id_at(k));
                }
            }
            return;
        }
        grid.for_each_in(reach, close, [&](uint32_t j, Vec2 q) {
            if (close(j, q)) {
                join(i, j);
            }
        });
    });
    // A vertex's parent never has a higher index, so in the order of the
    // indices each parent's root is known before it is asked for: one step
    // each, without a branch.
    bool any = false;
    for (uint32_t i = 0; i < parent.size(); ++i) {
        parent[i] = parent[parent[i]];
        any = any | (parent[i] != i);
    }
    joined = any;
    return parent;
}

// The angle of the turn from the direction at angle `back` (pointing back
// along the incoming edge) clockwise to the direction at angle `out`, in
// (0, 2π]; an edge straight back last.
double clockwise_angle(double back, double out) {
    const double a = back - out;
    const double t = std::fmod(a, kTwoPi);
    return t <= 0 ? t + kTwoPi : t;
}

// Whether the turn clockwise from `back` to `u` is smaller (−1) or larger
// (+1) than the turn to `v`, as clockwise_angle orders them, told from the
// signs of cross products: a turn below π has its direction right of the way
// back, and two turns on one side are in the order of their directions. 0
// where a direction lies within 1e-12 (as a sine) of the way back, its
// opposite or the other direction: the rounding of the angles (below 1e-14)
// could order those otherwise.
int compare_turns(Vec2 back, Vec2 u, Vec2 v) {
    const auto size = [](Vec2 a) { return std::fabs(a.x) + std::fabs(a.y); };
    const auto side = [&](Vec2 a, Vec2 b) {
        const double c = cross(a, b);
        const double margin = 1e-12 * size(a) * size(b);
        return c > margin ? 1 : (c < -margin ? -1 : 0);
    };
    const int su = side(back, u);
    const int sv = side(back, v);
    if (su == 0 || sv == 0) {
        return 0;
    }
    if (su != sv) {
        return su < 0 ? -1 : 1;
    }
    return side(u, v);
}

// A bound on the square of a cross product with an edge's direction d (of
// length squared l2) above the square of every one that the search for
// cuts takes as on the edge's line (|cross| < kTol·√l2, each rounded), so
// that the first test needs no root: a thousandth wider, far beyond the
// few roundings of either. Where l2 lies so far out of the normal range
// that the squares could underflow or overflow, no bound (∞).
double off_line_squared(double l2) {
    constexpr double kAllowance = kTol * kTol * 1.001;
    return l2 > 1e-200 && l2 < 1e200 ? kAllowance * l2 : std::numeric_limits<double>::infinity();
}

// The edges of the rings between clustered vertices (`id`), each cut at the
// vertices that lie on it, in order along it; `changed` set where an edge
// was cut or vanished between two vertices of one cluster.
// (`edges` and `cuts` are the room to work in.)
LargeStore<DirectedEdge> cut_edges(const StraightRings& rings, const LargeStore<uint32_t>& id,
                                   const PointGrid& grid, bool& changed,
                                   LargeStore<DirectedEdge> edges,
                                   std::vector<std::pair<double, uint32_t>>& cuts_home) {
    const LargeStore<Vec2>& points = rings.points;
    edges.clear();
    edges.reserve(points.size());
    Borrowed<std::vector<std::pair<double, uint32_t>>> cuts_room(cuts_home);
    std::vector<std::pair<double, uint32_t>>& cuts = cuts_room.store;
    // The edge from a to b cut at the vertices that lie on it (the search
    // that any_on_edge answered yes for: seldom taken, kept out of the loop
    // over the edges).
    const auto cut_at_vertices = [&](uint32_t a, uint32_t b, PointGrid::Reach reach, Vec2 pa,
                                     Vec2 d, double l2) __attribute__((noinline)) {
        const double off_line = kTol * std::sqrt(l2);
        cuts.clear();
        // The tests in order of cost (all must pass): most vertices in the
        // cells the edge's box covers are an end of the edge, lie off its
        // line, or lie on it beyond an end (the next vertices of a line that
        // several edges follow), found without a branch and before the
        // division. (A point whose projection lies at or before the start,
        // or past the end, fails the test of t below as well.)
        const auto near = [a, b, pa, d, l2, off_line](uint32_t c, Vec2 p) {
            const Vec2 q = p - pa;
            const double projection = dot(q, d);
            const bool off = std::fabs(cross(d, q)) >= off_line;
            const bool beyond =
                (static_cast<int>(!(projection > 0)) | static_cast<int>(projection > l2)) != 0;
            return !(static_cast<int>(c == a) | static_cast<int>(c == b) | static_cast<int>(off) |
                     static_cast<int>(beyond));
        };
        const auto cut_at = [&](uint32_t c, Vec2 p) {
            if (!near(c, p) || id[c] != c) {
                return;
            }
            const Vec2 q = p - pa;
            const double t = dot(q, d) / l2;
            if (!(t > 0 && t < 1)) {
                return;
            }
            const Vec2 along = q - d * t;
            if (length_squared(along) >= kTol * kTol) {
                return;
            }
            cuts.push_back({t, c});
        };
        grid.for_each_in(reach, near, cut_at);
        std::sort(cuts.begin(), cuts.end());
        uint32_t from = a;
        for (const auto& [t, c] : cuts) {
            edges.push_back({from, c});
            from = c;
            changed = true;
        }
        edges.push_back({from, b});
    };
    // (Inlined in the loop over the edges: most are kept whole, and the
    // call would cost more than the test.)
    const auto cut_edge = [&](uint32_t ra, uint32_t rb) __attribute__((always_inline)) {
        const uint32_t a = id[ra];
        const uint32_t b = id[rb];
        if (a == b) {
            changed = true;
            return;
        }
        const PointGrid::Reach reach = grid.reach(a, b);
        const Vec2 pa = points[a];
        const Vec2 pb = points[b];
        const Vec2 d = pb - pa;
        const double l2 = length_squared(d);
        if (!grid.any_on_edge(reach, pa, d, l2, off_line_squared(l2))) [[likely]] {
            edges.push_back({a, b});
            return;
        }
        cut_at_vertices(a, b, reach, pa, d, l2);
    };
    for (size_t k = 0; k < rings.size(); ++k) {
        const uint32_t first = rings.starts[k];
        const uint32_t last = rings.starts[k + 1] - 1;
        for (uint32_t v = first; v < last; ++v) {
            cut_edge(v, v + 1);
        }
        cut_edge(last, first);
    }
    return edges;
}

// Outgoing edges of every vertex, in edge order, with the vertex each leads
// to: those of vertex v at [start[v], start[v + 1]).
// (Its stores are taken from the room, empty, with `start` sized for the
// vertices, and given back when it goes.)
struct Outgoing {
    Outgoing(size_t vertices, MergeRoom& room)
        : start(std::move(room.out_start)),
          edges(std::move(room.out_edges)),
          to(std::move(room.out_to)),
          room_(room) {
        start.assign(vertices + 1, 0);
        edges.clear();
        to.clear();
    }
    ~Outgoing() {
        room_.out_start = std::move(start);
        room_.out_edges = std::move(edges);
        room_.out_to = std::move(to);
    }
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;

    LargeStore<uint32_t> start;
    LargeStore<uint32_t> edges;
    LargeStore<uint32_t> to;
    MergeRoom& room_;

    // The ways on from vertex v at positions first(v)…last(v) − 1: the edge
    // at each and the vertex it leads to.
    uint32_t first(uint32_t v) const { return start[v]; }
    uint32_t last(uint32_t v) const { return start[v + 1]; }
    uint32_t edge_at(uint32_t i) const { return edges[i]; }
    uint32_t leads_to(uint32_t i) const { return to[i]; }
};

// The ways on where no edge was cut or vanished: edge v is the one that
// vertex v starts in its ring, from id[v], so each vertex that is alone in
// its cluster has one way on, its own edge, and only the first vertex of a
// cluster of several has more: its own edge, then its fellows' in edge
// order (as list_outgoing would list them). Positions below the vertex
// count are a lone vertex's own edge; those above, in the lists of the
// clusters.
class ClusterWays {
  public:
    // (The clusters' lists are numbered from 1, slot 0 standing for a
    // vertex alone, so that the passes that count and fill the lists take
    // no branch per vertex: which vertices share a cluster varies.)
    ClusterWays(const LargeStore<uint32_t>& id, const LargeStore<DirectedEdge>& edges,
                MergeRoom& room)
        : edges_(edges),
          vertices_(static_cast<uint32_t>(id.size())),
          room_(room),
          slot_(std::move(room.slot)),
          slot_start_(std::move(room.slot_start)),
          members_(std::move(room.members)) {
        slot_.assign(id.size(), 0);
        // The clusters of several, numbered as their second vertex comes.
        uint32_t groups = 0;
        for (uint32_t v = 0; v < vertices_; ++v) {
            const uint32_t root = id[v];
            const uint32_t slot = slot_[root];
            const bool second = (root != v) & (slot == 0);
            groups += static_cast<uint32_t>(second);
            slot_[root] = second ? groups : slot;
        }
        // Counted at slot + 1, then summed: a list's start at its slot.
        slot_start_.assign(size_t{groups} + 2, 0);
        for (uint32_t v = 0; v < vertices_; ++v) {
            ++slot_start_[slot_[id[v]] + 1];
        }
        // The vertices alone are not listed: the lists start from 0.
        slot_start_[1] = 0;
        for (uint32_t g = 1; g <= groups; ++g) {
            slot_start_[g + 1] += slot_start_[g];
        }
        // One place more, where each vertex alone is written and left.
        members_.assign(size_t{slot_start_.back()} + 1, 0);
        Borrowed<LargeStore<uint32_t>> fill_room(room.fill);
        LargeStore<uint32_t>& fill = fill_room.store;
        fill.assign(slot_start_.begin(), slot_start_.end() - 1);
        fill[0] = slot_start_.back();
        // In vertex order, so each list holds its first vertex first.
        for (uint32_t v = 0; v < vertices_; ++v) {
            const uint32_t slot = slot_[id[v]];
            members_[fill[slot]] = v;
            fill[slot] += static_cast<uint32_t>(slot != 0);
        }
    }

    ~ClusterWays() {
        room_.slot = std::move(slot_);
        room_.slot_start = std::move(slot_start_);
        room_.members = std::move(members_);
    }
    ClusterWays(const ClusterWays&) = delete;
    ClusterWays& operator=(const ClusterWays&) = delete;

    // Whether a vertex has two ways on or more (rings join there).
    bool joins() const { return slot_start_.size() > 2; }

    uint32_t first(uint32_t v) const {
        const uint32_t s = slot_[v];
        const uint32_t listed = vertices_ + slot_start_[s];
        return s == 0 ? v : listed;
    }
    uint32_t last(uint32_t v) const {
        const uint32_t s = slot_[v];
        const uint32_t listed = vertices_ + slot_start_[s + 1];
        return s == 0 ? v + 1 : listed;
    }
    uint32_t edge_at(uint32_t i) const { return i < vertices_ ? i : members_[i - vertices_]; }
    uint32_t leads_to(uint32_t i) const { return edges_[edge_at(i)].to; }

  private:
    const LargeStore<DirectedEdge>& edges_;
    uint32_t vertices_ = 0;
    MergeRoom& room_;
    LargeStore<uint32_t> slot_;        // by vertex: its cluster's list, or 0
    LargeStore<uint32_t> slot_start_;  // by slot; slot 0's is not read
    LargeStore<uint32_t> members_;
};

// Lists the edges not yet used as `out` (whose `start` holds an entry per
// vertex and one more); whether a vertex is left with two or more, where
// rings that touch there join.
bool list_outgoing(const LargeStore<DirectedEdge>& edges, const LargeStore<uint8_t>& used,
                   Outgoing& out, LargeStore<uint32_t>& fill_home) {
    const size_t vertices = out.start.size() - 1;
    std::fill(out.start.begin(), out.start.end(), 0);
    for (uint32_t e = 0; e < edges.size(); ++e) {
        if (used[e] == 0) {
            ++out.start[edges[e].from + 1];
        }
    }
    // (Without a branch per vertex: which ones join rings varies.)
    bool joins = false;
    for (size_t v = 0; v < vertices; ++v) {
        joins = joins | (out.start[v + 1] > 1);
        out.start[v + 1] += out.start[v];
    }
    // One more entry: the search for opposite edges reads a vertex's first
    // way on whether it has one or not.
    out.edges.resize(out.start.back());
    out.to.resize(out.start.back() + 1, std::numeric_limits<uint32_t>::max());
    Borrowed<LargeStore<uint32_t>> fill_room(fill_home);
    LargeStore<uint32_t>& fill = fill_room.store;
    fill.assign(out.start.begin(), out.start.end() - 1);
    for (uint32_t e = 0; e < edges.size(); ++e) {
        if (used[e] == 0) {
            const uint32_t at = fill[edges[e].from]++;
            out.edges[at] = e;
            out.to[at] = edges[e].to;
        }
    }
    return joins;
}

// Whether an edge has a partner to cancel against: one that leaves its end
// for its start. Where none has (a result without shared edges), nothing
// cancels. Mostly a vertex has one way on: it is tested without a branch,
// the others (where rings join) in a loop that then seldom runs.
template <class Ways>
bool has_opposite_edge(const LargeStore<DirectedEdge>& edges, const Ways& out) {
    bool has_opposite = false;
    for (size_t e = 0; e < edges.size() && !has_opposite; ++e) {
        const DirectedEdge d = edges[e];
        const uint32_t first = out.first(d.to);
        const uint32_t last = out.last(d.to);
        has_opposite = (first < last) & (out.leads_to(first) == d.from);
        for (uint32_t i = first + 1; i < last; ++i) {
            has_opposite = has_opposite || out.leads_to(i) == d.from;
        }
    }
    return has_opposite;
}

// Cancels pairs of opposite edges (marks both used): in edge order, an edge
// cancels the latest waiting edge that runs the other way between the same
// two vertices, else waits itself. Edges grouped by their two vertices meet
// only their own group: they are bucketed by their lower vertex in edge
// order, and a bucket of two or more is sorted by the higher vertex (edge
// order kept within a group). Whether a pair cancelled.
bool cancel_opposite_edges(const LargeStore<DirectedEdge>& edges, size_t vertices,
                           LargeStore<uint8_t>& used, MergeRoom& room) {
    bool cancelled = false;
    Borrowed<LargeStore<uint32_t>> low_start_room(room.low_start);
    LargeStore<uint32_t>& low_start = low_start_room.store;
    low_start.assign(vertices + 1, 0);
    for (const DirectedEdge& d : edges) {
        ++low_start[std::min(d.from, d.to) + 1];
    }
    for (size_t v = 0; v < vertices; ++v) {
        low_start[v + 1] += low_start[v];
    }
    // (Every entry is written below.)
    Borrowed<LargeStore<uint32_t>> by_low_room(room.by_low);
    LargeStore<uint32_t>& by_low = by_low_room.store;
    by_low.resize(edges.size());
    {
        Borrowed<LargeStore<uint32_t>> fill_room(room.fill);
        LargeStore<uint32_t>& fill = fill_room.store;
        fill.assign(low_start.begin(), low_start.end() - 1);
        for (uint32_t e = 0; e < edges.size(); ++e) {
            by_low[fill[std::min(edges[e].from, edges[e].to)]++] = e;
        }
    }
    const auto high = [&](uint32_t e) { return std::max(edges[e].from, edges[e].to); };
    // Waiting, from the lower vertex and from the higher one.
    Borrowed<std::vector<uint32_t>> forward_room(room.forward);
    Borrowed<std::vector<uint32_t>> backward_room(room.backward);
    std::vector<uint32_t>& forward = forward_room.store;
    std::vector<uint32_t>& backward = backward_room.store;
    for (size_t v = 0; v < vertices; ++v) {
        const auto first = by_low.begin() + low_start[v];
        const auto last = by_low.begin() + low_start[v + 1];
        if (last - first < 2) {
            continue;  // a group of one cancels nothing
        }
        std::sort(first, last, [&](uint32_t a, uint32_t b) {
            const uint32_t ha = high(a);
            const uint32_t hb = high(b);
            return ha != hb ? ha < hb : a < b;
        });
        for (auto g = first; g != last;) {
            auto end = g;
            forward.clear();
            backward.clear();
            for (; end != last && high(*end) == high(*g); ++end) {
                const uint32_t e = *end;
                const bool up = edges[e].from < edges[e].to;
                std::vector<uint32_t>& opposite = up ? backward : forward;
                if (!opposite.empty()) {
                    used[opposite.back()] = 1;
                    opposite.pop_back();
                    used[e] = 1;
                    cancelled = true;
                    continue;
                }
                (up ? forward : backward).push_back(e);
            }
            g = end;
        }
    }
    return cancelled;
}

constexpr uint32_t kNoEdge = std::numeric_limits<uint32_t>::max();

// An edge leaving a vertex, and the vertex it leads to.
struct WayOn {
    uint32_t edge = kNoEdge;
    uint32_t to = kNoEdge;
};

// The walk that traces the rings again over the edges left, with their
// ways on from each vertex (Outgoing or ClusterWays).
template <class Ways>
class RingTracer {
  public:
    RingTracer(const LargeStore<Vec2>& points, const LargeStore<DirectedEdge>& edges,
               LargeStore<uint8_t>& used, const Ways& out, MergeRoom& room)
        : points_(points),
          edges_(edges),
          used_(used),
          out_(out),
          room_(room),
          ring_(std::move(room.ring)),
          out_angle_(std::move(room.out_angle)) {
        out_angle_.clear();
    }
    ~RingTracer() {
        room_.ring = std::move(ring_);
        room_.out_angle = std::move(out_angle_);
    }
    RingTracer(const RingTracer&) = delete;
    RingTracer& operator=(const RingTracer&) = delete;

    // Every ring from the edges not yet used, each of three points or more
    // appended to `traced`.
    void trace_all(std::vector<Polygon>& traced) {
        for (uint32_t start = 0; start < edges_.size(); ++start) {
            if (used_[start] != 0) {
                continue;
            }
            trace_from(start);
            if (ring_.size() >= 3) {
                traced.push_back(Polygon::from_parts_unchecked(
                    std::vector<Vec2>(ring_.begin(), ring_.end()), {}));
            }
        }
    }

  private:
    // The ring that starts with edge `start`, into ring_.
    void trace_from(uint32_t start) {
        ring_.clear();
        // Edge e runs from `from` to `at`.
        uint32_t e = start;
        uint32_t from = edges_[start].from;
        uint32_t at = edges_[start].to;
        for (size_t steps = 0; steps <= edges_.size(); ++steps) {
            used_[e] = 1;
            ring_.push_back(points_[from]);
            // Mostly a vertex has one way on, taken where it is open (as
            // way_on would), without way_on's set-up for comparing turns.
            const uint32_t first = out_.first(at);
            WayOn next;
            if (out_.last(at) == first + 1) [[likely]] {
                const uint32_t o = out_.edge_at(first);
                if (used_[o] == 0 || o == start) {
                    next = {o, out_.leads_to(first)};
                }
            } else {
                next = way_on(start, from, at);
            }
            if (next.edge == start || next.edge == kNoEdge) {
                break;
            }
            e = next.edge;
            from = at;
            at = next.to;
        }
    }

    // The first way on from `at` with the least clockwise turn from the way
    // back to `from` (none where every way on is used, `start` open to close
    // the ring). A vertex left with one way on takes it; otherwise the turns
    // are ordered by their sides of the way back and of one another, and
    // only where a direction lies too near another for those signs to match
    // the order of the angles are the angles compared.
    WayOn way_on(uint32_t start, uint32_t from, uint32_t at) {
        const uint32_t first = out_.first(at);
        const uint32_t last = out_.last(at);
        const auto open = [&](uint32_t o) { return used_[o] == 0 || o == start; };
        const Vec2 back = points_[from] - points_[at];
        const auto direction = [&](uint32_t i) { return points_[out_.leads_to(i)] - points_[at]; };
        WayOn next;
        // The direction of `next`, found at its first comparison.
        uint32_t next_at = 0;
        bool compared = false;
        Vec2 next_direction{};
        for (uint32_t i = first; i < last; ++i) {
            const uint32_t o = out_.edge_at(i);
            if (!open(o)) {
                continue;
            }
            if (next.edge == kNoEdge) {
                next = {o, out_.leads_to(i)};
                next_at = i;
                continue;
            }
            if (!compared) {
                next_direction = direction(next_at);
                compared = true;
            }
            const Vec2 d = direction(i);
            const int order = compare_turns(back, d, next_direction);
            if (order == 0) {
                return way_on_by_angles(first, last, back, open, direction);
            }
            if (order < 0) {
                next = {o, out_.leads_to(i)};
                next_direction = d;
            }
        }
        return next;
    }

    // The same by the direction angles of the ways on (each out-edge's found
    // once and kept).
    template <class Open, class Direction>
    WayOn way_on_by_angles(uint32_t first, uint32_t last, Vec2 back, const Open& open,
                           const Direction& direction) {
        WayOn next;
        double best = std::numeric_limits<double>::infinity();
        const double back_angle = std::atan2(back.y, back.x);
        if (out_angle_.empty()) {
            out_angle_.assign(edges_.size(), std::numeric_limits<double>::quiet_NaN());
        }
        for (uint32_t i = first; i < last; ++i) {
            const uint32_t o = out_.edge_at(i);
            if (!open(o)) {
                continue;
            }
            if (std::isnan(out_angle_[o])) {
                const Vec2 out = direction(i);
                out_angle_[o] = std::atan2(out.y, out.x);
            }
            const double turn = clockwise_angle(back_angle, out_angle_[o]);
            if (turn < best) {
                best = turn;
                next = {o, out_.leads_to(i)};
            }
        }
        return next;
    }

    const LargeStore<Vec2>& points_;
    const LargeStore<DirectedEdge>& edges_;
    LargeStore<uint8_t>& used_;  // the edges cancelled or traced
    const Ways& out_;
    MergeRoom& room_;
    std::vector<Vec2> ring_;  // gathered here, then copied at its size
    // The direction angle of each edge leaving a vertex where the angles are
    // compared (NaN until then; the store is filled at the first such
    // vertex).
    LargeStore<double> out_angle_;
};

}  // namespace

size_t MergeRoom::kept_bytes() const {
    size_t bytes = 0;
    const auto add = [&](const auto&... stores) {
        ((bytes += stores.capacity() * sizeof(stores[0])), ...);
    };
    add(cells, reach, cell_start, cell_ids, cell_xs, cell_ys, moved, id, edges, cuts, slot,
        slot_start, members, used, out_start, out_edges, out_to, fill, low_start, by_low, forward,
        backward, ring, out_angle);
    return bytes;
}

bool merge_shared_edges(const StraightRings& rings, std::vector<Polygon>& traced) {
    MergeRoom room;
    return merge_shared_edges(rings, traced, room);
}

bool merge_shared_edges(const StraightRings& rings, std::vector<Polygon>& traced, MergeRoom& room) {
    if (rings.size() == 0) {
        return false;
    }
    const LargeStore<Vec2>& points = rings.points;
    PointGrid grid(points, room);
    bool joined = false;
    Borrowed<LargeStore<uint32_t>> id_room(room.id);
    id_room.store = cluster_points(points, grid, joined, std::move(id_room.store));
    const LargeStore<uint32_t>& id = id_room.store;
    if (joined) {
        grid.drop_clustered(id);
    }

    bool changed = false;
    Borrowed<LargeStore<DirectedEdge>> edges_room(room.edges);
    edges_room.store = cut_edges(rings, id, grid, changed, std::move(edges_room.store), room.cuts);
    const LargeStore<DirectedEdge>& edges = edges_room.store;
    // Uncut edges between vertices that are all apart: each vertex is the
    // start of one edge, and two edges run between the same two vertices
    // only in a ring of two. Then nothing below cancels or splits.
    if (!changed) {
        bool apart = !joined;
        for (size_t k = 0; apart && k < rings.size(); ++k) {
            apart = rings.starts[k + 1] - rings.starts[k] > 2;
        }
        if (apart) {
            return false;
        }
        // Rings that only touch at vertices (or rings of two points): edge
        // v is vertex v's own, and the ways on come from the clusters
        // alone. Where no edge has a partner to cancel against, the rings
        // are traced over those, as below over the full lists. (The
        // positions of ClusterWays count the vertices twice.)
        if (edges.size() == points.size() && points.size() < (size_t{1} << 31)) {
            const ClusterWays ways(id, edges, room);
            if (!has_opposite_edge(edges, ways)) {
                if (!ways.joins()) {
                    return false;
                }
                Borrowed<LargeStore<uint8_t>> used_room(room.used);
                LargeStore<uint8_t>& used = used_room.store;
                used.assign(edges.size(), 0);
                RingTracer(points, edges, used, ways, room).trace_all(traced);
                return true;
            }
        }
    }

    // The edges cancelled or traced, apart from the edges (a store that
    // stays in the cache where the edges do not).
    Borrowed<LargeStore<uint8_t>> used_room(room.used);
    LargeStore<uint8_t>& used = used_room.store;
    used.assign(edges.size(), 0);
    // (Its lists start empty, as list_outgoing first finds them.)
    Outgoing out(points.size(), room);
    changed = list_outgoing(edges, used, out, room.fill) || changed;
    if (has_opposite_edge(edges, out) && cancel_opposite_edges(edges, points.size(), used, room)) {
        changed = true;
        changed = list_outgoing(edges, used, out, room.fill) || changed;
    }
    if (!changed) {
        return false;
    }
    RingTracer(points, edges, used, out, room).trace_all(traced);
    return true;
}

}  // namespace lib_polygon::clip
