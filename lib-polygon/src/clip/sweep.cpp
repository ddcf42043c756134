// The run loop of the sweep, insertion of new bounds, AEL order, winding
// counts, contribution, and the crossing of two edges.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "clip/engine.hpp"
#include "finite_input.hpp"

namespace lib_polygon::clip {

namespace {

// Sweeps a horizontal line from the highest ring vertex to the lowest and builds the rings of a
// boolean result as it goes. run() drives each beam: bounds that start at the current height enter
// the active edge list (AEL), horizontals are worked off, the next height is popped, crossings
// above it are handled, and edges ending there advance or close. The order of the AEL, left to
// right, underlies everything else, since winding counts, contribution and ring nesting are all
// read from an edge's left neighbours. Edges, rings and points live in shared stores and refer to
// each other by index, with kNil for none. Rings must be loaded before run(), and failure() tells
// afterwards whether its result may be used.
struct DirectionKey {
    double k = 0.0;
    double d1 = 0.0;
    double d2 = 0.0;
};

// How an edge leaves the point at height y going down: d1 is the rate at
// which x grows while y falls, d2 its rate of change; k sorts the top of a
// circle apart.
bool direction_key(const ActiveEdge& e, double y, double t, DirectionKey& key) {
    if (!e.is_arc()) {
        // An edge no taller than t has no usable slope, and the division below would blow up;
        // false makes the comparison undecided.
        if (e.upper.y - e.lower.y <= t) {
            return false;
        }
        // An edge from (0, 4) down to (2, 0) gives d1 = 2 / 4 = 0.5: positive means it drifts
        // right on the way down.
        key = {0.0, (e.lower.x - e.upper.x) / (e.upper.y - e.lower.y), 0.0};
        return true;
    }
    const double s = e.side == 1 ? 1.0 : -1.0;
    const double u = y - e.center.y;
    // Rounding can put y slightly outside the circle, where the difference turns negative; the
    // clamp keeps the root from becoming NaN.
    const double w = std::sqrt(std::fmax(0.0, e.radius * e.radius - u * u));
    // With w near 0 the tangent is horizontal and u / sw has no finite value. At the top, k = 1 or
    // -1 places the arc outside every finite slope, which has k = 0, and the signed radius puts
    // the wider circle further out. At the bottom the arc goes no lower, so it has no direction.
    if (w < t) {
        if (u > 0) {
            key = {s, e.radius * s, 0.0};
            return true;
        }
        return false;
    }
    // Radius 5, u = 3 and side 1 give w = 4, so d1 = 3 / 4 = 0.75 and d2 = -25 / 64, about -0.39:
    // the arc moves right, ever more slowly.
    const double sw = s * w;
    key = {0.0, u / sw, -(e.radius * e.radius) / (sw * sw * sw)};
    return true;
}

// Gives 1 when a sorts after b, -1 when before, 0 when neither is less in the total order.
int total_compare(double a, double b) {
    if (detail::total_less(b, a)) {
        return 1;
    }
    if (detail::total_less(a, b)) {
        return -1;
    }
    return 0;
}

// After a count is normalised for the fill rule, 0 or 1 means the edge can lie on the border of
// the filled region; 2 or more means it is buried inside.
bool in_unit(int32_t w) {
    return w == 0 || w == 1;
}

}  // namespace

// Returns 1 if a runs to the right of b just below y, -1 if to the left, and 0 if undecided.
// Callers need their own fallback for 0, which also covers an edge without a direction at y.
int compare_edge_directions(const ActiveEdge& a, const ActiveEdge& b, double y, double t) {
    DirectionKey ka;
    DirectionKey kb;
    if (!direction_key(a, y, t, ka) || !direction_key(b, y, t, kb)) {
        return 0;
    }
    if (const int c = total_compare(ka.k, kb.k); c != 0) {
        return c;
    }
    // The tolerance grows with the slopes. With t = 1e-6, slopes 1000 and 1000.001 differ by
    // 0.001, less than about 0.002, so they count as equal and the curvature term decides instead.
    if (std::fabs(ka.d1 - kb.d1) > t * (1 + std::fabs(ka.d1) + std::fabs(kb.d1))) {
        return total_compare(ka.d1, kb.d1);
    }
    if (std::fabs(ka.d2 - kb.d2) > t * (1 + std::fabs(ka.d2) + std::fabs(kb.d2))) {
        return total_compare(ka.d2, kb.d2);
    }
    return 0;
}

// dx is the change of x per unit of y upward, so its sign is opposite to the d1 of a direction
// key: (0, 4) to (2, 0) gives 2 / -4 = -0.5. A larger dx therefore means further left on the way
// down.
double Engine::set_dx(ActiveEdge& e) {
    const double dy = e.lower.y - e.upper.y;
    if (dy == 0.0) {
        // Keeps the same sense for horizontals: -infinity runs right, +infinity runs left. An edge
        // of no length also gets +infinity.
        e.dx = e.upper.x < e.lower.x ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();
    } else {
        e.dx = (e.lower.x - e.upper.x) / dy;
    }
    return e.dx;
}

// The vertex that follows the edge's lower end on its bound. wind_dx tells which way round the
// ring the bound descends: positive follows successors, negative predecessors.
Vec2 Engine::next_vertex(const ActiveEdge& e) {
    const uint32_t n = e.wind_dx > 0 ? successor(e.lower_node) : predecessor(e.lower_node);
    const RingNode& r = node(n);
    return {r.x, r.y};
}

// Two steps back from the lower node: the first reaches the edge's own upper end, the second the
// vertex before it. For an edge that starts at a local maximum, that vertex lies on the opposite
// bound.
Vec2 Engine::second_prev_vertex(const ActiveEdge& e) {
    const uint32_t n =
        e.wind_dx > 0 ? predecessor(predecessor(e.lower_node)) : successor(successor(e.lower_node));
    const RingNode& r = node(n);
    return {r.x, r.y};
}

// Lists height y as a stop of the sweep and chains edge e to it through next_end_. An e outside
// next_end_ lists the height without an edge.
void Engine::insert_scanline(double y, uint32_t e) {
    // A branch-free binary search for the first key above the new one: the
    // list is short (about one key per active edge), so moving its tail up
    // costs less than a heap's sifting.
    // The first key above lies in first[0…count]; each step halves the
    // range by a product with the comparison (no branch to mispredict).
    const int64_t key = detail::total_order_key(y);
    // Keys ascend, so the highest height sits at the back, where popping is cheap. For keys 10,
    // 20, 30, 40 and a new 25, the loop rejects 30, steps to 20 and ends with count 1; the last
    // step moves past 20, so 25 goes in before 30.
    const ScanlineEntry* first = scanlines_.data();
    size_t count = scanlines_.size();
    if (count > 0) {
        while (count > 1) {
            const size_t half = count / 2;
            first += static_cast<size_t>(first[half].key <= key) * half;
            count -= half;
        }
        first += static_cast<size_t>(first->key <= key);
        // A height already listed (the other side of a symmetric ring often
        // gives it) stays listed once; the edge joins the list of the edges
        // ending there.
        if (first != scanlines_.data() && first[-1].key == key) {
            // The edge becomes the head of the chain, so edges sharing a height come off in
            // reverse order of insertion.
            if (e < next_end_.size()) {
                ScanlineEntry& entry =
                    scanlines_[static_cast<size_t>(first - scanlines_.data()) - 1];
                next_end_[e] = entry.edge;
                entry.edge = e;
            }
            return;
        }
    }
    if (e < next_end_.size()) {
        next_end_[e] = kNil;
    }
    scanlines_.insert(scanlines_.begin() + (first - scanlines_.data()), {key, e});
}

// Takes the next height from two sources, the listed edge ends and the sorted local maxima, and
// returns false once both are used up. The edges chained to that height are left in popped_ends_.
bool Engine::pop_scanline(double& y) {
    const bool maxima_left = next_scanline_max_ < local_maxima_.size();
    if (scanlines_.empty() && !maxima_left) {
        return false;
    }
    const auto maximum_key = [&] {
        return detail::total_order_key(node(local_maxima_[next_scanline_max_].node).y);
    };
    // The smallest key stands in for an empty list, so that the next maximum wins the comparison.
    int64_t top = scanlines_.empty() ? std::numeric_limits<int64_t>::min() : scanlines_.back().key;
    if (maxima_left) {
        top = std::max(top, maximum_key());
    }
    popped_ends_.clear();
    while (!scanlines_.empty() && scanlines_.back().key >= top) {
        // An edge is listed at one height at a time (its lower end's), and
        // listed again only once that height was taken.
        uint32_t e = scanlines_.back().edge;
        // The step count bounds the walk by the number of entries, so it ends even if a chain led
        // back into itself.
        for (size_t steps = 0; e < next_end_.size() && steps < next_end_.size(); ++steps) {
            popped_ends_.push_back(e);
            e = next_end_[e];
        }
        scanlines_.pop_back();
    }
    // Maxima at this height are consumed together with it; otherwise the same height would be
    // popped again for each of them.
    while (next_scanline_max_ < local_maxima_.size() && maximum_key() >= top) {
        ++next_scanline_max_;
    }
    y = detail::from_total_order_key(top);
    return true;
}

// Horizontals wait on a stack linked through next_in_sel, the last one pushed coming off first. An
// edge has one such link, so it must not be pushed while still queued.
void Engine::push_horizontal(uint32_t e) {
    edge(e).next_in_sel = sel_head_;
    sel_head_ = e;
}

void Engine::process_horizontals() {
    // Every queued piece is one edge of a loaded ring on this scan line.
    const size_t limit = 2 * (nodes_.size() + 1);
    uint32_t h = kNil;
    for (size_t pops = 0; succeeded_ && pop_horizontal(h); ++pops) {
        // Processing may queue further pieces; passing the limit fails the run instead of looping
        // without end.
        if (pops > limit) {
            succeeded_ = false;
            return;
        }
        process_horizontal(h);
    }
}

bool Engine::pop_horizontal(uint32_t& e) {
    if (sel_head_ == kNil) {
        return false;
    }
    e = sel_head_;
    sel_head_ = edge(e).next_in_sel;
    return true;
}

// Returns an empty set on a refused ring, a broken index or a non-finite result. A sweep that
// stops early still goes on to build_result(), so an answer alone proves nothing: ask failure() as
// well.
PolygonSet Engine::run(BooleanOp op, FillRule rule) {
    op_ = op;
    fill_ = rule;
    succeeded_ = true;
    crossings_dropped_ = false;
    if (local_maxima_.size() >= 2) {
        // Highest first in the total order, loading order among equals: the
        // keys are read once, and (key, position) pairs sort alike with any
        // sort.
        std::vector<std::pair<int64_t, uint32_t>>& keys = maxima_keys_;
        keys.resize(local_maxima_.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i] = {detail::total_order_key(node(local_maxima_[i].node).y),
                       static_cast<uint32_t>(i)};
        }
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::vector<LocalMaximum>& sorted = maxima_sorted_;
        sorted.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            sorted[i] = local_maxima_[keys[i].second];
        }
        // Swapping rather than copying leaves the old buffer in maxima_sorted_ as room for the
        // next run.
        local_maxima_.swap(sorted);
    }
    scanlines_.clear();
    scanlines_.reserve(local_maxima_.size() * 2);
    next_scanline_max_ = 0;
    // Two active edges per local maximum, and about one output point per
    // ring node: room for them at once rather than growing the stores (and
    // copying every record) many times over.
    // (The lists by edge are sized for the edges to come, not the room
    // an earlier run left in the store.)
    const size_t edge_room = edges_.size() + local_maxima_.size() * 2;
    edges_.reserve(edge_room);
    points_.reserve(points_.size() + nodes_.size());
    next_local_max_ = 0;
    // No beam lies above the first height, so any finite y counts as progress below this one.
    beam_bottom_ = std::numeric_limits<double>::infinity();
    ael_head_ = kNil;
    sel_head_ = kNil;
    certified_ = false;
    lazy_ = false;
    x_stamp_.assign(std::max(edge_room, edges_.size()), 0);
    next_end_.assign(std::max(edge_room, edges_.size()), kNil);
    // Every x that straight_x places lies within the extent of the nodes'
    // x, and is rounded by a few units in its last place.
    fold_error_ = 1e-13 * x_extent_ + 1e-300;
    rings_.clear();
    intersections_.clear();
    horizontal_segments_.clear();
    horizontal_joins_.clear();
    if (error_ || broken_store_ != nullptr) {
        // A refused ring leaves the region undefined, and a broken index the
        // records: no partial answer.
        return PolygonSet();
    }

    double y = 0.0;
    if (!pop_scanline(y)) {
        return PolygonSet();
    }
    // Scan lines only move down; one that comes back at the same height more
    // often than there are ring nodes cannot progress, so the run fails.
    const size_t repeat_limit = nodes_.size() + 1;
    size_t repeats = 0;
    while (succeeded_) {
        // Insertion comes first because it queues the horizontals that start at y, and those must
        // be finished before the beam below is opened.
        insert_local_maxima(y);
        process_horizontals();
        if (!horizontal_segments_.empty()) {
            convert_horizontal_segments();
            horizontal_segments_.clear();
        }
        beam_bottom_ = y;
        if (!pop_scanline(y)) {
            break;
        }
        repeats = y < beam_bottom_ ? 0 : repeats + 1;
        if (y > beam_bottom_ || repeats > repeat_limit) {
            succeeded_ = false;
            break;
        }
        // The height that do_crossings() returns replaces the popped one, both for the top of the
        // beam and for the next round's insertion.
        y = do_crossings(y);
        do_top_of_scanbeam(y);
        // Advancing bounds at y may have turned onto horizontal edges; these are worked off before
        // new maxima enter at the same height.
        process_horizontals();
    }
    if (succeeded_ && !horizontal_joins_.empty()) {
        apply_horizontal_joins();
    }
    // Checked again because the sweep itself can meet a broken index after the test at the start.
    if (broken_store_ != nullptr) {
        return PolygonSet();
    }
    // Cleared before build_result(); the vertices are checked one polygon at a time as long as the
    // flag is still false afterwards.
    result_finite_ = false;
    PolygonSet result = build_result();
    for (size_t k = 0; !result_finite_ && k < result.polygons().size(); ++k) {
        const Polygon& p = result.polygons()[k];
        if (auto overflow = detail::check_finite(p)) {
            // Coordinates near the limits of double overflowed in the sweep.
            error_ = PolygonError::degenerate("the result has a non-finite vertex: " +
                                              overflow->message);
            return PolygonSet();
        }
    }
    return result;
}

// Reports the gravest cause first: a broken index, then a stored error, then an unfinished sweep.
// Empty means none of these occurred.
std::optional<PolygonError> Engine::failure() const {
    if (broken_store_ != nullptr) {
        return PolygonError::degenerate(std::string("the boolean operation reached past its ") +
                                        broken_store_ +
                                        " store, an internal fault; its result would be wrong");
    }
    if (error_) {
        return error_;
    }
    if (!succeeded()) {
        return PolygonError::degenerate(
            "the boolean operation could not complete its sweep; its result would be "
            "truncated");
    }
    return std::nullopt;
}

// Starts two bounds for each maximum within kTol of y, places them in the AEL and opens an output
// ring where they border the result. The cursor next_local_max_ relies on run() having sorted the
// maxima from the top down, because the loop stops at the first one out of reach. A maximum
// slightly below y goes in here, ahead of its own scan line.
void Engine::insert_local_maxima(double y) {
    while (next_local_max_ < local_maxima_.size() &&
           std::fabs(node(local_maxima_[next_local_max_].node).y - y) < kTol) {
        const LocalMaximum lm = local_maxima_[next_local_max_++];
        const uint32_t t = lm.node;
        const Vec2 top{node(t).x, node(t).y};

        // Both records are appended before any reference is taken, since growth of the store could
        // move the edges and leave a reference dangling.
        const uint32_t i1 = next_index(edges_);
        edges_.emplace_back();
        const uint32_t i2 = next_index(edges_);
        edges_.emplace_back();
        if (x_stamp_.size() < edges_.size()) {
            x_stamp_.resize(edges_.size(), 0);
            next_end_.resize(edges_.size(), kNil);
        }
        for (uint32_t i : {i1, i2}) {
            ActiveEdge& e = edge(i);
            e.upper = top;
            set_x(i, top.x);
            e.local_max = t;
            e.role = lm.role;
            // The first edge descends against the ring's direction through predecessors, the
            // second along it through successors; the sign of wind_dx records which.
            e.wind_dx = i == i1 ? -1 : 1;
            e.lower_node = i == i1 ? predecessor(t) : successor(t);
            e.lower = {node(e.lower_node).x, node(e.lower_node).y};
            set_dx(e);
            update_edge_arc(e);
        }
        ActiveEdge& e1 = edge(i1);
        ActiveEdge& e2 = edge(i2);

        // Decides which bound leaves to the left. Horizontals go first because their infinite dx
        // settles it alone: the first edge is on the right if it runs right, and the second on the
        // left if it runs left.
        bool left_is_e1 = true;
        if (e1.is_horizontal()) {
            left_is_e1 = !(e1.dx == -std::numeric_limits<double>::infinity());
        } else if (e2.is_horizontal()) {
            left_is_e1 = !(e2.dx == std::numeric_limits<double>::infinity());
        } else {
            int c = 0;
            // The chord of an arc can point elsewhere than the arc does at its start, so arcs are
            // compared by tangent and curvature before falling back to dx.
            if (e1.is_arc() || e2.is_arc()) {
                c = compare_edge_directions(e1, e2, e1.upper.y, kTol);
            }
            if (c == 1) {
                left_is_e1 = false;
            } else if (c == -1) {
                left_is_e1 = true;
            } else {
                // Bounds from (0, 4) to (-2, 0) and to (2, 0) have dx 0.5 and -0.5; the larger one
                // runs left, so the first is the left bound. Equal slopes also keep the first on
                // the left.
                left_is_e1 = !(e2.dx > e1.dx);
            }
        }
        const uint32_t l = left_is_e1 ? i1 : i2;
        const uint32_t r = left_is_e1 ? i2 : i1;
        edge(l).left_bound = 1;
        edge(r).left_bound = 0;

        // Insert the left bound. The band of quiet beams holds on if the
        // new bounds pair with their neighbours within it (below).
        const bool certified = certified_;
        if (ael_head_ == kNil) {
            ael_head_ = l;
            edge(l).prev_in_ael = kNil;
            edge(l).next_in_ael = kNil;
        } else if (!is_valid_ael_order(ael_head_, l)) {
            edge(l).prev_in_ael = kNil;
            edge(l).next_in_ael = ael_head_;
            edge(ael_head_).prev_in_ael = l;
            ael_head_ = l;
        } else {
            // Walks right to the last edge that still belongs before the new bound.
            uint32_t e = ael_head_;
            while (edge(e).next_in_ael != kNil && is_valid_ael_order(edge(e).next_in_ael, l)) {
                e = edge(e).next_in_ael;
            }
            // A join_with of 2 ties the edge to its right neighbour. Nothing may come between such
            // a pair, so the new bound goes after the partner.
            if (edge(e).next_in_ael != kNil && edge(e).join_with == 2) {
                e = edge(e).next_in_ael;
            }
            const uint32_t after = edge(e).next_in_ael;
            edge(l).prev_in_ael = e;
            edge(l).next_in_ael = after;
            if (after != kNil) {
                edge(after).prev_in_ael = l;
            }
            edge(e).next_in_ael = l;
        }

        // The counts are read off the edges to the left, so the left bound must already be linked
        // in. Both bounds enclose the same region and share its counts, so the right one copies
        // them instead of counting again.
        set_winding_counts(l);
        const bool contributing = is_contributing(l);
        edge(r).wind_count = edge(l).wind_count;
        edge(r).wind_count2 = edge(l).wind_count2;
        {
            const uint32_t after = edge(l).next_in_ael;
            edge(r).prev_in_ael = l;
            edge(r).next_in_ael = after;
            if (after != kNil) {
                edge(after).prev_in_ael = r;
            }
            edge(l).next_in_ael = r;
        }

        // The ring starts at the shared top while the two bounds are still side by side, before
        // the right one moves past any neighbour.
        if (contributing) {
            const uint32_t p = start_output_ring(l, r, top, true);
            if ((node(t).flags & kArcSplit) != 0) {
                point(p).split_mark = 1;
            }
            if (!edge(l).is_horizontal()) {
                left_join_check(l, top, false);
            }
        }

        // Edges that start or pass between the two bounds are still to the right of both. Each one
        // the right bound passes is treated as a crossing at its top, which brings counts and
        // output rings up to date before the swap.
        while (edge(r).next_in_ael != kNil && is_valid_ael_order(edge(r).next_in_ael, r)) {
            const uint32_t n = edge(r).next_in_ael;
            intersect_edges(r, n, edge(r).upper);
            swap_positions_in_ael(r, n);
        }
        if (certified && certified_ && quiet_low_ < placed_y_) {
            fold_neighbours(l, placed_y_);
            if (edge(r).next_in_ael != kNil) {
                fold_adjacent(r, edge(r).next_in_ael, placed_y_);
            }
        }

        // A horizontal ends at this same height and is queued for this scan line; other edges list
        // their lower end as a future stop. The right bound is pushed first, so if both are
        // horizontal the left comes off first.
        if (edge(r).is_horizontal()) {
            push_horizontal(r);
        } else {
            right_join_check(r, edge(r).upper, false);
            insert_scanline(edge(r).lower.y, r);
        }
        if (edge(l).is_horizontal()) {
            push_horizontal(l);
        } else {
            insert_scanline(edge(l).lower.y, l);
        }
    }
}

// Derives both counts from the nearest edge of the same role on the left. wind_count is the
// winding number of the own role on whichever side of the edge is larger in magnitude; wind_count2
// is that of the other role where the edge lies.
void Engine::set_winding_counts(uint32_t li) {
    ActiveEdge& l = edge(li);
    uint32_t e2 = l.prev_in_ael;
    while (e2 != kNil && edge(e2).role != l.role) {
        e2 = edge(e2).prev_in_ael;
    }
    uint32_t start = kNil;
    if (e2 == kNil) {
        l.wind_count = l.wind_dx;
        start = ael_head_;
    } else {
        const ActiveEdge& p = edge(e2);
        if (fill_ == FillRule::EvenOdd) {
            l.wind_count = l.wind_dx;
        } else if (static_cast<int64_t>(p.wind_count) * p.wind_dx < 0 &&
                   std::abs(p.wind_count) <= 1) {
            // The previous edge closed its region (count 1, direction -1), so the winding between
            // the two is 0 and this edge starts afresh.
            l.wind_count = l.wind_dx;
        } else if (static_cast<int64_t>(p.wind_dx) * l.wind_dx < 0) {
            // Opposite directions share the larger side: after an edge with count 2 and direction
            // -1 the winding is 1, and this edge raises it to 2 again.
            l.wind_count = p.wind_count;
        } else {
            // Equal directions add up: after count 1 and direction 1, another direction 1 gives 2.
            l.wind_count = p.wind_count + l.wind_dx;
        }
        // Starts from the count at that edge, so that just the edges of the other role between the
        // two remain to be added.
        l.wind_count2 = p.wind_count2;
        start = p.next_in_ael;
    }
    for (uint32_t e = start; e != kNil && e != li; e = edge(e).next_in_ael) {
        const ActiveEdge& o = edge(e);
        if (o.role == l.role) {
            continue;
        }
        // Under EvenOdd this count is a parity, 0 or 1, which intersect_edges() flips in the same
        // way.
        if (fill_ == FillRule::EvenOdd) {
            l.wind_count2 = l.wind_count2 == 0 ? 1 : 0;
        } else {
            l.wind_count2 += o.wind_dx;
        }
    }
}

// Tells whether the edge borders the result: first whether it borders its own role's filled
// region, then whether it lies on the proper side of the other role's. It needs the counts from
// set_winding_counts().
bool Engine::is_contributing(uint32_t ei) {
    const ActiveEdge& e = edge(ei);
    const int32_t w = e.wind_count;
    const int32_t w2 = e.wind_count2;
    switch (fill_) {
        case FillRule::NonZero:
            // The count belongs to the larger side, so a magnitude of 1 means 0 on the other side,
            // a true border. With 2, both sides are filled.
            if (std::abs(w) != 1) {
                return false;
            }
            break;
        case FillRule::Positive:
            if (w != 1) {
                return false;
            }
            break;
        case FillRule::Negative:
            if (w != -1) {
                return false;
            }
            break;
        case FillRule::EvenOdd:
            break;
    }
    const auto outside_other = [&] {
        switch (fill_) {
            case FillRule::Positive:
                return w2 <= 0;
            case FillRule::Negative:
                return w2 >= 0;
            default:
                return w2 == 0;
        }
    };
    const auto inside_other = [&] {
        switch (fill_) {
            case FillRule::Positive:
                return w2 > 0;
            case FillRule::Negative:
                return w2 < 0;
            default:
                return w2 != 0;
        }
    };
    switch (op_) {
        case BooleanOp::Union:
            return outside_other();
        case BooleanOp::Intersection:
            return inside_other();
        case BooleanOp::Difference:
            // A subject edge survives outside the other region, while an edge of the other role
            // bounds the cut and so counts inside the subject.
            return e.role == PathRole::Subject ? outside_other() : inside_other();
        case BooleanOp::Xor:
            return true;
    }
    return false;
}

// Opens a ring at pt with e1 on its left and e2 on its right and returns its first point. Both
// edges must be in the AEL in that order, since the nesting is read from the left of e1.
uint32_t Engine::start_output_ring(uint32_t e1, uint32_t e2, Vec2 pt, bool new_ring) {
    const uint32_t r = next_index(rings_);
    OutputRing ring_record;
    ring_record.index = rings_.size();
    rings_.push_back(ring_record);
    edge(e1).output_ring = r;
    edge(e2).output_ring = r;

    // Finds the nearest edge on the left that is carrying output; edges without output do not
    // affect nesting.
    uint32_t h = edge(e1).prev_in_ael;
    while (h != kNil && !edge(h).is_hot()) {
        h = edge(h).prev_in_ael;
    }
    bool flag = new_ring;
    if (h != kNil) {
        const uint32_t hr = edge(h).output_ring;
        ring(r).owner = hr;
        // The sides alternate with nesting. If the edge found is the front of its ring, a new ring
        // (new_ring true) gets flag false and e2 becomes its front; with no such edge, e1 would
        // be.
        flag = new_ring != (ring(hr).front_edge == h);
    }
    ring(r).front_edge = flag ? e1 : e2;
    ring(r).back_edge = flag ? e2 : e1;
    const uint32_t p = new_point(pt.x, pt.y, r);
    ring(r).points = p;
    return p;
}

// Joins the output of neighbours a (left) and b (right) where they touch at u: one shared ring is
// closed, two rings are merged with the earlier one passed first. The marks let the pair be opened
// again later.
void Engine::join_touching_edges(uint32_t a, uint32_t b, Vec2 u) {
    const auto ring_index = [&](uint32_t e) {
        const uint32_t r = edge(e).output_ring;
        return r == kNil ? std::numeric_limits<uint64_t>::max() : ring(r).index;
    };
    const uint64_t ia = ring_index(a);
    const uint64_t ib = ring_index(b);
    if (ia == ib) {
        end_output_ring(a, b, u.x, u.y);
    } else {
        if (edge(a).is_arc()) {
            add_output_point(a, u.x, u.y);
            add_output_point(b, u.x, u.y);
        }
        if (ia < ib) {
            join_output_rings(a, b);
        } else {
            join_output_rings(b, a);
        }
    }
    // 2 points to the right neighbour and 1 to the left, so a join stays meaningful only while the
    // two remain adjacent.
    edge(a).join_with = 2;
    edge(b).join_with = 1;
}

// Undoes a join at u by clearing both marks and opening a new ring between the partners, left edge
// first. Without a partner on the marked side nothing changes.
void Engine::start_pending_join(uint32_t e, Vec2 u) {
    ActiveEdge& edge_e = edge(e);
    if (edge_e.join_with == 2) {
        const uint32_t n = edge_e.next_in_ael;
        if (n != kNil) {
            edge_e.join_with = 0;
            edge(n).join_with = 0;
            start_output_ring(e, n, u, true);
        }
    } else if (edge_e.join_with != 0) {
        const uint32_t p = edge_e.prev_in_ael;
        if (p != kNil) {
            edge_e.join_with = 0;
            edge(p).join_with = 0;
            start_output_ring(p, e, u, true);
        }
    }
}

// Updates counts and output for i1, on the left, crossing i2, on the right, at u. The AEL is not
// reordered here: callers swap the two afterwards. Pending joins are split first, since the
// crossing parts the joined neighbours.
void Engine::intersect_edges(uint32_t i1, uint32_t i2, Vec2 u) {
    split_pending_join(i1, u);
    split_pending_join(i2, u);
    ActiveEdge& e1 = edge(i1);
    ActiveEdge& e2 = edge(i2);
    const bool even_odd = fill_ == FillRule::EvenOdd;
    if (even_odd) {
        // Edges of one role swap their counts, of two roles flip the other
        // role's (both forms found, one kept).
        const bool same = e1.role == e2.role;
        // The old values are all read before any is written, because each edge may take the
        // other's.
        const int32_t c1 = e1.wind_count;
        const int32_t c2 = e2.wind_count;
        e1.wind_count = same ? c2 : c1;
        e2.wind_count = same ? c1 : c2;
        const int32_t o1 = e1.wind_count2;
        const int32_t o2 = e2.wind_count2;
        e1.wind_count2 = same ? o1 : (o1 == 0 ? 1 : 0);
        e2.wind_count2 = same ? o2 : (o2 == 0 ? 1 : 0);
    } else if (e1.role == e2.role) {
        // Counts 1 and 2, both with direction 1, become 1 + 1 = 2 and 2 - 1 = 1. A sum of 0 means
        // the larger side has changed sign: counts 1 and 1 with directions 1 and -1 both become
        // -1.
        const int32_t s = e1.wind_count + e2.wind_dx;
        e1.wind_count = s == 0 ? -e1.wind_count : s;
        const int32_t d = e2.wind_count - e1.wind_dx;
        e2.wind_count = d == 0 ? -e2.wind_count : d;
    } else {
        // The first edge now has the second on its left and gains its direction; the second loses
        // the first's.
        e1.wind_count2 += e2.wind_dx;
        e2.wind_count2 -= e1.wind_dx;
    }

    // Normalises a count so that 1 means a border under every fill rule: Negative flips the sign,
    // NonZero and EvenOdd drop it.
    const auto seen = [&](int32_t w) {
        switch (fill_) {
            case FillRule::Positive:
                return w;
            case FillRule::Negative:
                return -w;
            default:
                return std::abs(w);
        }
    };
    const int32_t w1 = seen(e1.wind_count);
    const int32_t w2 = seen(e2.wind_count);

    if (e1.is_hot() && e2.is_hot()) {
        // Output ends here if either edge is now buried, or if the roles differ in any operation
        // but Xor. Otherwise both edges still border the result below u.
        if (!in_unit(w1) | !in_unit(w2) | ((e1.role != e2.role) & (op_ != BooleanOp::Xor))) {
            end_output_ring(i1, i2, u.x, u.y);
        } else if (ring(e1.output_ring).front_edge == i1 || e1.output_ring == e2.output_ring) {
            end_output_ring(i1, i2, u.x, u.y);
            start_output_ring(i1, i2, u, false);
        } else {
            // Two rings that merely meet at u go on: each records the point, then the edges trade
            // rings, because each border continues along the other edge.
            add_output_point(i1, u.x, u.y);
            add_output_point(i2, u.x, u.y);
            swap_output_rings(i1, i2);
        }
        return;
    }
    if (e1.is_hot()) {
        // The ring passes to the other edge only if that one is now a border. With NonZero counts
        // 1 and 2 turning into 2 and 1, the second edge takes over from the first at u.
        if (!in_unit(w2)) {
            return;
        }
        add_output_point(i1, u.x, u.y);
        swap_output_rings(i1, i2);
        return;
    }
    if (e2.is_hot()) {
        if (!in_unit(w1)) {
            return;
        }
        add_output_point(i2, u.x, u.y);
        swap_output_rings(i1, i2);
        return;
    }
    if (!in_unit(w1) || !in_unit(w2)) {
        return;
    }
    if (e1.role != e2.role) {
        start_output_ring(i1, i2, u, false);
        return;
    }
    // Neither edge has output yet. Two edges of one role can open a region here only if both are
    // now true borders, and a count of 0 does not qualify.
    if (w1 != 1 || w2 != 1) {
        return;
    }
    // Turns the other role's count into one that is positive exactly when the point lies inside
    // that role's region.
    const auto other = [&](int32_t w) {
        switch (fill_) {
            case FillRule::NonZero:
                return std::abs(w);
            case FillRule::Negative:
                return -w;
            default:
                return w;
        }
    };
    const int32_t o1 = other(e1.wind_count2);
    const int32_t o2 = other(e2.wind_count2);
    bool start = false;
    switch (op_) {
        case BooleanOp::Union:
            start = !(o1 > 0 && o2 > 0);
            break;
        case BooleanOp::Difference:
            start = e1.role == PathRole::Subject ? (o1 <= 0 && o2 <= 0) : (o1 > 0 && o2 > 0);
            break;
        case BooleanOp::Intersection:
            start = o1 > 0 && o2 > 0;
            break;
        case BooleanOp::Xor:
            start = true;
            break;
    }
    if (start) {
        start_output_ring(i1, i2, u, false);
    }
}

// Orders edge ni against the resident ri where their position alone does not decide; true means ni
// belongs on the right. The tests run from direction, through the vertices that follow, to the
// vertices before, each used when the one ahead of it ties.
bool Engine::ael_order_at_tie(uint32_t ri, uint32_t ni) {
    const ActiveEdge& r = edge(ri);
    const ActiveEdge& n = edge(ni);
    if ((r.is_arc() || n.is_arc()) && n.upper.y - kTol > r.lower.y) {
        const int c = compare_edge_directions(r, n, n.upper.y, kTol);
        if (c == 1) {
            return false;
        }
        if (c == -1) {
            return true;
        }
    }
    // Two pieces of one circle run together, but their chords differ with their lengths. The chord
    // test below would separate them, so it is skipped.
    const bool same_circle = r.is_arc() && n.is_arc() && r.side == n.side &&
                             std::fabs(r.center.x - n.center.x) <= kTol &&
                             std::fabs(r.center.y - n.center.y) <= kTol &&
                             std::fabs(r.radius - n.radius) <= kTol;
    if (!same_circle) {
        // The sign of the turn from r's lower end through n's top to n's lower end. With (-2, 0),
        // (0, 4) and (2, 0), k = 2 * -4 - 4 * 2 = -16, so r is on the left and the order holds.
        const double k = (n.upper.x - r.lower.x) * (n.lower.y - n.upper.y) -
                         (n.upper.y - r.lower.y) * (n.lower.x - n.upper.x);
        if (std::fabs(k) > kTol) {
            return k < 0;
        }
    }
    // Collinear.
    if ((node(r.lower_node).flags & kLocalMin) == 0 && r.lower.y > n.lower.y + kTol) {
        // r ends first, so its next edge decides: if that one bends left or runs straight on, n
        // stays on the right. At a local minimum the bound has no further edge, hence the flag
        // test.
        const Vec2 v = next_vertex(r);
        return (r.lower.x - n.upper.x) * (v.y - r.lower.y) -
                   (r.lower.y - n.upper.y) * (v.x - r.lower.x) <=
               0;
    }
    if ((node(n.lower_node).flags & kLocalMin) == 0 && n.lower.y > r.lower.y + kTol) {
        // The mirrored case: n ends first and must bend right or run straight on.
        const Vec2 v = next_vertex(n);
        return (n.lower.x - n.upper.x) * (v.y - n.lower.y) -
                   (n.lower.y - n.upper.y) * (v.x - n.lower.x) >=
               0;
    }
    // If the two did not both start at this height, or are bounds of opposite sides, a left bound
    // goes to the right of the resident and a right bound to its left.
    if (std::fabs(r.upper.y - n.upper.y) > kTol ||
        std::fabs(node(r.local_max).y - n.upper.y) > kTol || r.left_bound != n.left_bound) {
        return n.left_bound != 0;
    }
    // Two bounds of the same side start together on one line, so what lies ahead cannot tell them
    // apart; the vertices before their tops are compared instead.
    const Vec2 q = second_prev_vertex(r);
    if (std::fabs((r.upper.x - q.x) * (r.lower.y - r.upper.y) -
                  (r.upper.y - q.y) * (r.lower.x - r.upper.x)) < kTol) {
        return true;
    }
    const Vec2 s = second_prev_vertex(n);
    const bool turns =
        (n.upper.x - q.x) * (s.y - n.upper.y) - (n.upper.y - q.y) * (s.x - n.upper.x) > 0;
    return turns == (n.left_bound != 0);
}

void Engine::delete_from_ael(uint32_t ei) {
    ActiveEdge& e = edge(ei);
    const uint32_t prev = e.prev_in_ael;
    const uint32_t next = e.next_in_ael;
    // A single remaining edge has no neighbours either, but it is the head; the last test keeps it
    // from being taken for one already removed.
    if (prev == kNil && next == kNil && ei != ael_head_) {
        return;  // already removed
    }
    // Removal makes two edges neighbours that were not checked as a pair, so the band no longer
    // holds; do_maxima() restores it once it has folded that pair.
    certified_ = false;
    if (prev != kNil) {
        edge(prev).next_in_ael = next;
    } else {
        ael_head_ = next;
    }
    if (next != kNil) {
        edge(next).prev_in_ael = prev;
    }
    e.prev_in_ael = kNil;
    e.next_in_ael = kNil;
}

// Brings the AEL to height y: edges ending there are finished or advanced, the rest get their x at
// y. It must follow do_crossings(), which may already have done the placing.
void Engine::do_top_of_scanbeam(double y) {
    // Empties the list so that it can collect the horizontals found here, which run() processes
    // straight afterwards.
    sel_head_ = kNil;
    // Straight edges that the crossing search placed at this height hold
    // their x there already.
    const bool placed =
        placed_straight_ && detail::total_order_key(placed_y_) == detail::total_order_key(y);
    // The placement holds for one scan line, so it is used up here.
    placed_straight_ = false;
    if (placed && ending_listed_) {
        // Nothing moved in the AEL since fill_sel listed the edges ending at
        // y, in AEL order; the walk below would do nothing at the others.
        // Each maximum takes its pair out of the AEL and moves the edges
        // between them left, in their order, so the walk meets the listed
        // edges still in the AEL in the listed order.
        ending_listed_ = false;
        for (size_t k = 0; k < ending_.size(); ++k) {
            const uint32_t ei = ending_[k];
            const ActiveEdge& e = edge(ei);
            // An earlier listed edge may have removed this one as its pair, so membership is
            // tested again, with the head test covering a sole edge.
            const bool in_ael = e.prev_in_ael != kNil || e.next_in_ael != kNil || ei == ael_head_;
            if (in_ael && std::fabs(e.lower.y - y) < kTol) {
                end_at_top(ei);
            }
        }
        return;
    }
    ending_listed_ = false;
    uint32_t ei = ael_head_;
    while (ei != kNil) {
        ActiveEdge& e = edge(ei);
        // The ending edge may leave the AEL and edges may move around it, so the walk goes on from
        // the edge that end_at_top() returns.
        if (std::fabs(e.lower.y - y) < kTol) {
            ei = end_at_top(ei);
            continue;
        }
        if (!placed) {
            set_x(ei, x_at(e, y));
        }
        ei = e.next_in_ael;
    }
}

// Finishes an edge at its lower end and returns the next edge to visit. At a local minimum the
// bound ends together with its partner; elsewhere the same record moves on to the next edge of its
// bound.
uint32_t Engine::end_at_top(uint32_t ei) {
    ActiveEdge& e = edge(ei);
    // Takes the vertex's own x rather than a computed one, so the edge ends exactly on its node.
    set_x(ei, e.lower.x);
    if ((node(e.lower_node).flags & kLocalMin) != 0) {
        return do_maxima(ei);
    }
    // A node flagged kArcSplit gets no output point when a bound merely passes through it.
    if (e.is_hot() && (node(e.lower_node).flags & kArcSplit) == 0) {
        add_output_point(ei, e.lower.x, e.lower.y);
    }
    advance_edge(ei);
    if (edge(ei).is_horizontal()) {
        push_horizontal(ei);
    }
    return edge(ei).next_in_ael;
}

// Closes two bounds that meet at the same lower node, ei being the left one. Both leave the AEL,
// and the return value is where the walk resumes.
uint32_t Engine::do_maxima(uint32_t ei) {
    const uint32_t prev = edge(ei).prev_in_ael;
    uint32_t pair = edge(ei).next_in_ael;
    // Other edges can still lie between the two, so the partner is searched for by node and not
    // assumed to be the neighbour.
    while (pair != kNil && edge(pair).lower_node != edge(ei).lower_node) {
        pair = edge(pair).next_in_ael;
    }
    if (pair == kNil) {
        // The edge stays in the AEL below its end: no band is sure.
        certified_ = false;
        return edge(ei).next_in_ael;
    }
    const Vec2 lower = edge(ei).lower;
    split_pending_join(ei, lower);
    split_pending_join(pair, lower);
    // Each edge in between is crossed and moved to the left of ei until the partners are adjacent;
    // closing the ring earlier would leave those edges with stale counts.
    while (edge(ei).next_in_ael != pair && edge(ei).next_in_ael != kNil) {
        const uint32_t n = edge(ei).next_in_ael;
        intersect_edges(ei, n, lower);
        swap_positions_in_ael(ei, n);
    }
    if (edge(ei).is_hot() && edge(pair).is_hot()) {
        const uint32_t p = end_output_ring(ei, pair, lower.x, lower.y);
        if (p != kNil && (node(edge(ei).lower_node).flags & kArcSplit) != 0) {
            point(p).split_mark = 1;
        }
    }
    // Unless edges crossed between the two, the band of quiet beams holds
    // on if their neighbours, now side by side, pair within it.
    const bool certified = certified_;
    delete_from_ael(ei);
    delete_from_ael(pair);
    if (certified && quiet_low_ < placed_y_ && prev != kNil && edge(prev).next_in_ael != kNil) {
        // Both removals cleared the flag, so it is set again before the new neighbours are folded
        // in.
        certified_ = true;
        fold_adjacent(prev, edge(prev).next_in_ael, placed_y_);
    }
    // Resumes just after the old left neighbour. Edges moved out from between the two now stand
    // there and would be missed by continuing after the partner.
    return prev != kNil ? edge(prev).next_in_ael : ael_head_;
}

}  // namespace lib_polygon::clip
