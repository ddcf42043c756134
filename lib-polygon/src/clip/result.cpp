// Turning the output rings into polygons: removal of repeats, spikes and
// fold-backs, splits of rings that cross themselves, whole arcs across their
// split points, and a final check of every output arc.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "clip/engine.hpp"
#include "clip/merge.hpp"

namespace lib_polygon::clip {

namespace {

bool close_points(double ax, double ay, double bx, double by) {
    return std::fabs(ax - bx) < kTol && std::fabs(ay - by) < kTol;
}

// The side of the line a → b that a point lies on: +1 left, −1 right, 0
// when the point is within the coordinate tolerance of the line, or within
// the rounding noise of the coordinates (so that a vertex computed to lie on
// a segment counts as touching it at every scale, not as crossing it by a
// last-bit error). The line's length and the larger of its ends'
// coordinates are found once for all the points tested against it.
class SideOfLine {
  public:
    SideOfLine(Vec2 a, Vec2 b)
        : a_(a),
          d_(b - a),
          length_(std::sqrt(length_squared(d_))),
          magnitude_(std::fmax(std::fmax(std::fabs(a.x), std::fabs(a.y)),
                               std::fmax(std::fabs(b.x), std::fabs(b.y)))) {}

    int operator()(Vec2 p) const {
        const double c = d_.x * (p.y - a_.y) - d_.y * (p.x - a_.x);
        const double magnitude = std::fmax(magnitude_, std::fmax(std::fabs(p.x), std::fabs(p.y)));
        const double noise = 64 * std::numeric_limits<double>::epsilon() * magnitude;
        const double tol = std::fmax(kTol, noise) * length_;
        if (std::fabs(c) <= tol) {
            return 0;
        }
        return c > 0 ? 1 : -1;
    }

  private:
    Vec2 a_;
    Vec2 d_;
    double length_;
    double magnitude_;
};

// Sweep of a segment from its start to its end about its own centre; 0 when
// the start lies on the centre.
double segment_sweep(const SegmentArc& arc, Vec2 s, Vec2 e) {
    if (length_squared(s - arc.center) <= 1e-18) {
        return 0.0;
    }
    return sweep_angle(s, e, arc.center, arc.clockwise);
}

EdgeArc checked_slot(EdgeArc slot, Vec2 a, Vec2 b) {
    const Vec2 c = slot.center;
    const double ra = length(a - c);
    const double rb = length(b - c);
    const double m = ra > rb ? ra : rb;
    if (m > 1e-9 && std::fabs(ra - rb) / m > 0.1) {
        return EdgeArc::straight();
    }
    const Vec2 d = b - a;
    const double d2 = length_squared(d);
    if (d2 < 1e-18) {
        return slot;
    }
    constexpr double kHuge = 8.988465674311579e307;
    Vec2 mid;
    if (std::fabs(a.x) > kHuge || std::fabs(a.y) > kHuge || std::fabs(b.x) > kHuge ||
        std::fabs(b.y) > kHuge) {
        mid = {0.5 * a.x + 0.5 * b.x, 0.5 * a.y + 0.5 * b.y};
    } else {
        mid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
    const double t = ((c.y - mid.y) * d.x - (c.x - mid.x) * d.y) / d2;
    const Vec2 moved{mid.x + t * -d.y, mid.y + t * d.x};
    if (length_squared(a - moved) <= 1e-18) {
        return EdgeArc::straight();
    }
    const double sweep = sweep_angle(a, b, moved, slot.clockwise);
    const double r = length(a - moved);
    if (r * (1 - std::cos(std::fabs(sweep) / 2)) < 1e-9) {
        return EdgeArc::straight();
    }
    return EdgeArc::active(moved, slot.clockwise);
}

// Whether SideOfLine(a, b) may put p and q on opposite sides, from the signs
// of the products it compares with its tolerance alone (no root, no
// magnitudes): a side is +1 only where the product is positive, −1 only
// where it is negative or NaN. Most pairs of segments that the cleaning
// walk tests lie on one side of each other.
bool may_part(Vec2 a, Vec2 b, Vec2 p, Vec2 q) {
    const Vec2 d = b - a;
    const double cp = d.x * (p.y - a.y) - d.y * (p.x - a.x);
    const double cq = d.x * (q.y - a.y) - d.y * (q.x - a.x);
    return (cp > 0 && !(cq >= 0)) || (!(cp >= 0) && cq > 0);
}

// Whether the segments p → o and n → m cross (as split_self_intersections
// splits a ring between them).
[[gnu::always_inline]] inline bool segments_cross(Vec2 pv, Vec2 ov, Vec2 nv, Vec2 mv) {
    // Segments whose boxes are apart cannot cross (the sides below are right
    // wherever they are not 0), so most pairs skip them; a NaN is never
    // apart. The comparisons are combined without a branch each (the answer
    // varies from pair to pair).
    const auto below = [](double a1, double a2, double b1, double b2) {
        return static_cast<int>(a1 < b1) & static_cast<int>(a1 < b2) & static_cast<int>(a2 < b1) &
               static_cast<int>(a2 < b2);
    };
    const bool apart = (below(pv.x, ov.x, nv.x, mv.x) | below(nv.x, mv.x, pv.x, ov.x) |
                        below(pv.y, ov.y, nv.y, mv.y) | below(nv.y, mv.y, pv.y, ov.y)) != 0;
    if (apart) {
        return false;
    }
    if (!may_part(nv, mv, pv, ov) || !may_part(pv, ov, nv, mv)) {
        return false;
    }
    const SideOfLine side_nm(nv, mv);
    if (side_nm(pv) * side_nm(ov) < 0) {
        const SideOfLine side_po(pv, ov);
        return side_po(nv) * side_po(mv) < 0;
    }
    return false;
}

// The room a cleaning walk first makes for the points of a ring it
// gathers: a ring of the usual size at once, rather than doubled up to it
// from one point.
constexpr size_t kSettledRoom = 32;

EdgeArc to_slot(const SegmentArc& arc) {
    return arc.is_arc() ? EdgeArc::active(arc.center, arc.clockwise) : EdgeArc::straight();
}

}  // namespace

void Engine::clean_ring(uint32_t r) {
    CleanWalk w = start_clean(r);
    const size_t limit = points_.size() + 1;
    while (!clean_step(w, limit)) {
    }
}

CleanWalk Engine::start_clean(uint32_t r) {
    const uint32_t op = ring(r).points;
    return {r, op, op, 0, 0};
}

// A ring holds at most every point of the store (`limit` is one more): a
// walk longer than that cannot come back to its start, so the run fails
// instead.
inline bool Engine::clean_step(CleanWalk& w, size_t limit) {
    const uint32_t r = w.r;
    const uint32_t op = w.op;
    if (w.walked > limit || w.removals > limit) {
        succeeded_ = false;
        ring(r).points = kNil;
        return true;
    }
    const OutputPoint& o = point(op);
    const uint32_t p = o.prev;
    const uint32_t n = o.next;
    if (n == op || (n == p && !o.arc.is_arc() && !point(n).arc.is_arc())) {
        ring(r).points = kNil;
        return true;
    }
    const OutputPoint& pp = point(p);
    const OutputPoint& np = point(n);
    // The step after this one reads the point after n: fetched now, while
    // the other walks take their steps.
    // (limit is the store's size and one more: no division by the record
    // size here.)
    if (size_t{np.next} + 1 < limit) {
        __builtin_prefetch(&points_[np.next]);
    }
    const Vec2 pv{pp.x, pp.y};
    const Vec2 ov{o.x, o.y};
    const Vec2 nv{np.x, np.y};
    const bool near_prev = close_points(ov.x, ov.y, pv.x, pv.y);
    const bool near_next = close_points(ov.x, ov.y, nv.x, nv.y);
    bool removed = false;
    bool merge_marks = false;
    SegmentArc prev_arc = pp.arc;
    if (!pp.arc.is_arc() && !o.arc.is_arc()) {
        const Vec2 a = ov - pv;
        const Vec2 b = nv - ov;
        const double cr = a.x * b.y - a.y * b.x;
        // Collinear when the middle point lies within the tolerance of
        // the line through its neighbours, or the turn is below the
        // tolerance in angle; a bare |cr| ≤ tol would be an area and
        // would take small but real corners for flat ones.
        const bool collinear = cr * cr <= kTol * kTol * length_squared(nv - pv) ||
                               cr * cr <= kTol * kTol * length_squared(a) * length_squared(b);
        if (collinear && (near_prev || near_next || dot(a, b) < 0)) {
            removed = true;
        }
    }
    if (!removed && near_prev) {
        removed = true;
        merge_marks = true;
        prev_arc = o.arc;
    }
    if (!removed && pp.arc.is_arc() && o.arc.is_arc() &&
        close_points(pp.arc.center.x, pp.arc.center.y, o.arc.center.x, o.arc.center.y) &&
        pp.arc.clockwise != o.arc.clockwise && !near_next) {
        removed = true;
        merge_marks = true;
        const double sp = segment_sweep(pp.arc, pv, ov);
        const double so = segment_sweep(o.arc, ov, nv);
        prev_arc = std::fabs(so) > std::fabs(sp) ? o.arc : pp.arc;
    }
    if (removed) {
        w.settled = nullptr;
        OutputPoint& prev_point = point(p);
        prev_point.arc = prev_arc;
        if (merge_marks) {
            prev_point.split_mark = prev_point.split_mark != 0 && point(op).split_mark != 0;
        }
        if (ring(r).points == op) {
            ring(r).points = p;
        }
        point(p).next = n;
        point(n).prev = p;
        w.start = n;
        w.op = n;
        w.walked = 0;
        ++w.removals;
        return false;
    }
    if (w.settled != nullptr) {
        // o stands. The pair of segments around the point before it (the
        // one before that, it, o and n) would split the ring if they
        // crossed: tested here, a step late, from the points this walk read
        // anyway (the pair around the last point is tested when the walk
        // ends).
        if (o.arc.is_arc() || o.split_mark != 0) {
            w.settled = nullptr;
        } else {
            GatheredRing& g = *w.settled;
            if (g.count != 0) {
                w.crossing = w.crossing || segments_cross(w.before, pv, ov, nv);
            }
            w.before = pv;
            // Written in place: a push_back here is a call per point.
            if (g.count == g.room.size()) [[unlikely]] {
                g.room.resize(std::max<size_t>(2 * g.room.size(), kSettledRoom));
            }
            g.room[g.count++] = ov;
        }
    }
    w.op = n;
    ++w.walked;
    return n == w.start;
}

void Engine::clean_rings(size_t first, size_t last, GatheredRing* gathered) {
    // Each walk waits on every point for the link to the next, and the
    // points of a ring lie scattered through the store: several rings are
    // walked side by side, a step each in turn, so that their fetches
    // overlap. Each ring's walk is its own (the rings share no point), so
    // the rings come out as if cleaned one after another.
    // A walk's first turn only fetches its start's neighbours, which its
    // first step reads.
    // A store small enough to stay in the cache has nothing to overlap: its
    // rings are walked one at a time, without the turns between the lanes.
    constexpr size_t kLanes = 8;
    constexpr size_t kCachedPoints = 4096;
    const size_t width = points_.size() <= kCachedPoints ? 1 : kLanes;
    const size_t limit = points_.size() + 1;
    const auto fetch = [&](uint32_t i) {
        if (i < points_.size()) {
            __builtin_prefetch(&points_[i]);
        }
    };
    CleanWalk lanes[kLanes];
    bool primed[kLanes] = {};
    // A walk that ended with its ring standing: the last pair of segments
    // (around its last point), and a ring of three, which
    // split_self_intersections leaves as it is.
    const auto settle = [&](const CleanWalk& w) {
        if (w.settled == nullptr || ring(w.r).points == kNil) {
            return;
        }
        const std::span<const Vec2> v = w.settled->points();
        const size_t n = v.size();
        if (n < 3) {
            return;
        }
        const bool crossing =
            n > 3 && (w.crossing || segments_cross(v[n - 2], v[n - 1], v[0], v[1]));
        w.settled->settled = !crossing;
    };
    if (width == 1) {
        // One walk at a time, its step inlined here, so that the walk's
        // state stays in registers.
        for (size_t k = first; k < last; ++k) {
            const auto r = static_cast<uint32_t>(k);
            if (gathered != nullptr) {
                gathered[k - first].count = 0;
                gathered[k - first].settled = false;
            }
            if (ring(r).points == kNil) {
                continue;
            }
            CleanWalk w = start_clean(r);
            if (gathered != nullptr) {
                w.settled = &gathered[k - first];
            }
            while (!clean_step(w, limit)) {
            }
            if (gathered != nullptr) {
                settle(w);
            }
        }
        return;
    }
    size_t active = 0;
    size_t next = first;
    const auto refill = [&](size_t lane) {
        for (; next < last; ++next) {
            const auto r = static_cast<uint32_t>(next);
            if (gathered != nullptr) {
                gathered[next - first].count = 0;
                gathered[next - first].settled = false;
            }
            if (ring(r).points != kNil) {
                lanes[lane] = start_clean(r);
                if (gathered != nullptr) {
                    lanes[lane].settled = &gathered[next - first];
                }
                primed[lane] = false;
                fetch(lanes[lane].op);
                ++next;
                return true;
            }
        }
        return false;
    };
    while (active < width && refill(active)) {
        ++active;
    }
    while (active > 0) {
        for (size_t lane = 0; lane < active;) {
            if (!primed[lane]) {
                const OutputPoint& o = point(lanes[lane].op);
                fetch(o.prev);
                fetch(o.next);
                primed[lane] = true;
                ++lane;
                continue;
            }
            if (!clean_step(lanes[lane], limit)) {
                ++lane;
                continue;
            }
            if (gathered != nullptr) {
                settle(lanes[lane]);
            }
            if (refill(lane)) {
                ++lane;
                continue;
            }
            --active;
            lanes[lane] = lanes[active];
            primed[lane] = primed[active];
        }
    }
}

void Engine::split_ring_at(uint32_t r, uint32_t op) {
    const uint32_t p = point(op).prev;
    const uint32_t n = point(op).next;
    const uint32_t m = point(n).next;
    ring(r).points = p;
    const Vec2 pv{point(p).x, point(p).y};
    const Vec2 ov{point(op).x, point(op).y};
    const Vec2 nv{point(n).x, point(n).y};
    const Vec2 mv{point(m).x, point(m).y};

    const Vec2 d1 = ov - pv;
    const Vec2 d2 = mv - nv;
    const double det = d2.x * d1.y - d1.x * d2.y;
    Vec2 c = ov;
    if (std::fabs(det) >= kTol) {
        const double t = ((pv.x - nv.x) * d2.y - (pv.y - nv.y) * d2.x) / det;
        if (t <= 0) {
            c = pv;
        } else if (t >= 1) {
            c = ov;
        } else {
            c = {pv.x + t * d1.x, pv.y + t * d1.y};
        }
    }

    double sum = 0.0;
    uint32_t q = p;
    for (size_t steps = 0; steps <= points_.size(); ++steps) {
        const OutputPoint& qp = point(q);
        sum += qp.x * (point(qp.prev).y - point(qp.next).y);
        q = qp.next;
        if (q == p) {
            break;
        }
    }
    const double a1 = 0.5 * sum;
    if (std::fabs(a1) < 2.0) {
        ring(r).points = kNil;
        return;
    }
    const double a2 = (ov.x - c.x) * (nv.y - c.y) - (nv.x - c.x) * (ov.y - c.y);

    if (close_points(c.x, c.y, pv.x, pv.y) || close_points(c.x, c.y, mv.x, mv.y)) {
        point(p).next = m;
        point(m).prev = p;
    } else {
        const uint32_t added = new_point(c.x, c.y, r);
        point(added).prev = p;
        point(added).next = m;
        point(p).next = added;
        point(m).prev = added;
    }
    point(p).arc = SegmentArc::straight();

    if (std::fabs(a2) > 1.0 && (std::fabs(a2) > std::fabs(a1) || (a2 > 0) == (a1 > 0))) {
        const uint32_t nr = next_index(rings_);
        OutputRing cut;
        cut.index = rings_.size();
        cut.owner = ring(r).owner;
        rings_.push_back(cut);
        point(op).output_ring = nr;
        point(n).output_ring = nr;
        const uint32_t closing = new_point(c.x, c.y, nr);
        point(closing).next = op;
        point(op).prev = closing;
        point(op).next = n;
        point(n).prev = op;
        point(n).next = closing;
        point(closing).prev = n;
        point(n).arc = SegmentArc::straight();
        ring(nr).points = closing;
    }
}

void Engine::split_self_intersections(uint32_t r) {
    uint32_t op = ring(r).points;
    const size_t limit = points_.size() + 1;
    size_t walked = 0;
    size_t splits = 0;
    for (;;) {
        if (walked > limit || splits > limit) {
            succeeded_ = false;
            ring(r).points = kNil;
            return;
        }
        const uint32_t p = point(op).prev;
        const uint32_t n = point(op).next;
        const uint32_t m = point(n).next;
        if (p == m) {
            return;
        }
        if (!point(p).arc.is_arc() && !point(n).arc.is_arc()) {
            const Vec2 pv{point(p).x, point(p).y};
            const Vec2 ov{point(op).x, point(op).y};
            const Vec2 nv{point(n).x, point(n).y};
            const Vec2 mv{point(m).x, point(m).y};
            if (segments_cross(pv, ov, nv, mv)) {
                split_ring_at(r, op);
                if (ring(r).points == kNil) {
                    return;
                }
                op = ring(r).points;
                walked = 0;
                ++splits;
                continue;
            }
        }
        op = point(op).next;
        ++walked;
        if (op == ring(r).points) {
            return;
        }
    }
}

PolygonSet Engine::build_result() {
    // The straight rings go to the shared-edge merge as one list of points;
    // only the rings with arcs become polygons here. arc_after[i] is the
    // number of straight rings before arc ring i, for the order of a result
    // that the merge leaves as it is.
    // The working lists are the engine's, kept from an earlier run (see
    // recycle), and go back to it at the end.
    StraightRings straight{.points = std::move(straight_points_),
                           .starts = std::move(straight_starts_)};
    straight.points.clear();
    straight.starts.assign(1, 0);
    straight.points.reserve(points_.size());
    straight.starts.reserve(rings_.size() + 1);
    const auto keep_lists = [&] {
        straight_points_ = std::move(straight.points);
        straight_starts_ = std::move(straight.starts);
    };
    std::vector<Polygon> arc_rings;
    std::vector<size_t> arc_after;
    bool finite = true;
    // Each ring is gathered here, then copied at its size.
    std::vector<Vec2>& vertices = ring_vertices_;
    std::vector<EdgeArc>& slots = ring_slots_;
    // The rings of the sweep are cleaned a batch at a time (small enough
    // that their points are still in the cache for the passes after); those
    // that their splits add, as they come. Most rings stand as the sweep
    // left them: their cleaning walks find so and gather their points, and
    // the steps below are skipped for them.
    GatheredRing* const batch = clean_batch_;
    size_t batch_first = 0;
    const size_t swept = std::min(rings_.size(), size_t{kNil});
    size_t cleaned = 0;
    for (size_t ri = 0; ri < rings_.size() && ri < kNil; ++ri) {
        const auto r = static_cast<uint32_t>(ri);
        if (ri >= cleaned && ri < swept) {
            batch_first = ri;
            cleaned = std::min(swept, ri + kCleanBatch);
            clean_rings(ri, cleaned, batch);
        }
        if (ring(r).points == kNil) {
            continue;
        }
        if (ri < swept && batch[ri - batch_first].settled) {
            // Straight, each point where the sweep left it.
            const std::span<const Vec2> settled = batch[ri - batch_first].points();
            for (const Vec2 v : settled) {
                finite = finite && std::isfinite(v.x) && std::isfinite(v.y);
            }
            straight.points.insert(straight.points.end(), settled.begin(), settled.end());
            straight.starts.push_back(static_cast<uint32_t>(straight.points.size()));
            continue;
        }
        if (ri >= swept) {
            clean_ring(r);
        }
        if (ring(r).points == kNil) {
            continue;
        }
        split_self_intersections(r);
        if (ring(r).points == kNil) {
            continue;
        }

        vertices.clear();
        slots.clear();
        std::optional<SegmentArc> pending;
        const uint32_t first = ring(r).points;
        uint32_t op = first;
        for (size_t steps = 0; steps <= points_.size(); ++steps) {
            const OutputPoint& o = point(op);
            if (o.split_mark != 0) {
                if (o.arc.is_arc()) {
                    if (slots.empty()) {
                        pending = o.arc;
                    } else {
                        slots.back() = to_slot(o.arc);
                    }
                }
            } else if (!vertices.empty() &&
                       close_points(o.x, o.y, vertices.back().x, vertices.back().y)) {
                slots.back() = to_slot(o.arc);
            } else {
                vertices.push_back({o.x, o.y});
                slots.push_back(to_slot(o.arc));
            }
            op = o.next;
            if (op == first) {
                break;
            }
        }
        if (pending && pending->is_arc() && !slots.empty()) {
            slots.back() = to_slot(*pending);
        }
        if (vertices.size() < 2) {
            continue;
        }
        const size_t n = vertices.size();
        bool active = false;
        for (size_t i = 0; i < n; ++i) {
            if (slots[i].is_active()) {
                slots[i] = checked_slot(slots[i], vertices[i], vertices[(i + 1) % n]);
                active = active || slots[i].is_active();
            }
        }
        for (const Vec2 v : vertices) {
            finite = finite && std::isfinite(v.x) && std::isfinite(v.y);
        }
        if (active) {
            arc_after.push_back(straight.size());
            arc_rings.push_back(
                Polygon::from_parts_unchecked(std::vector<Vec2>(vertices.begin(), vertices.end()),
                                              std::vector<EdgeArc>(slots.begin(), slots.end())));
            continue;
        }
        straight.points.insert(straight.points.end(), vertices.begin(), vertices.end());
        straight.starts.push_back(static_cast<uint32_t>(straight.points.size()));
    }

    std::vector<Polygon> polygons;
    polygons.reserve(straight.size() + arc_rings.size());
    advise_large_store(polygons);
    // An overflowed result is left as it is (the run reports it); else the
    // traced rings take the place of the straight rings, first.
    // Every vertex of a straight result was found finite above: run need
    // not look again.
    result_finite_ = finite && arc_rings.empty();
    if (finite && merge_shared_edges(straight, polygons, merge_room_)) {
        polygons.insert(polygons.end(), std::make_move_iterator(arc_rings.begin()),
                        std::make_move_iterator(arc_rings.end()));
        keep_lists();
        return PolygonSet(std::move(polygons));
    }
    size_t next_arc = 0;
    for (size_t k = 0; k <= straight.size(); ++k) {
        while (next_arc < arc_rings.size() && arc_after[next_arc] == k) {
            polygons.push_back(std::move(arc_rings[next_arc++]));
        }
        if (k == straight.size()) {
            break;
        }
        const auto first = straight.points.begin() + straight.starts[k];
        const auto last = straight.points.begin() + straight.starts[k + 1];
        polygons.push_back(Polygon::from_parts_unchecked(std::vector<Vec2>(first, last), {}));
    }
    keep_lists();
    return PolygonSet(std::move(polygons));
}

}  // namespace lib_polygon::clip
