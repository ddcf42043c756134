// Crossings inside a scan beam: the x of an edge at a height, shortening a
// beam until no pair of pieces crosses twice in it, the crossing search by a
// merge sort of the SEL, and the processing of the intersection list.

#include <algorithm>
#include <cmath>
#include <functional>

#include "clip/engine.hpp"
#include "clip/stable_sort.hpp"
#include "clip/value_sort.hpp"

namespace lib_polygon::clip {

namespace {

// How far ahead in the last beam's order fill_sel fetches edge records.
constexpr size_t kPlaceAhead = 6;

bool on_arc(const CircularArc& arc, Vec2 p) {
    const double phi = std::atan2(p.y - arc.center.y, p.x - arc.center.x);
    return angular_distance(arc.start_angle, phi, arc.sweep) <= std::fabs(arc.sweep) + 1e-9;
}

}  // namespace

double Engine::arc_x_at(const ActiveEdge& e, double h) const {
    if (std::fabs(h - e.lower.y) < kTol) {
        return e.lower.x;
    }
    if (std::fabs(h - e.upper.y) < kTol) {
        return e.upper.x;
    }
    const double dy = h - e.center.y;
    const double w = std::sqrt(std::fmax(0.0, e.radius * e.radius - dy * dy));
    return e.side == 1 ? e.center.x + w : e.center.x - w;
}

int Engine::edge_pair_crossings(uint32_t ai, uint32_t bi, Vec2 out[2]) {
    ActiveEdge& a = edge(ai);
    ActiveEdge& b = edge(bi);
    for (ActiveEdge* e : {&a, &b}) {
        if (!e->is_arc() || e->has_span) {
            continue;
        }
        const double r2 = length_squared(e->upper - e->arc.center);
        if (r2 <= 1e-18) {
            continue;
        }
        const Vec2 c = e->arc.center;
        e->span = {c, std::sqrt(r2), std::atan2(e->upper.y - c.y, e->upper.x - c.x),
                   sweep_angle(e->upper, e->lower, c, e->arc.clockwise)};
        e->has_span = true;
    }
    const bool a_arc = a.is_arc() && a.has_span;
    const bool b_arc = b.is_arc() && b.has_span;
    if (!a_arc && !b_arc) {
        const Vec2 da = a.lower - a.upper;
        const Vec2 db = b.lower - b.upper;
        const double det = da.x * db.y - da.y * db.x;
        if (std::fabs(det) < 1e-9) {
            return 0;
        }
        const Vec2 w = b.upper - a.upper;
        const double t = (w.x * db.y - w.y * db.x) / det;
        const double u = (w.x * da.y - w.y * da.x) / det;
        if (t >= -1e-9 && t <= 1.000000001 && u >= -1e-9 && u <= 1.000000001) {
            out[0] = {a.upper.x + t * da.x, a.upper.y + t * da.y};
            return 1;
        }
        return 0;
    }
    if (a_arc && b_arc) {
        const Vec2 c1 = a.span.center;
        const Vec2 c2 = b.span.center;
        const double r1 = a.span.radius;
        const double r2 = b.span.radius;
        const double d = length(c2 - c1);
        if (d < 1e-9 || d > r1 + r2 + 1e-9 || d < std::fabs(r1 - r2) - 1e-9) {
            return 0;
        }
        const double k = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
        const double h = std::sqrt(std::fmax(0.0, r1 * r1 - k * k));
        const Vec2 p{c1.x + (c2.x - c1.x) * k / d, c1.y + (c2.y - c1.y) * k / d};
        const double f = h / d;
        const Vec2 offset{f * (c2.y - c1.y), f * -(c2.x - c1.x)};
        const Vec2 q1 = p + offset;
        const Vec2 q2 = p - offset;
        int n = 0;
        if (on_arc(a.span, q1) && on_arc(b.span, q1)) {
            out[n++] = q1;
        }
        const bool same = std::fabs(q2.x - q1.x) < 1e-9 && std::fabs(q2.y - q1.y) < 1e-9;
        if (!same && on_arc(a.span, q2) && on_arc(b.span, q2)) {
            out[n++] = q2;
        }
        return n;
    }
    const ActiveEdge& straight = a_arc ? b : a;
    const ActiveEdge& curved = a_arc ? a : b;
    return segment_arc_crossings_into(curved.span, straight.upper, straight.lower, out);
}

bool Engine::shorten_beam(double& y) {
    const double top = beam_bottom_;
    struct Interval {
        double lo;
        uint32_t edge;
        double hi;
    };
    std::vector<Interval> intervals;
    for (uint32_t ei = ael_head_; ei != kNil; ei = edge(ei).next_in_ael) {
        const ActiveEdge& e = edge(ei);
        const double xy = x_at(e, y);
        const double xb = x_at(e, top);
        double lo = std::fmin(xy, xb);
        double hi = std::fmax(xy, xb);
        if (e.is_arc() && y < e.center.y && e.center.y < top) {
            const double extreme = e.side == 1 ? e.center.x + e.radius : e.center.x - e.radius;
            lo = std::fmin(lo, extreme);
            hi = std::fmax(hi, extreme);
        }
        intervals.push_back({lo - kTol, ei, hi + kTol});
    }
    std::stable_sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) {
        return detail::total_less(a.lo, b.lo);
    });
    std::vector<double> midpoints;
    std::vector<double> ys;
    for (size_t i = 0; i < intervals.size(); ++i) {
        for (size_t j = i + 1; j < intervals.size() && intervals[j].lo <= intervals[i].hi; ++j) {
            const uint32_t a = intervals[i].edge;
            const uint32_t b = intervals[j].edge;
            if (!edge(a).is_arc() && !edge(b).is_arc()) {
                continue;
            }
            Vec2 pts[2];
            const int n = edge_pair_crossings(a, b, pts);
            ys.clear();
            for (int k = 0; k < n; ++k) {
                if (pts[k].y >= y - kTol && pts[k].y <= top + kTol) {
                    ys.push_back(pts[k].y);
                }
            }
            if (ys.size() < 2) {
                continue;
            }
            std::stable_sort(ys.begin(), ys.end(), detail::total_less);
            for (size_t k = 0; k + 1 < ys.size(); ++k) {
                const double m = detail::midpoint(ys[k], ys[k + 1]);
                if (y + kTol < m && m < top - kTol) {
                    midpoints.push_back(m);
                }
            }
        }
    }
    // Every midpoint lies above y, the largest height left in the set, so
    // each one is new to it.
    if (midpoints.empty()) {
        return false;
    }
    for (double m : midpoints) {
        insert_scanline(m);
    }
    insert_scanline(y);
    pop_scanline(y);
    return true;
}

void Engine::fold_adjacent(uint32_t left, uint32_t right, double y0) {
    const ActiveEdge& a = edge(left);
    const ActiveEdge& b = edge(right);
    // An edge that ends here moves on or leaves the AEL before the next
    // beam, and its pairs are folded then. The lines' x here, rounded once,
    // lie as near their lines as straight_x_at's: either does for fold_pair.
    const bool ends = (std::fabs(a.lower.y - y0) < kTol) | (std::fabs(b.lower.y - y0) < kTol);
    fold_pair(a.dx, a.upper.x + a.dx * (y0 - a.upper.y), b.dx, b.upper.x + b.dx * (y0 - b.upper.y),
              y0, ends);
}

void Engine::fold_neighbours(uint32_t ei, double y0) {
    // A band already closed above y0 holds no beam below: nothing narrows it.
    if (!certified_ || !(quiet_low_ < y0)) {
        return;
    }
    const ActiveEdge& e = edge(ei);
    if (e.prev_in_ael != kNil) {
        fold_adjacent(e.prev_in_ael, ei, y0);
    }
    if (e.next_in_ael != kNil) {
        fold_adjacent(ei, e.next_in_ael, y0);
    }
}

bool Engine::quiet_beam(double y) {
    if (!certified_ || arcs_loaded_ || !(y > quiet_low_ && y < quiet_high_)) {
        return false;
    }
    // The edges ending at y (within the tolerance) are those whose lower
    // ends pop_scanline took there, unless another scan line lies within
    // the tolerance below: then the walk finds them.
    if (!scanlines_.empty() &&
        std::fabs(detail::from_total_order_key(scanlines_.back().key) - y) < kTol) {
        return false;
    }
    lazy_ = true;
    lazy_y_ = y;
    if (++stamp_ == 0) {
        std::fill(x_stamp_.begin(), x_stamp_.end(), 0);
        stamp_ = 1;
    }
    // Each with its x here, in AEL order: the edges are in order of their x
    // here, and edges at one x lie side by side in the AEL, in the order
    // read along it. (Mostly one or two, put in order without a branch.)
    std::vector<std::pair<double, uint32_t>>& found = quiet_ends_;
    found.clear();
    for (const uint32_t ei : popped_ends_) {
        if (ei >= edges_.size()) {
            continue;
        }
        const ActiveEdge& e = edge(ei);
        const bool in_ael = e.prev_in_ael != kNil || e.next_in_ael != kNil || ei == ael_head_;
        if (in_ael && std::fabs(e.lower.y - y) < kTol) {
            found.push_back({placed_x(ei), ei});
        }
    }
    ending_.clear();
    if (found.size() == 2) {
        const bool swap = found[1].first < found[0].first;
        const auto first = swap ? found[1] : found[0];
        const auto second = swap ? found[0] : found[1];
        found[0] = first;
        found[1] = second;
    } else if (found.size() > 2) {
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (size_t i = 0; i < found.size();) {
        const double x = found[i].first;
        size_t j = i + 1;
        while (j < found.size() && found[j].first == x) {
            ++j;
        }
        if (j - i == 1) {
            ending_.push_back(found[i].second);
        } else {
            // Read along the AEL from the first edge at this x (an edge
            // listed twice is taken once).
            uint32_t k = found[i].second;
            while (edge(k).prev_in_ael != kNil && placed_x(edge(k).prev_in_ael) == x) {
                k = edge(k).prev_in_ael;
            }
            for (; k != kNil && placed_x(k) == x; k = edge(k).next_in_ael) {
                for (size_t m = i; m < j; ++m) {
                    if (found[m].second == k) {
                        ending_.push_back(k);
                        break;
                    }
                }
            }
        }
        i = j;
    }
    placed_straight_ = true;
    placed_y_ = y;
    ending_listed_ = true;
    return true;
}

// Places every edge of the AEL at y (its current_x); whether the edges are
// already in order there (no neighbours out of order and no NaN), and
// whether any of them is an arc.
bool Engine::fill_sel(double y, bool& any_arc) {
    bool in_order = true;
    bool arcs = false;
    // The edge before in the AEL (the one placed just before), as placed;
    // before the first edge −∞, below every x but NaN (so that the first
    // edge is out of order only at NaN, and takes no edge's x).
    double prev_x = -std::numeric_limits<double>::infinity();
    bool prev_arc = false;
    // The placed x and edges in AEL order, for the insertion sort.
    if (crossing_order_.size() < edges_.size()) {
        crossing_order_.resize(edges_.size());
    }
    size_t placed = 0;
    bool placed_nan = false;
    size_t first_disorder = 0;
    ending_.clear();
    // The stores through local pointers: neither grows here, and the loop
    // need not read their bounds again after each write.
    ActiveEdge* const store = edges_.data();
    const size_t stored = edges_.size();
    std::pair<double, uint32_t>* const order = crossing_order_.data();
    const size_t order_size = crossing_order_.size();
    // One walk for runs with arcs, and one for runs of straight edges only
    // (the same steps without the arcs' tests).
    const auto walk = [&]<bool kArcs>() {
        for (uint32_t ei = ael_head_; ei != kNil;) {
            // The walk waits on each record for the link to the next. The
            // order placed in the last beam (not yet overwritten this far
            // ahead) is mostly this beam's: the records a few places on are
            // fetched while this one is placed.
            if (placed + kPlaceAhead < order_size) {
                const uint32_t ahead = order[placed + kPlaceAhead].second;
                if (ahead < stored) {
                    __builtin_prefetch(&store[ahead]);
                }
            }
            ActiveEdge& e = ei < stored ? store[ei] : edge(ei);
            double x = 0.0;
            if constexpr (kArcs) {
                const bool arc = e.is_arc();
                x = x_at(e, y);
                if (arc || prev_arc) {
                    arcs = arcs || arc;
                    const double gap = prev_x - x;
                    if (gap > 0 && gap <= kTol) {
                        x = prev_x;
                    }
                }
                prev_arc = arc;
            } else {
                x = straight_x_at(e, y);
            }
            // Out of order: x below the edge before, or NaN.
            if (!(x >= prev_x)) {
                if (in_order) {
                    first_disorder = placed;
                }
                in_order = false;
                placed_nan = placed_nan || std::isnan(x);
            }
            e.current_x = x;
            if (std::fabs(e.lower.y - y) < kTol) {
                ending_.push_back(ei);
            }
            if (placed < order_size) {
                order[placed] = {x, ei};
            }
            ++placed;
            prev_x = x;
            ei = e.next_in_ael;
        }
    };
    if (arcs_loaded_) {
        walk.template operator()<true>();
    } else {
        walk.template operator()<false>();
    }
    placed_count_ = placed;
    certified_ = in_order && !arcs_loaded_ && placed <= order_size;
    if (certified_) {
        // Each pair of neighbours narrows the band of heights where the next
        // beams are quiet; a pair with an edge ending here is folded as that
        // edge moves on or leaves the AEL (fold_adjacent).
        quiet_low_ = -std::numeric_limits<double>::infinity();
        quiet_high_ = std::numeric_limits<double>::infinity();
        const ActiveEdge* before = nullptr;
        for (size_t k = 0; k < placed; ++k) {
            const uint32_t ei = order[k].second;
            const ActiveEdge& e = ei < stored ? store[ei] : edge(ei);
            if (std::fabs(e.lower.y - y) < kTol) {
                before = nullptr;
                continue;
            }
            if (before != nullptr) {
                fold_pair(before->dx, order[k - 1].first, e.dx, order[k].first, y);
            }
            before = &e;
        }
    }
    placed_nan_ = placed_nan;
    first_disorder_ = first_disorder;
    any_arc = arcs;
    placed_straight_ = !arcs;
    placed_y_ = y;
    return in_order;
}

double Engine::do_crossings(double y) {
    ending_listed_ = false;
    // Each beam places its edges anew (quiet_beam leaves them to placed_x).
    lazy_ = false;
    // One edge or none: nothing can cross (nor shorten the beam).
    if (ael_head_ == kNil || edge(ael_head_).next_in_ael == kNil) {
        return y;
    }
    if (quiet_beam(y)) {
        return y;
    }
    // Beams with arcs may be shortened first (at the arcs' crossings with
    // one another): then the edges are placed again at the new y. Straight
    // beams place them once.
    bool any_arc = false;
    bool in_order = fill_sel(y, any_arc);
    if (any_arc && shorten_beam(y)) {
        in_order = fill_sel(y, any_arc);
    }

    // When the edges are in order at y the search below would find no
    // crossing and change nothing, so the common case of a beam without
    // crossings skips it. Then the AEL stays as placed, and the top of a
    // straight beam needs only the edges listed as ending there.
    if (in_order) {
        ending_listed_ = !any_arc;
        return y;
    }
    if (!insertion_crossings(y)) {
        merge_crossings(y);
        sort_intersections();
    }

    if (!intersections_.empty()) {
        process_intersect_list();
        // The crossed edges hold the x of their crossing; the top of the
        // beam takes every other straight edge's x at y as placed above.
        // (fill_sel placed every edge: none waits for placed_x.)
        if (placed_straight_) {
            for (const IntersectNode& n : intersections_) {
                for (const uint32_t e : {n.first, n.second}) {
                    edge(e).current_x = x_at(edge(e), y);
                }
            }
        }
        intersections_.clear();
    }
    return y;
}

// The crossings of the beam are the pairs of edges out of order at y. The
// merge sort of the SEL below finds them in an order of its own, and the
// order of the sorted list can depend on it where crossings lie within the
// tolerance of one height (the list's comparison is not transitive there).
// An insertion sort finds the same pairs, each as (left, right) in AEL order,
// in far fewer steps when only a few edges are out of order; its list is
// kept only when its crossings lie at heights at least the tolerance apart,
// where every order of finding them sorts alike. Otherwise (or with a NaN
// x) it records nothing and returns false.
bool Engine::insertion_crossings(double y) {
    std::vector<std::pair<double, uint32_t>>& order = crossing_order_;
    const size_t n = placed_count_;
    if (n > order.size() || placed_nan_) {
        return false;
    }
    // The edges before the first one placed below its neighbour are in
    // order: the sort starts there.
    for (size_t k = std::max<size_t>(first_disorder_, 1); k < n; ++k) {
        const std::pair<double, uint32_t> moving = order[k];
        size_t j = k;
        for (; j > 0 && moving.first < order[j - 1].first; --j) {
            add_crossing(order[j - 1].second, moving.second, y);
            order[j] = order[j - 1];
        }
        order[j] = moving;
    }
    if (!sort_intersections_by_height()) {
        intersections_.clear();
        return false;
    }
    return true;
}

bool Engine::sort_intersections_by_height() {
    const size_t n = intersections_.size();
    if (n < 2) {
        return true;
    }
    // A beam's crossings lie about evenly through its height: sorted by
    // buckets over it, bar short lists (and heights not finite, which the
    // comparison sort below orders).
    constexpr size_t kBucketsFrom = 32;
    if (n >= kBucketsFrom) {
        by_height_.assign(intersections_.begin(), intersections_.end());
        if (sort_by_value(by_height_, sort_scratch_, bucket_counts_,
                          [](const IntersectNode& c) { return c.y; })) {
            for (size_t i = 1; i < n; ++i) {
                if (!(by_height_[i].y - by_height_[i - 1].y >= kTol)) {
                    return false;
                }
            }
            // Highest first.
            std::reverse_copy(by_height_.begin(), by_height_.end(), intersections_.begin());
            return true;
        }
    }
    height_order_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        height_order_[i] = {detail::total_order_key(intersections_[i].y), static_cast<uint32_t>(i)};
    }
    // Highest first (equal heights, in any order, fail the test below).
    std::sort(height_order_.begin(), height_order_.end(), std::greater<>());
    for (size_t i = 1; i < n; ++i) {
        const double above = intersections_[height_order_[i - 1].second].y;
        const double below = intersections_[height_order_[i].second].y;
        if (!(above - below >= kTol)) {
            return false;
        }
    }
    if (sort_scratch_.size() < n) {
        sort_scratch_.resize(n);
    }
    for (size_t i = 0; i < n; ++i) {
        sort_scratch_[i] = intersections_[height_order_[i].second];
    }
    std::copy_n(sort_scratch_.begin(), n, intersections_.begin());
    return true;
}

void Engine::sort_intersections() {
    if (intersections_.size() >= 2 && !sort_intersections_by_height()) {
        stable_sort(
            intersections_,
            [](const IntersectNode& a, const IntersectNode& b) {
                const double dy = a.y - b.y;
                if (std::fabs(dy) < kTol) {
                    return detail::total_less(a.x, b.x);
                }
                return detail::total_less(b.y, a.y);
            },
            sort_scratch_);
    }
}

// The crossings by a merge sort of the SEL, a copy of the AEL.
void Engine::merge_crossings(double y) {
    for (uint32_t ei = ael_head_; ei != kNil;) {
        ActiveEdge& e = edge(ei);
        e.prev_in_sel = e.prev_in_ael;
        e.next_in_sel = e.next_in_ael;
        e.jump = e.next_in_ael;
        ei = e.next_in_ael;
    }
    sel_head_ = ael_head_;
    uint32_t left = sel_head_;
    while (left != kNil && edge(left).jump != kNil) {
        uint32_t prev_base = kNil;
        while (left != kNil && edge(left).jump != kNil) {
            uint32_t curr_base = left;
            uint32_t right = edge(left).jump;
            uint32_t l_end = right;
            const uint32_t r_end = edge(right).jump;
            edge(left).jump = r_end;
            while (left != l_end && right != r_end) {
                if (edge(right).current_x < edge(left).current_x) {
                    uint32_t t = edge(right).prev_in_sel;
                    for (;;) {
                        add_crossing(t, right, y);
                        if (t == left || t == kNil) {
                            break;
                        }
                        t = edge(t).prev_in_sel;
                    }
                    const uint32_t taken = right;
                    // Take `taken` out of the SEL.
                    const uint32_t tp = edge(taken).prev_in_sel;
                    const uint32_t tn = edge(taken).next_in_sel;
                    if (tp != kNil) {
                        edge(tp).next_in_sel = tn;
                    }
                    if (tn != kNil) {
                        edge(tn).prev_in_sel = tp;
                    }
                    right = tn;
                    l_end = right;
                    // Insert it just before `left`.
                    const uint32_t lp = edge(left).prev_in_sel;
                    edge(taken).prev_in_sel = lp;
                    if (lp != kNil) {
                        edge(lp).next_in_sel = taken;
                    }
                    edge(left).prev_in_sel = taken;
                    edge(taken).next_in_sel = left;
                    if (left == curr_base) {
                        curr_base = taken;
                        edge(curr_base).jump = r_end;
                        if (prev_base == kNil) {
                            sel_head_ = curr_base;
                        } else {
                            edge(prev_base).jump = curr_base;
                        }
                    }
                } else {
                    left = edge(left).next_in_sel;
                }
            }
            prev_base = curr_base;
            left = r_end;
        }
        left = sel_head_;
    }
}

void Engine::add_crossing(uint32_t ai, uint32_t bi, double y) {
    const double top = beam_bottom_;
    Vec2 pt{};
    bool stored_unchanged = false;
    bool use_chords = edge(ai).is_arc() || edge(bi).is_arc();
    if (use_chords) {
        Vec2 pts[2];
        const int n = edge_pair_crossings(ai, bi, pts);
        bool found = false;
        for (int k = 0; k < n; ++k) {
            if (pts[k].y >= y - kTol && pts[k].y <= top + kTol && (!found || pts[k].y > pt.y)) {
                pt = pts[k];
                found = true;
            }
        }
        if (found) {
            stored_unchanged = true;
        } else {
            const double xa = x_at(edge(ai), top);
            const double xb = x_at(edge(bi), top);
            if (std::fabs(xa - xb) <= kTol) {
                pt = {xa, top};
                stored_unchanged = true;
            }
        }
    }
    if (!stored_unchanged) {
        const ActiveEdge& a = edge(ai);
        const ActiveEdge& b = edge(bi);
        const Vec2 da = a.lower - a.upper;
        const Vec2 db = b.lower - b.upper;
        const double det = db.x * da.y - db.y * da.x;
        if (std::fabs(det) < kTol) {
            pt = {a.current_x, y};
        } else {
            const double t =
                ((a.upper.x - b.upper.x) * db.y - (a.upper.y - b.upper.y) * db.x) / det;
            if (t <= 0) {
                pt = a.upper;
            } else if (t >= 1) {
                pt = a.lower;
            } else {
                pt = {a.upper.x + t * da.x, a.upper.y + t * da.y};
            }
        }
        bool recompute_x = use_chords;
        if (pt.y > top || pt.y < y) {
            pt.y = pt.y > top ? top : y;
            recompute_x = true;
        }
        if (recompute_x) {
            const ActiveEdge& steeper = std::fabs(a.dx) < std::fabs(b.dx) ? a : b;
            pt.x = x_at(steeper, pt.y);
        }
    }
    intersections_.push_back({pt.x, pt.y, ai, bi});
}

void Engine::process_intersect_list() {
    const auto adjacent = [&](const IntersectNode& n) {
        return edge(n.first).next_in_ael == n.second || edge(n.first).prev_in_ael == n.second;
    };
    for (size_t i = 0; i < intersections_.size(); ++i) {
        if (!adjacent(intersections_[i])) {
            size_t j = i + 1;
            while (j < intersections_.size() && !adjacent(intersections_[j])) {
                ++j;
            }
            if (j == intersections_.size()) {
                crossings_dropped_ = true;
                return;
            }
            std::swap(intersections_[i], intersections_[j]);
        }
        const IntersectNode n = intersections_[i];
        const Vec2 pt{n.x, n.y};
        intersect_edges(n.first, n.second, pt);
        swap_positions_in_ael(n.first, n.second);
        // (After fill_sel, which placed every edge: none waits for
        // placed_x.)
        edge(n.first).current_x = pt.x;
        edge(n.second).current_x = pt.x;
        left_join_check(n.second, pt, true);
        right_join_check(n.first, pt, true);
    }
}

}  // namespace lib_polygon::clip
