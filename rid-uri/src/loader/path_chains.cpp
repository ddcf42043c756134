#include "rid_uri/loader/path_chains.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "lib_base/saturate.hpp"

namespace rid_uri::loader {
namespace {

struct End {
    double x;
    double y;
};

double distance(End p, End q) {
    return std::hypot(p.x - q.x, p.y - q.y);
}

bool meet(End p, End q) {
    return distance(p, q) <= kChainTolerance;
}

// What the chaining joins: a loose line (no path) or an open path of the
// importer, by its two ends.
struct Piece {
    End a;
    End b;
    const lib_polygon::FittedPath* path = nullptr;
    const std::string* layer = nullptr;
};

// A piece as the chain runs through it: forwards, or backwards from its end.
struct Run {
    End start;
    End end;
    std::size_t piece;
    bool reversed;
};

Run forwards(const Piece& p, std::size_t index) {
    return {p.a, p.b, index, false};
}

Run backwards(const Piece& p, std::size_t index) {
    return {p.b, p.a, index, true};
}

// ---------------------------------------------------------------------------
// Finding the end nearest a point.

// One end of a piece: its start (a) or its end (b).
struct EndRef {
    std::size_t piece = 0;
    bool is_end = false;

    friend bool operator<(const EndRef& x, const EndRef& y) {
        return x.piece != y.piece ? x.piece < y.piece : x.is_end < y.is_end;
    }
};

// Keys of the two hashes: a point's coordinates as bits (-0.0 read as 0.0),
// and a cell of the grid.
using PointKey = std::pair<std::uint64_t, std::uint64_t>;
using Cell = std::pair<std::int64_t, std::int64_t>;

template <class Key>
struct PairHash {
    std::size_t operator()(const Key& k) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(k.first)) *
                   0x9e3779b97f4a7c15ULL ^
               std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(k.second));
    }
};

PointKey point_key(End p) {
    return {std::bit_cast<std::uint64_t>(p.x + 0.0), std::bit_cast<std::uint64_t>(p.y + 0.0)};
}

// Grid cells are clamped so that a neighbour's index never overflows.
constexpr std::int64_t kCellLimit = std::int64_t{1} << 62;

std::int64_t cell_index(double v, double width) {
    return std::clamp(lib_base::saturating_cast<std::int64_t>(std::floor(v / width)), -kCellLimit,
                      kCellLimit);
}

Cell cell_of(End p, double width) {
    return {cell_index(p.x, width), cell_index(p.y, width)};
}

// The ends of every piece, found nearest first. Ends that coincide are
// kept together in one run per point, in piece order, for the joins of
// pieces drawn end to end (most of them, however many ends meet at one
// point); every end is also in a k-d tree that counts the ends left under
// each node, for ends that meet within the tolerance off one point, so
// that a look-up costs about the logarithm of the ends however closely
// they crowd. Ends of pieces taken are passed over: a run drops them once
// they are as many as those left, and the tree skips a node with none left.
class EndIndex {
  public:
    explicit EndIndex(const std::vector<Piece>& pieces)
        : pieces_(pieces), taken_(pieces.size(), false) {
        const std::size_t n = 2 * pieces.size();
        tree_.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const EndRef e{k / 2, k % 2 == 1};
            tree_[k] = {end_of(e), e};
        }
        build_runs();
        leaf_of_.assign(n, 0);
        if (n > 0) {
            nodes_.reserve(2 * n / kLeafEnds + 1);
            build_tree(0, n, kNoNode);
        }
    }

    bool taken(std::size_t piece) const { return taken_[piece]; }

    void take(std::size_t piece) {
        taken_[piece] = true;
        for (const bool is_end : {false, true}) {
            const End e = end_of({piece, is_end});
            drop_taken(runs_[run_of_.find(point_key(e))->second]);
            for (std::size_t node = leaf_of_[2 * piece + (is_end ? 1 : 0)]; node != kNoNode;
                 node = nodes_[node].parent) {
                --nodes_[node].left_ends;
            }
        }
    }

    // The end left that lies nearest `p`, within the tolerance: the first
    // in piece order among equals, a start before an end.
    std::optional<EndRef> nearest(End p) {
        if (const auto run = run_of_.find(point_key(p)); run != run_of_.end()) {
            // Every end of the run before its first is taken.
            Run& r = runs_[run->second];
            while (r.first < r.end && taken_[by_point_[r.first].piece]) {
                ++r.first;
            }
            if (r.first < r.end) {
                return by_point_[r.first];
            }
        }
        Best best;
        if (!nodes_.empty()) {
            search(0, p, best);
        }
        return best.end;
    }

  private:
    static constexpr std::size_t kNoNode = SIZE_MAX;
    // Ends a leaf of the tree holds at most.
    static constexpr std::size_t kLeafEnds = 8;

    // The ends at one point: a range of `by_point_` (its end shrinks as
    // taken ones are dropped), how many of the range are taken, and where
    // the ends not taken begin.
    struct Run {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t taken = 0;
        std::size_t first = 0;
    };
    // A node of the tree over its range of `tree_`: a leaf, or split at
    // `split` along x or y into two halves (ends on the split may lie in
    // either); with the count of its ends not taken.
    struct Node {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t parent = kNoNode;
        std::size_t low = kNoNode;
        std::size_t high = kNoNode;
        double split = 0.0;
        bool along_x = true;
        std::size_t left_ends = 0;
    };
    struct Best {
        std::optional<EndRef> end;
        double distance = kChainTolerance;
    };
    // An end in the tree, with its point.
    struct TreeEnd {
        End at;
        EndRef ref;
    };

    End end_of(const EndRef& e) const { return e.is_end ? pieces_[e.piece].b : pieces_[e.piece].a; }

    void build_runs() {
        std::vector<std::pair<PointKey, EndRef>> keyed;
        keyed.reserve(tree_.size());
        for (const TreeEnd& e : tree_) {
            keyed.push_back({point_key(e.at), e.ref});
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.second < y.second;
        });
        by_point_.reserve(keyed.size());
        run_of_.reserve(keyed.size());
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            if (k == 0 || keyed[k].first != keyed[k - 1].first) {
                run_of_.emplace(keyed[k].first, runs_.size());
                runs_.push_back({k, k, 0, k});
            }
            by_point_.push_back(keyed[k].second);
            runs_.back().end = k + 1;
        }
    }

    // One end of the run belongs to a piece now taken.
    void drop_taken(Run& run) {
        if (++run.taken * 2 < run.end - run.begin) {
            return;
        }
        std::size_t kept = run.begin;
        for (std::size_t k = run.begin; k < run.end; ++k) {
            if (!taken_[by_point_[k].piece]) {
                by_point_[kept++] = by_point_[k];
            }
        }
        run.end = kept;
        run.taken = 0;
        run.first = run.begin;
    }

    // The node over `tree_`[begin, end), split at its middle along the
    // wider spread of its ends; its index.
    std::size_t build_tree(std::size_t begin, std::size_t end, std::size_t parent) {
        const std::size_t index = nodes_.size();
        nodes_.push_back({begin, end, parent, kNoNode, kNoNode, 0.0, true, end - begin});
        if (end - begin <= kLeafEnds) {
            for (std::size_t k = begin; k < end; ++k) {
                leaf_of_[2 * tree_[k].ref.piece + (tree_[k].ref.is_end ? 1 : 0)] = index;
            }
            return index;
        }
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (std::size_t k = begin; k < end; ++k) {
            const End e = tree_[k].at;
            x0 = std::min(x0, e.x);
            x1 = std::max(x1, e.x);
            y0 = std::min(y0, e.y);
            y1 = std::max(y1, e.y);
        }
        const bool along_x = x1 - x0 >= y1 - y0;
        const auto coordinate = [&](const TreeEnd& e) { return along_x ? e.at.x : e.at.y; };
        const std::size_t middle = begin + (end - begin) / 2;
        const auto first = tree_.begin();
        std::nth_element(
            first + static_cast<std::ptrdiff_t>(begin), first + static_cast<std::ptrdiff_t>(middle),
            first + static_cast<std::ptrdiff_t>(end), [&](const TreeEnd& x, const TreeEnd& y) {
                const double cx = coordinate(x);
                const double cy = coordinate(y);
                return cx != cy ? cx < cy : x.ref < y.ref;
            });
        nodes_[index].split = coordinate(tree_[middle]);
        nodes_[index].along_x = along_x;
        const std::size_t low = build_tree(begin, middle, index);
        const std::size_t high = build_tree(middle, end, index);
        nodes_[index].low = low;
        nodes_[index].high = high;
        return index;
    }

    void search(std::size_t index, End p, Best& best) const {
        const Node& node = nodes_[index];
        if (node.left_ends == 0) {
            return;
        }
        if (node.low == kNoNode) {
            for (std::size_t k = node.begin; k < node.end; ++k) {
                const EndRef& e = tree_[k].ref;
                if (taken_[e.piece]) {
                    continue;
                }
                const double d = distance(tree_[k].at, p);
                if (d < best.distance || (d == best.distance && (!best.end || e < *best.end))) {
                    best = {e, d};
                }
            }
            return;
        }
        const double offset = (node.along_x ? p.x : p.y) - node.split;
        search(offset < 0.0 ? node.low : node.high, p, best);
        // The other half lies at least |offset| away; an end as near as the
        // best may still come first in piece order.
        if (std::fabs(offset) <= best.distance) {
            search(offset < 0.0 ? node.high : node.low, p, best);
        }
    }

    const std::vector<Piece>& pieces_;
    std::vector<bool> taken_;
    std::vector<EndRef> by_point_;
    std::vector<Run> runs_;
    std::unordered_map<PointKey, std::size_t, PairHash<PointKey>> run_of_;
    std::vector<TreeEnd> tree_;
    std::vector<Node> nodes_;
    // The leaf of each end (2 · piece, plus 1 for its end).
    std::vector<std::size_t> leaf_of_;
};

// ---------------------------------------------------------------------------
// A chain made a path.

// Appends the run's vertices and edge arcs to `out`. A backward run takes
// the path's vertices in reverse, each arc on the edge it now leaves from,
// with its centre kept and its direction turned. Where two pieces meet, the
// point kept is the earlier one's end, as for lines, unless only the later
// one begins with an arc: then its start, so that arc keeps its exact ends.
// Two arcs that meet off one point are joined by a short line: an arc's
// ends, centre and radius are never moved.
void append_run(lib_polygon::FittedPath& out, const Run& run, const Piece& piece) {
    using lib_polygon::EdgeArc;
    if (piece.path == nullptr) {
        // Drawings may hold many thousands of lines: no copies for them.
        if (out.vertices.empty()) {
            out.vertices.push_back({run.start.x, run.start.y});
            out.edge_arcs.push_back(EdgeArc::straight());
        }
        out.vertices.push_back({run.end.x, run.end.y});
        out.edge_arcs.push_back(EdgeArc::straight());
        return;
    }
    std::vector<lib_polygon::Vec2> vertices;
    std::vector<EdgeArc> arcs;
    if (!run.reversed) {
        vertices = piece.path->vertices;
        arcs = piece.path->edge_arcs;
    } else {
        const auto& v = piece.path->vertices;
        const auto& a = piece.path->edge_arcs;
        const std::size_t count = v.size();
        vertices.assign(v.rbegin(), v.rend());
        arcs.assign(count, EdgeArc::straight());
        for (std::size_t i = 0; i + 1 < count; ++i) {
            arcs[i] = a[count - 2 - i];
            if (!arcs[i].is_straight()) {
                arcs[i].clockwise = !arcs[i].clockwise;
            }
        }
    }
    if (out.vertices.empty()) {
        out.vertices = std::move(vertices);
        out.edge_arcs = std::move(arcs);
        return;
    }
    const bool earlier_ends_straight = !out.edge_arcs[out.edge_arcs.size() - 2].is_active();
    const bool later_starts_straight = !arcs.front().is_active();
    if (!earlier_ends_straight && !later_starts_straight &&
        out.vertices.back() != vertices.front()) {
        // Two arcs that meet within the tolerance but not on one point: a
        // short line bridges them, so that neither moves its end off its
        // circle.
        out.vertices.insert(out.vertices.end(), vertices.begin(), vertices.end());
        out.edge_arcs.insert(out.edge_arcs.end(), arcs.begin(), arcs.end());
        return;
    }
    if (earlier_ends_straight && !later_starts_straight) {
        out.vertices.back() = vertices.front();
    }
    out.edge_arcs.back() = arcs.front();
    out.vertices.insert(out.vertices.end(), vertices.begin() + 1, vertices.end());
    out.edge_arcs.insert(out.edge_arcs.end(), arcs.begin() + 1, arcs.end());
}

// A closed chain ends on its first point: the line at either end takes the
// other end's point, or, where both ends are arcs, a short line closes it.
void close_exactly(lib_polygon::FittedPath& path) {
    auto& v = path.vertices;
    auto& arcs = path.edge_arcs;
    if (v.front() == v.back()) {
        return;
    }
    if (!arcs[arcs.size() - 2].is_active()) {
        v.back() = v.front();
    } else if (!arcs.front().is_active()) {
        v.front() = v.back();
    } else {
        v.push_back(v.front());
        arcs.push_back(lib_polygon::EdgeArc::straight());
    }
}

// A closed chain of straight edges whose area is below this times the
// square of its length encloses nothing: it stays open.
constexpr double kDegenerateAreaRatio = 1e-9;

// Whether a chain whose ends meet closes: more than one piece, or one
// piece with an arc (an ARC or a polyline drawn nearly round), and never
// as a path that encloses nothing (a line drawn there and back).
bool closes(const std::deque<Run>& chain, const std::vector<Piece>& all) {
    if (!meet(chain.back().end, chain.front().start)) {
        return false;
    }
    bool curved = false;
    for (const Run& run : chain) {
        const lib_polygon::FittedPath* path = all[run.piece].path;
        if (path != nullptr) {
            for (const lib_polygon::EdgeArc& arc : path->edge_arcs) {
                curved = curved || arc.is_active();
            }
        }
    }
    if (chain.size() == 1 && !curved) {
        return false;
    }
    if (curved) {
        return true;
    }
    // Shoelace area and length of the chain's points, closed.
    double area = 0.0;
    double length = 0.0;
    End previous = chain.back().end;
    const auto add = [&](End p) {
        area += previous.x * p.y - p.x * previous.y;
        length += std::hypot(p.x - previous.x, p.y - previous.y);
        previous = p;
    };
    for (const Run& run : chain) {
        const lib_polygon::FittedPath* path = all[run.piece].path;
        if (path == nullptr) {
            add(run.start);
            add(run.end);
            continue;
        }
        const auto& v = path->vertices;
        for (std::size_t k = 0; k < v.size(); ++k) {
            const auto& p = v[run.reversed ? v.size() - 1 - k : k];
            add({p.x, p.y});
        }
    }
    return std::fabs(area) / 2.0 > kDegenerateAreaRatio * length * length;
}

// The pieces in the order the chaining prefers them: the open paths in
// entity order, then the lines; and the piece of each open path.
struct Pieces {
    std::vector<Piece> all;
    std::vector<std::optional<std::size_t>> of_path;
    std::size_t first_line = 0;
};

Pieces collect_pieces(const std::vector<DxfPath>& paths, const std::vector<DxfLine>& lines) {
    Pieces out;
    out.of_path.resize(paths.size());
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const auto& v = paths[p].path.vertices;
        if (paths[p].closed || v.size() < 2) {
            continue;
        }
        out.of_path[p] = out.all.size();
        out.all.push_back({{v.front().x, v.front().y},
                           {v.back().x, v.back().y},
                           &paths[p].path,
                           &paths[p].layer});
    }
    out.first_line = out.all.size();
    for (const DxfLine& l : lines) {
        out.all.push_back({{l.x1, l.y1}, {l.x2, l.y2}, nullptr, &l.layer});
    }
    return out;
}

// The chain that grows from `first`: at its end, then at its start, by the
// nearest end left each time.
std::deque<Run> grow_chain(std::size_t first, const std::vector<Piece>& all, EndIndex& index) {
    std::deque<Run> chain{forwards(all[first], first)};
    index.take(first);
    while (const auto e = index.nearest(chain.back().end)) {
        chain.push_back(e->is_end ? backwards(all[e->piece], e->piece)
                                  : forwards(all[e->piece], e->piece));
        index.take(e->piece);
    }
    // A piece whose end meets the chain's start comes before it as drawn.
    while (const auto e = index.nearest(chain.front().start)) {
        chain.push_front(e->is_end ? forwards(all[e->piece], e->piece)
                                   : backwards(all[e->piece], e->piece));
        index.take(e->piece);
    }
    return chain;
}

// The chain as one path, named after the piece it started from.
DxfPath path_of_chain(const std::deque<Run>& chain, std::size_t first,
                      const std::vector<Piece>& all) {
    DxfPath out;
    out.layer = *all[first].layer;
    for (const Run& run : chain) {
        append_run(out.path, run, all[run.piece]);
    }
    out.closed = closes(chain, all);
    if (out.closed) {
        close_exactly(out.path);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Pieces drawn twice.

bool near_repeat(lib_polygon::Vec2 p, lib_polygon::Vec2 q) {
    return std::fabs(p.x - q.x) <= kRepeatTolerance && std::fabs(p.y - q.y) <= kRepeatTolerance;
}

bool same_arc(const lib_polygon::EdgeArc& x, const lib_polygon::EdgeArc& y, bool turned,
              lib_polygon::Vec2 from) {
    if (x.is_active() != y.is_active()) {
        return false;
    }
    if (!x.is_active()) {
        return true;
    }
    // A centre follows the ends by more than they move on a flat arc.
    const double radius = lib_polygon::length(from - x.center);
    const double within = kRepeatTolerance * (1.0 + radius);
    return std::fabs(x.center.x - y.center.x) <= within &&
           std::fabs(x.center.y - y.center.y) <= within && (x.clockwise != y.clockwise) == turned;
}

// Whether b is a drawing of a again, forwards or backwards: vertices
// reversed, each arc on the edge it now leaves from, turned.
bool same_path(const DxfPath& a, const DxfPath& b) {
    if (a.closed != b.closed) {
        return false;
    }
    const auto& va = a.path.vertices;
    const auto& vb = b.path.vertices;
    const auto& ea = a.path.edge_arcs;
    const auto& eb = b.path.edge_arcs;
    const std::size_t n = va.size();
    if (n == 0 || vb.size() != n || ea.size() != n || eb.size() != n) {
        return false;
    }
    bool forward = true;
    for (std::size_t i = 0; i < n && forward; ++i) {
        forward = near_repeat(va[i], vb[i]) && same_arc(ea[i], eb[i], false, va[i]);
    }
    if (forward) {
        return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!near_repeat(va[i], vb[n - 1 - i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!same_arc(ea[i], eb[n - 2 - i], true, va[i])) {
            return false;
        }
    }
    return true;
}

// The pieces kept so far under the pair of grid cells of their first and
// last points, the pair in cell order so that a piece drawn the other way
// round comes under the same pair. A repeat's points lie within the repeat
// tolerance of the piece's, so in the same cells unless one lies that near
// a cell's side, when the neighbour beyond is looked in too: pieces only
// meet the pieces that share both their cells, never every piece from one
// point (a star of lines, a fan).
class RepeatGrid {
  public:
    template <class Same>
    bool repeats(lib_polygon::Vec2 first, lib_polygon::Vec2 last, Same&& same) const {
        std::vector<Cell> from;
        std::vector<Cell> to;
        cells_near(first, from);
        cells_near(last, to);
        for (const Cell& a : from) {
            for (const Cell& b : to) {
                const auto it = kept_.find(ordered(a, b));
                if (it == kept_.end()) {
                    continue;
                }
                for (const std::size_t j : it->second) {
                    if (same(j)) {
                        return true;
                    }
                }
            }
        }
        return false;
    }
    void keep(lib_polygon::Vec2 first, lib_polygon::Vec2 last, std::size_t index) {
        kept_[ordered(cell_of({first.x, first.y}, kCell), cell_of({last.x, last.y}, kCell))]
            .push_back(index);
    }

  private:
    // Cells a thousand times as wide as the tolerance: a point lies near a
    // side once in five hundred.
    static constexpr double kCell = 1000.0 * kRepeatTolerance;
    using Key = std::pair<Cell, Cell>;

    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return PairHash<Cell>{}(k.first) * 0x9e3779b97f4a7c15ULL ^ PairHash<Cell>{}(k.second);
        }
    };

    static Key ordered(const Cell& a, const Cell& b) { return a < b ? Key{a, b} : Key{b, a}; }

    // The point's cell, and those beyond the sides it lies within the
    // tolerance of.
    static void cells_near(lib_polygon::Vec2 p, std::vector<Cell>& out) {
        const auto near = [](double v, std::int64_t(&cells)[2]) {
            cells[0] = cell_index(v, kCell);
            const double within = v / kCell - std::floor(v / kCell);
            const double margin = 2.0 * kRepeatTolerance / kCell;
            if (within < margin) {
                cells[1] = cells[0] - 1;
                return 2;
            }
            if (within > 1.0 - margin) {
                cells[1] = cells[0] + 1;
                return 2;
            }
            return 1;
        };
        std::int64_t xs[2];
        std::int64_t ys[2];
        const int nx = near(p.x, xs);
        const int ny = near(p.y, ys);
        for (int i = 0; i < nx; ++i) {
            for (int j = 0; j < ny; ++j) {
                out.push_back({xs[i], ys[j]});
            }
        }
    }

    std::unordered_map<Key, std::vector<std::size_t>, KeyHash> kept_;
};

// Keeps in place the items `repeat(kept, i)` does not find drawn before;
// returns how many were dropped.
template <class T, class Ends, class Same>
std::size_t drop_repeats(std::vector<T>& items, Ends&& ends, Same&& same) {
    RepeatGrid grid;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto [first, last] = ends(items[i]);
        if (grid.repeats(first, last, [&](std::size_t j) { return same(items[j], items[i]); })) {
            continue;
        }
        if (kept != i) {
            items[kept] = std::move(items[i]);
        }
        grid.keep(first, last, kept);
        ++kept;
    }
    const std::size_t dropped = items.size() - kept;
    items.resize(kept);
    return dropped;
}

}  // namespace

std::size_t drop_duplicate_pieces(std::vector<DxfPath>& paths, std::vector<DxfLine>& lines) {
    using lib_polygon::Vec2;
    const std::size_t lines_dropped = drop_repeats(
        lines,
        [](const DxfLine& l) {
            return std::pair{Vec2{l.x1, l.y1}, Vec2{l.x2, l.y2}};
        },
        [](const DxfLine& kept, const DxfLine& l) {
            const Vec2 a{kept.x1, kept.y1}, b{kept.x2, kept.y2};
            const Vec2 p{l.x1, l.y1}, q{l.x2, l.y2};
            return (near_repeat(a, p) && near_repeat(b, q)) ||
                   (near_repeat(a, q) && near_repeat(b, p));
        });
    // Paths without vertices are kept as they are: nothing repeats them.
    const std::size_t paths_dropped = drop_repeats(
        paths,
        [](const DxfPath& p) {
            const auto& v = p.path.vertices;
            return v.empty() ? std::pair{Vec2{NAN, NAN}, Vec2{NAN, NAN}}
                             : std::pair{v.front(), v.back()};
        },
        [](const DxfPath& kept, const DxfPath& p) { return same_path(kept, p); });
    return lines_dropped + paths_dropped;
}

std::vector<DxfPath> chain_paths(std::vector<DxfPath> paths, std::vector<DxfLine> lines) {
    const Pieces pieces = collect_pieces(paths, lines);
    EndIndex index(pieces.all);
    // Closed paths stay where they are; an open one starts a chain there
    // unless an earlier chain took it; the chains of the lines left follow.
    std::vector<DxfPath> chains;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        if (!pieces.of_path[p]) {
            chains.push_back(std::move(paths[p]));
        } else if (!index.taken(*pieces.of_path[p])) {
            const std::size_t first = *pieces.of_path[p];
            chains.push_back(
                path_of_chain(grow_chain(first, pieces.all, index), first, pieces.all));
        }
    }
    for (std::size_t first = pieces.first_line; first < pieces.all.size(); ++first) {
        if (!index.taken(first)) {
            chains.push_back(
                path_of_chain(grow_chain(first, pieces.all, index), first, pieces.all));
        }
    }
    return chains;
}

}  // namespace rid_uri::loader
