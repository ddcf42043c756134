/*
 * Refuses a region whose coordinates are unusable, whose edges cross or overlap, or whose holes
 * lie outside the boundary or inside one another. A left-to-right sweep keeps the edges under the
 * sweep line in a set ordered from bottom to top and tests pairs as they become neighbours, with
 * exact turn signs deciding each case. The checks build on each other: the turns need bounded
 * coordinates, and one vertex can place a hole only once crossings are ruled out. A vertex that
 * merely touches an edge is no failure and is handed to the caller on request. A second entry runs
 * the sweep alone and words its errors through a table of names.
 */
#include "check/region_check.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/orientation.hpp"
#include "lib_base/number_text.hpp"

namespace lib_medial_axis {
namespace {

using lib_polygon::Vec2;

// The closing vertex is not repeated: the last vertex joins the first. Ring 0 is the boundary, and
// ring r is the hole at r - 1 in the input.
struct Ring {
    std::vector<Vec2> vertices;
};

// Holds the same two ends twice: in ring order for the pair tests, and in lexicographic order for
// the sweep. The index is that of the start vertex in its ring.
struct Edge {
    Vec2 a;  // from, in ring order
    Vec2 b;  // to
    Vec2 left;
    Vec2 right;
    uint32_t ring = 0;
    uint32_t index = 0;
};

std::string ring_name(uint32_t ring) {
    return ring == 0 ? std::string("boundary") : "hole " + std::to_string(ring);
}

std::string point_text(Vec2 p) {
    return "(" + lib_base::format_plain(p.x) + ", " + lib_base::format_plain(p.y) + ")";
}

bool same(Vec2 p, Vec2 q) {
    return p.x == q.x && p.y == q.y;
}

// Ties in x are broken by y, so a vertical edge also has a definite left end, its lower one, and
// the sweep needs no special case for it.
bool lex_less(Vec2 p, Vec2 q) {
    return p.x < q.x || (p.x == q.x && p.y < q.y);
}

// The rings as vertex lists: the start of every segment in ring order.
std::vector<Ring> rings_of(const MedialAxisInput& input) {
    std::vector<Ring> rings;
    auto add = [&](const std::vector<InputSegment>& segments) {
        Ring r;
        r.vertices.reserve(segments.size());
        for (const InputSegment& s : segments) {
            // The segment's own end is dropped and the next segment's start stands in for it, so
            // the segments have to chain and close.
            r.vertices.push_back({s.x0, s.y0});
        }
        rings.push_back(std::move(r));
    };
    add(input.boundary);
    for (const auto& hole : input.inner_rings) {
        add(hole);
    }
    return rings;
}

// The largest coordinate magnitude the region check takes: the exact turn
// multiplies differences of coordinates (up to twice this), and the crossing
// point sums two such products, which stay finite below 2^1023.
constexpr double kMaxCoordinate = 1e153;

// The first vertex that is not finite, or whose coordinates are too large to
// square; either is refused naming the ring and the vertex.
std::optional<MedialAxisApiError> unusable_vertex(const std::vector<Ring>& rings,
                                                  const MedialAxisInput& input) {
    auto too_large = [](double x, double y) {
        return std::fabs(x) > kMaxCoordinate || std::fabs(y) > kMaxCoordinate;
    };
    for (uint32_t r = 0; r < rings.size(); ++r) {
        const std::vector<InputSegment>& segments =
            r == 0 ? input.boundary : input.inner_rings[r - 1];
        for (size_t k = 0; k < segments.size(); ++k) {
            const InputSegment& s = segments[k];
            const bool start_bad = !std::isfinite(s.x0) || !std::isfinite(s.y0);
            const bool end_bad = !std::isfinite(s.x1) || !std::isfinite(s.y1);
            if (start_bad || end_bad) {
                const Vec2 p = start_bad ? Vec2{s.x0, s.y0} : Vec2{s.x1, s.y1};
                // A bad end is reported as the vertex that follows: in a ring of 4, the end of the
                // last segment (k = 3) is vertex 1 in the message.
                const size_t vertex = start_bad ? k : (k + 1) % segments.size();
                return MedialAxisApiError::invalid_argument(
                    ring_name(r) + " vertex " + std::to_string(vertex + 1) +
                    " has a coordinate that is not finite " + point_text(p));
            }
            // Comes after the finiteness test because a NaN compares false with the limit and
            // would pass here.
            const bool start_large = too_large(s.x0, s.y0);
            if (start_large || too_large(s.x1, s.y1)) {
                const Vec2 p = start_large ? Vec2{s.x0, s.y0} : Vec2{s.x1, s.y1};
                const size_t vertex = start_large ? k : (k + 1) % segments.size();
                return MedialAxisApiError::invalid_argument(
                    ring_name(r) + " vertex " + std::to_string(vertex + 1) + " (" +
                    lib_base::format_short(p.x) + ", " + lib_base::format_short(p.y) +
                    ") has a coordinate beyond " + lib_base::format_short(kMaxCoordinate) +
                    " in magnitude, where squares and products of coordinates overflow; "
                    "scale the region down");
            }
        }
    }
    return std::nullopt;
}

// "boundary edge 2 overlaps its edge 3", "boundary edge 2 crosses hole 1
// edge 4": two edges as (ring, index), the lower one first.
std::string edges_text(std::pair<uint32_t, uint32_t> first, std::pair<uint32_t, uint32_t> second,
                       const char* verb) {
    // Puts the pair in a fixed order, so the wording does not depend on which edge the sweep met
    // first. Indices come in from 0 and are printed from 1.
    if (second < first) {
        std::swap(first, second);
    }
    std::string text =
        ring_name(first.first) + " edge " + std::to_string(first.second + 1) + " " + verb + " ";
    if (first.first == second.first) {
        text += "its edge ";
    } else {
        text += ring_name(second.first) + " edge ";
    }
    return text + std::to_string(second.second + 1);
}

// Keeps a reference to the rings, which must outlive it. The first failure found is stored in a
// member, because the set's comparison can meet an overlap but has no way to return an error; the
// run looks at that member after each step.
class CrossingSweep {
  public:
    CrossingSweep(const std::vector<Ring>& rings, std::vector<RingTouch>* touches,
                  const RingNames* names = nullptr)
        : rings_(rings), touches_(touches), names_(names) {
        for (uint32_t r = 0; r < rings.size(); ++r) {
            const std::vector<Vec2>& v = rings[r].vertices;
            for (uint32_t k = 0; k < v.size(); ++k) {
                const Vec2 a = v[k];
                const Vec2 b = v[(k + 1) % v.size()];
                // Every turn about an edge of no length is zero, so it would have no place in the
                // order. The remaining edges keep their original index for the messages.
                if (same(a, b)) {
                    continue;
                }
                Edge e{a, b, a, b, r, k};
                if (lex_less(b, a)) {
                    std::swap(e.left, e.right);
                }
                edges_.push_back(e);
            }
        }
    }

    std::optional<MedialAxisApiError> run() {
        struct Event {
            Vec2 p;
            bool removal;
            uint32_t edge;
        };
        std::vector<Event> events;
        events.reserve(edges_.size() * 2);
        for (uint32_t i = 0; i < edges_.size(); ++i) {
            events.push_back({edges_[i].left, false, i});
            events.push_back({edges_[i].right, true, i});
        }
        // At one point insertions come before removals, so edges that meet end to end are in the
        // status together and get compared: (1, 1)-(2, 0) enters while (0, 0)-(1, 1) is still
        // there.
        std::sort(events.begin(), events.end(), [](const Event& u, const Event& v) {
            if (!same(u.p, v.p)) {
                return lex_less(u.p, v.p);
            }
            if (u.removal != v.removal) {
                return !u.removal;
            }
            return u.edge < v.edge;
        });
        Status status{Order{this}};
        // Remembers each edge's place so that removal goes by iterator and needs no comparison,
        // since the order is meant for the edge being inserted. Iterators of a set stay valid
        // while other elements come and go.
        std::vector<Status::iterator> where(edges_.size(), status.end());
        for (const Event& ev : events) {
            if (!ev.removal) {
                // Tells the comparison which of its two arguments is the new edge; it is reset as
                // soon as the insertion ends.
                current_ = ev.edge;
                const auto [it, inserted] = status.insert(ev.edge);
                current_ = kNoEdge;
                if (failure_) {
                    return failure_;
                }
                // An edge the order cannot tell from one in the status lies
                // along it: the set kept the other, so this one has no place
                // to be erased from later.
                if (!inserted) {
                    const Edge& e = edges_[ev.edge];
                    return MedialAxisApiError::invalid_argument(
                        describe(e, edges_[*it], "overlaps") + " from " + place(e.left));
                }
                where[ev.edge] = it;
                // An insertion creates at most two new neighbour pairs, and a removal at most one.
                // Testing just these suffices, because edges that meet become neighbours before
                // the sweep reaches their meeting point.
                if (it != status.begin()) {
                    check_pair(*std::prev(it), ev.edge);
                }
                if (std::next(it) != status.end()) {
                    check_pair(ev.edge, *std::next(it));
                }
            } else {
                const auto it = where[ev.edge];
                if (it != status.begin() && std::next(it) != status.end()) {
                    // Runs before the erase, while the edge still links the two that are about to
                    // become neighbours.
                    check_pair(*std::prev(it), *std::next(it));
                }
                status.erase(it);
            }
            if (failure_) {
                return failure_;
            }
        }
        return std::nullopt;
    }

  private:
    static constexpr uint32_t kNoEdge = UINT32_MAX;

    // Orders the edge being inserted against an edge in the status by the
    // side of the latter's line its left end (then its right end) lies on.
    struct Order {
        CrossingSweep* sweep;
        bool operator()(uint32_t u, uint32_t v) const {
            if (u == v) {
                return false;
            }
            // The side is asked of the new edge against the stored one in both cases, so the sign
            // test flips when the new edge is the second argument.
            if (u == sweep->current_) {
                return sweep->side(u, v) < 0;
            }
            if (v == sweep->current_) {
                return sweep->side(v, u) > 0;
            }
            return u < v;
        }
    };
    using Status = std::set<uint32_t, Order>;

    // -1 when edge e lies below edge t at the sweep line, +1 above.
    int side(uint32_t e, uint32_t t) {
        const Edge& te = edges_[t];
        const Edge& ee = edges_[e];
        // The stored edge is taken from left to right, so a left turn means above: against (0,
        // 0)-(4, 0), a left end at (1, 2) gives +1.
        int s = exact_turn(te.left, te.right, ee.left);
        // The left end is on the stored edge's line, as when both edges start at one vertex. The
        // right end then tells them apart: from (0, 0), the edge to (4, 4) lies above the edge to
        // (4, 0).
        if (s == 0) {
            s = exact_turn(te.left, te.right, ee.right);
        }
        // Both ends are on the line. A shared stretch is recorded as a failure; collinear edges
        // that meet in one point are legal, and the edge number gives them a strict order.
        if (s == 0) {
            overlap(e, t);
            return e < t ? -1 : 1;
        }
        return s;
    }

    // Collinear edges that share more than a point.
    void overlap(uint32_t e, uint32_t t) {
        const Edge& u = edges_[e];
        const Edge& v = edges_[t];
        // Collinear edges can be compared along one axis: x, or y when they are vertical.
        const bool by_x = u.left.x != u.right.x;
        auto key = [&](Vec2 p) { return by_x ? p.x : p.y; };
        const double lo = std::max(key(u.left), key(v.left));
        const double hi = std::min(key(u.right), key(v.right));
        // Spans 0 to 3 and 2 to 5 give lo 2 and hi 3, an overlap. Spans 0 to 3 and 3 to 5 give 3
        // for both, which is just a shared end. An earlier failure is kept.
        if (!(hi > lo) || failure_) {
            return;
        }
        // The shared stretch begins at the later of the two left ends.
        const Vec2 at = lex_less(u.left, v.left) ? v.left : u.left;
        failure_ =
            MedialAxisApiError::invalid_argument(describe(u, v, "overlaps") + " from " + place(at));
    }

    // The caller's ring and edge index of an edge.
    std::pair<uint32_t, uint32_t> name(const Edge& e) const {
        if (names_ == nullptr) {
            return {e.ring, e.index};
        }
        // The edge table is looked up by the ring's number in this sweep, not by the caller's
        // number that the ring table returns.
        return {names_->ring[e.ring], names_->edge[e.ring][e.index]};
    }

    std::string describe(const Edge& u, const Edge& v, const char* verb) const {
        return edges_text(name(u), name(v), verb);
    }

    // A point in the caller's coordinates, and what the messages add.
    std::string place(Vec2 p) const {
        if (names_ == nullptr) {
            return point_text(p);
        }
        return point_text({p.x + names_->origin.x, p.y + names_->origin.y}) + names_->note;
    }

    // The vertex before (step -1) or after (step +1) vertex k of a ring
    // that differs from it.
    Vec2 neighbour(uint32_t ring, uint32_t k, int step) const {
        const std::vector<Vec2>& v = rings_[ring].vertices;
        const size_t n = v.size();
        size_t j = k;
        for (size_t i = 0; i < n; ++i) {
            // Adding n before subtracting keeps the unsigned index from wrapping: with n = 4, the
            // step back from 0 gives 3.
            j = step > 0 ? (j + 1) % n : (j + n - 1) % n;
            if (!same(v[j], v[k])) {
                return v[j];
            }
        }
        // Reached when all the vertices coincide.
        return v[k];
    }

    // Goes by index alone. Two edges with a dropped edge of no length between them can fail this
    // test, but the point they share is then skipped as an end of both.
    bool adjacent(const Edge& u, const Edge& v) const {
        if (u.ring != v.ring) {
            return false;
        }
        const size_t n = rings_[u.ring].vertices.size();
        return (u.index + 1) % n == v.index || (v.index + 1) % n == u.index;
    }

    // Means "on the edge" only for a point already known to lie on the edge's line.
    static bool within_box(const Edge& e, Vec2 p) {
        return std::min(e.a.x, e.b.x) <= p.x && p.x <= std::max(e.a.x, e.b.x) &&
               std::min(e.a.y, e.b.y) <= p.y && p.y <= std::max(e.a.y, e.b.y);
    }

    // Vertex k of edge f's ring lies inside edge e: the ring passes through
    // e there when its neighbours on both sides lie on opposite sides of e.
    bool passes_through(const Edge& e, uint32_t ring, uint32_t k) const {
        const Vec2 before = neighbour(ring, k, -1);
        const Vec2 after = neighbour(ring, k, +1);
        // The product is negative only for strictly opposite sides. With e along the x axis,
        // neighbours at (1, 1) and (2, -1) pass through, while a neighbour on the line itself
        // gives 0 and counts as a touch.
        return exact_turn(e.a, e.b, before) * exact_turn(e.a, e.b, after) < 0;
    }

    void check_pair(uint32_t i, uint32_t j) {
        if (failure_) {
            return;
        }
        const Edge& u = edges_[i];
        const Edge& v = edges_[j];
        // The first two signs place v's ends about u's line, the last two place u's ends about v's
        // line; the cases below are told apart by these four values alone.
        const int o1 = exact_turn(u.a, u.b, v.a);
        const int o2 = exact_turn(u.a, u.b, v.b);
        const int o3 = exact_turn(v.a, v.b, u.a);
        const int o4 = exact_turn(v.a, v.b, u.b);
        if (o1 == 0 && o2 == 0) {
            overlap(i, j);
            return;
        }
        // Both products must be negative: each edge separates the other's ends. An end lying on
        // the other edge gives a 0 and falls through to the touch cases.
        if (o1 * o2 < 0 && o3 * o4 < 0) {
            failure_ = MedialAxisApiError::invalid_argument(describe(u, v, "crosses") + " near " +
                                                            place(crossing(u, v)));
            return;
        }
        // Comes after the overlap test, so a ring that doubles straight back along its previous
        // edge, as in (0, 0), (4, 0), (1, 0), is still refused.
        if (adjacent(u, v)) {
            return;
        }
        // A vertex of one edge inside the other: a touch, or a crossing
        // through that vertex.
        const size_t nv = rings_[v.ring].vertices.size();
        const size_t nu = rings_[u.ring].vertices.size();
        // Each end of either edge against the other edge, with the vertex's index in its own ring
        // so that its neighbours can be looked up.
        const struct {
            const Edge& on;
            Vec2 p;
            uint32_t ring;
            uint32_t k;
            int turn;
        } touches[4] = {
            {u, v.a, v.ring, v.index, o1},
            {u, v.b, v.ring, static_cast<uint32_t>((v.index + 1) % nv), o2},
            {v, u.a, u.ring, u.index, o3},
            {v, u.b, u.ring, static_cast<uint32_t>((u.index + 1) % nu), o4},
        };
        for (const auto& t : touches) {
            // A zero turn puts the point on the line and the box puts it on the edge. Points equal
            // to an end of that edge are left out, so rings that share a vertex give neither a
            // touch nor a crossing here.
            if (t.turn != 0 || !within_box(t.on, t.p) || same(t.p, t.on.a) || same(t.p, t.on.b)) {
                continue;
            }
            if (passes_through(t.on, t.ring, t.k)) {
                failure_ = MedialAxisApiError::invalid_argument(describe(u, v, "crosses") + " at " +
                                                                place(t.p));
                return;
            }
            if (touches_ != nullptr) {
                // Names the edge that is touched, in this sweep's numbering. One vertex can be
                // recorded more than once, since both edges that end there may be tested.
                touches_->push_back({t.on.ring, t.on.index, t.p});
            }
        }
    }

    static Vec2 crossing(const Edge& u, const Edge& v) {
        const double dx = u.b.x - u.a.x, dy = u.b.y - u.a.y;
        const double ex = v.b.x - v.a.x, ey = v.b.y - v.a.y;
        // Solves for the position t along u in plain doubles; the result only feeds the message,
        // so rounding cannot change the verdict. For (0, 0)-(4, 4) and (0, 4)-(4, 0), den is -32
        // and t is -16 / -32 = 0.5, giving (2, 2).
        const double den = dx * ey - dy * ex;
        const double t = ((v.a.x - u.a.x) * ey - (v.a.y - u.a.y) * ex) / den;
        return {u.a.x + t * dx, u.a.y + t * dy};
    }

    const std::vector<Ring>& rings_;
    std::vector<RingTouch>* touches_ = nullptr;
    const RingNames* names_ = nullptr;
    std::vector<Edge> edges_;
    uint32_t current_ = kNoEdge;
    std::optional<MedialAxisApiError> failure_;
};

// Rings of one region by horizontal band, so that a point's parity looks
// only at the edges that can cross its horizontal line.
class BandIndex {
  public:
    explicit BandIndex(const std::vector<Ring>& rings) : rings_(rings) {
        double lo = INFINITY, hi = -INFINITY;
        size_t total = 0;
        for (const Ring& r : rings) {
            for (const Vec2 v : r.vertices) {
                lo = std::min(lo, v.y);
                hi = std::max(hi, v.y);
            }
            total += r.vertices.size();
        }
        // About the square root of the vertex count, so 100 vertices give 10 bands.
        bands_ = static_cast<uint32_t>(std::clamp<size_t>(
            static_cast<size_t>(std::sqrt(static_cast<double>(total))), 1, 4096));
        lo_ = lo;
        height_ = hi > lo ? (hi - lo) / bands_ : 1.0;
        lists_.resize(bands_);
        for (uint32_t r = 0; r < rings.size(); ++r) {
            const size_t n = rings[r].vertices.size();
            for (uint32_t k = 0; k < n; ++k) {
                const Vec2 a = rings[r].vertices[k];
                const Vec2 b = rings[r].vertices[(k + 1) % n];
                // An edge is listed once in each band it spans, so a lookup in a single band sees
                // every edge at that height and counts none twice.
                for (uint32_t band = band_of(std::min(a.y, b.y));
                     band <= band_of(std::max(a.y, b.y)); ++band) {
                    lists_[band].push_back({r, k});
                }
            }
        }
    }

    // Per ring: inside (true), outside (false), or on the ring (nullopt).
    std::vector<std::optional<bool>> locate(Vec2 p) const {
        std::vector<std::optional<bool>> result(rings_.size(), false);
        for (const auto& [r, k] : lists_[band_of(p.y)]) {
            // Once the point is found on a ring, that answer is final for the ring.
            if (!result[r].has_value()) {
                continue;
            }
            const std::vector<Vec2>& v = rings_[r].vertices;
            const Vec2 a = v[k];
            const Vec2 b = v[(k + 1) % v.size()];
            const int turn = exact_turn(a, b, p);
            if (turn == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
                std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y)) {
                result[r] = std::nullopt;
                continue;
            }
            // Counts the crossings of a ray to the right. An end exactly at the point's height
            // counts as below, so a ray through a vertex is not counted twice and horizontal edges
            // never count. For (2, 2) in the square from (0, 0) to (4, 4), only the right side
            // flips the parity, hence inside.
            if ((a.y > p.y) != (b.y > p.y) && ((b.y > a.y) ? turn > 0 : turn < 0)) {
                result[r] = !*result[r];
            }
        }
        return result;
    }

  private:
    uint32_t band_of(double y) const {
        const double f = std::floor((y - lo_) / height_);
        // Heights outside the range go to the first or last band, so the result is always a valid
        // list index.
        if (!(f > 0)) {
            return 0;
        }
        return f >= bands_ - 1 ? bands_ - 1 : static_cast<uint32_t>(f);
    }

    const std::vector<Ring>& rings_;
    uint32_t bands_ = 1;
    double lo_ = 0.0;
    double height_ = 1.0;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> lists_;
};

// With no crossings, each hole lies wholly inside or outside every other
// ring; its first vertex off those rings tells which.
std::optional<MedialAxisApiError> misplaced_hole(const std::vector<Ring>& rings) {
    if (rings.size() < 2) {
        return std::nullopt;
    }
    const BandIndex index(rings);
    for (uint32_t h = 1; h < rings.size(); ++h) {
        const std::vector<Vec2>& v = rings[h].vertices;
        std::vector<bool> decided(rings.size(), false);
        decided[h] = true;
        size_t open = rings.size() - 1;
        // Usually ends at the first vertex. A vertex on some ring leaves that ring open, and the
        // following vertices are tried for it.
        for (uint32_t k = 0; k < v.size() && open > 0; ++k) {
            const std::vector<std::optional<bool>> where = index.locate(v[k]);
            for (uint32_t r = 0; r < rings.size(); ++r) {
                if (decided[r] || !where[r].has_value()) {
                    continue;
                }
                decided[r] = true;
                --open;
                const bool inside = *where[r];
                if (r == 0 && !inside) {
                    return MedialAxisApiError::invalid_argument(
                        ring_name(h) + " lies outside the boundary: its vertex " +
                        std::to_string(k + 1) + " " + point_text(v[k]) + " is outside");
                }
                // Asking only whether h lies inside r is enough: when the nesting is the other way
                // round, it shows once the outer loop reaches r.
                if (r != 0 && inside) {
                    return MedialAxisApiError::invalid_argument(
                        ring_name(h) + " lies inside " + ring_name(r) + ": its vertex " +
                        std::to_string(k + 1) + " " + point_text(v[k]) + " is inside");
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// The touch list may be null. Touches are appended to it during the sweep, so after an error it
// can already hold some.
std::expected<void, MedialAxisApiError> check_region(const MedialAxisInput& input,
                                                     std::vector<RingTouch>* touches) {
    const std::vector<Ring> rings = rings_of(input);
    if (auto e = unusable_vertex(rings, input)) {
        return std::unexpected(*e);
    }
    if (auto e = CrossingSweep(rings, touches).run()) {
        return std::unexpected(*e);
    }
    if (auto e = misplaced_hole(rings)) {
        return std::unexpected(*e);
    }
    return {};
}

// Runs neither the coordinate check nor the hole placement, and ignores touches. The table of
// names must cover every ring and edge of the copy.
std::expected<void, MedialAxisApiError> check_crossings(const MedialAxisInput& copy,
                                                        const RingNames& names) {
    const std::vector<Ring> rings = rings_of(copy);
    if (auto e = CrossingSweep(rings, nullptr, &names).run()) {
        return std::unexpected(*e);
    }
    return {};
}

// Builds the same wording as the sweep for an overlap within one ring. The ring and edge numbers
// and the point are printed as given, with no translation or shift of origin.
MedialAxisApiError overlap_error(uint32_t ring, uint32_t edge, uint32_t other, Vec2 at,
                                 const std::string& note) {
    return MedialAxisApiError::invalid_argument(
        edges_text({ring, edge}, {ring, other}, "overlaps") + " from " + point_text(at) + note);
}

}  // namespace lib_medial_axis
