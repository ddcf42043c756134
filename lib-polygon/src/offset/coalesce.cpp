// The raw offset of one ring: edges moved along their normals, arcs kept
// about their own centres, collapsed arcs bridged, corners joined, and the
// new ring cleaned of degenerate, flat and split arcs.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/offset.hpp"
#include "offset/geometry.hpp"

namespace lib_polygon {

using offset_detail::is_arc;
using offset_detail::kCollapsedRadius;
using offset_detail::left_turn;
using offset_detail::offset_radius;

namespace {

// An edge as the offset sees it. The normals are of unit length, or zero for an edge without
// length; they agree on a straight edge and follow the radius on an arc. `bridge` is filled for
// collapsed arcs alone, and stays empty when no usable joining point exists.
struct EdgeInfo {
    Vec2 start_normal;
    Vec2 end_normal;
    EdgeArc kind;
    std::optional<Vec2> bridge;
};

// Whether X lies beyond the end of the arc from `start` to `end`.
bool arc_passes_beyond(Vec2 center, bool clockwise, Vec2 start, Vec2 end, Vec2 x) {
    // A start at the centre has no angle to measure from.
    if (length_squared(start - center) <= 1e-18) {
        return false;
    }
    const double h = sweep_angle(start, end, center, clockwise);
    const double k = sweep_angle(start, x, center, clockwise);
    return std::fabs(k) > std::fabs(h) + 1e-9;
}

// The point that joins the offsets of the neighbours of a collapsed arc j.
std::optional<Vec2> collapsed_bridge(const std::vector<Vec2>& v, const std::vector<EdgeInfo>& e,
                                     size_t j, double d) {
    const size_t n = v.size();
    const size_t p = (j + n - 1) % n;
    const size_t q = (j + 1) % n;
    const Vec2 vj = v[j];
    const Vec2 vj1 = v[(j + 1) % n];
    // Where the offsets of the two neighbours end once the arc between them is gone: p1 belongs to
    // the edge before, p2 to the edge after.
    const Vec2 p1 = vj + e[p].end_normal * d;
    const Vec2 p2 = vj1 + e[q].start_normal * d;
    const bool p_arc = is_arc(e[p].kind);
    const bool q_arc = is_arc(e[q].kind);
    const double rp = p_arc ? offset_radius(e[p].kind, vj, d) : 0.0;
    const double rq = q_arc ? offset_radius(e[q].kind, vj1, d) : 0.0;
    // A neighbour that has shrunk away as well leaves no curve to intersect.
    if ((p_arc && rp <= 1e-9) || (q_arc && rq <= 1e-9)) {
        return std::nullopt;
    }
    const Vec2 up = left_turn(e[p].end_normal);
    const Vec2 uq = left_turn(e[q].start_normal);
    Vec2 x;
    Vec2 first;
    Vec2 second;
    const Vec2 mid = (p1 + p2) * 0.5;
    if (!p_arc && !q_arc) {
        // With unit directions this is the sine of the angle between the lines, so a tiny value
        // means they are nearly parallel and have no stable meeting point.
        const double den = cross(up, uq);
        if (std::fabs(den) < 1e-12) {
            return std::nullopt;
        }
        // For p1 = (0, 0), up = (1, 0), p2 = (3, −2) and uq = (0, 1) the step is 3/1, so x = (3,
        // 0).
        x = p1 + up * (cross(p2 - p1, uq) / den);
    } else {
        bool found = false;
        if (!p_arc) {
            found = offset_detail::line_circle(p1, up, e[q].kind.center, rq, first, second);
        } else if (!q_arc) {
            found = offset_detail::line_circle(p2, uq, e[p].kind.center, rp, first, second);
        } else {
            found = offset_detail::circle_circle(e[p].kind.center, rp, e[q].kind.center, rq, first,
                                                 second);
        }
        if (!found) {
            return std::nullopt;
        }
        // A line or circle meets the other circle in up to two points; the one near the gap
        // between p1 and p2 is the joining point.
        x = offset_detail::nearer(first, second, mid);
    }

    const Vec2 v_before = v[(j + n - 1) % n];
    const Vec2 v_after = v[(j + 2) % n];
    if (!p_arc) {
        const Vec2 s = v_before + e[p].end_normal * d;
        const double l2 = length_squared(s - p1);
        // The ratio is 0 at p1 and 1 at the far end of the offset edge. With p1 = (0, 0) and s =
        // (−10, 0), x = (−12, 0) gives 1.2 and is refused, since the edge would run backwards; x =
        // (3, 0) gives −0.3 and merely lengthens it.
        if (l2 >= 1e-18 && dot(x - p1, s - p1) / l2 > 1.000000001) {
            return std::nullopt;
        }
    } else {
        const Vec2 cp = e[p].kind.center;
        if (length_squared(v_before - cp) > 1e-18) {
            const bool cw = e[p].kind.clockwise;
            if (std::fabs(sweep_angle(v_before, x, cp, cw)) >
                std::fabs(sweep_angle(v_before, vj, cp, cw)) + 1e-9) {
                return std::nullopt;
            }
        }
    }
    if (!q_arc) {
        const Vec2 end = v_after + e[q].start_normal * d;
        const double l2 = length_squared(end - p2);
        // The same limit for the edge after: x may not pass its far end.
        if (l2 >= 1e-18 && dot(x - p2, end - p2) / l2 > 1.000000001) {
            return std::nullopt;
        }
    } else if (arc_passes_beyond(e[q].kind.center, e[q].kind.clockwise, vj1, v_after, x)) {
        return std::nullopt;
    }
    return x;
}

// Cleans the raw ring: degenerate and flat arcs become straight, centres are
// made consistent with their chords, runs of arcs about one centre merge.
std::optional<Polygon> coalesce(OffsetRing ring) {
    // Slot k describes the edge from point k to the next point, so both vectors must stay equally
    // long. The passes below depend on their order: the flatness test and the merging use the
    // centres that the second pass adjusts.
    std::vector<Vec2>& pts = ring.points;
    std::vector<EdgeArc>& slots = ring.slots;
    const size_t count = pts.size();
    if (count < 2) {
        return std::nullopt;
    }
    auto next = [count](size_t k) { return k + 1 < count ? k + 1 : 0; };

    for (size_t k = 0; k < count; ++k) {
        if (is_arc(slots[k]) && (length_squared(pts[k] - slots[k].center) <= 1e-18 ||
                                 length_squared(pts[next(k)] - slots[k].center) <= 1e-18)) {
            slots[k] = EdgeArc::straight();
        }
    }
    for (size_t k = 0; k < count; ++k) {
        if (!is_arc(slots[k])) {
            continue;
        }
        const Vec2 a = pts[k];
        const Vec2 b = pts[next(k)];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double l2 = dx * dx + dy * dy;
        // Coincident ends give no chord direction, so the centre stays as it is.
        if (l2 < 1e-18) {
            continue;
        }
        const Vec2 mid = (a + b) * 0.5;
        const Vec2 c = slots[k].center;
        // Projects the centre onto the perpendicular bisector of the chord, which makes both ends
        // equally far from it. For a = (0, 0), b = (2, 0) and c = (1.1, 3), t = 6/4 and the centre
        // becomes (1, 3).
        const double t = ((c.y - mid.y) * dx - (c.x - mid.x) * dy) / l2;
        slots[k].center = {mid.x - dy * t, mid.y + dx * t};
    }
    for (size_t k = 0; k < count; ++k) {
        if (!is_arc(slots[k])) {
            continue;
        }
        const Vec2 a = pts[k];
        const Vec2 b = pts[next(k)];
        const Vec2 c = slots[k].center;
        const double r = length(a - c);
        if (r < 1e-9) {
            slots[k] = EdgeArc::straight();
            continue;
        }
        if (length_squared(b - a) <= 1e-18) {
            continue;  // a full turn by the sweep rule
        }
        if (r * r <= 1e-18) {
            slots[k] = EdgeArc::straight();
            continue;
        }
        const double s = sweep_angle(a, b, c, slots[k].clockwise);
        // This is the height of the arc over its chord. With r = 1, a sweep of 2e-5 rises about
        // 5e-11 and becomes straight, while 1e-4 rises about 1.25e-9 and stays an arc.
        if (r * (1.0 - std::cos(std::fabs(s) / 2.0)) < 1e-9) {
            slots[k] = EdgeArc::straight();
        }
    }

    if (count >= 4) {
        OffsetRing merged;
        merged.points.reserve(count);
        merged.slots.reserve(count);
        size_t k = 0;
        while (k < count) {
            if (!is_arc(slots[k])) {
                merged.push(pts[k], slots[k]);
                ++k;
                continue;
            }
            const Vec2 c = slots[k].center;
            const bool cw = slots[k].clockwise;
            const double r = length(pts[k] - c);
            double swept = std::fabs(sweep_angle(pts[k], pts[next(k)], c, cw));
            size_t last = k;
            for (;;) {
                const size_t i = last;
                // Centre and radius are compared with the first arc of the run, not the previous
                // one, so small differences can't add up along it. The bound on i + 2 keeps the
                // ring's last edge out of a run, so a merge doesn't wrap past point 0.
                if (i + 1 >= count || !is_arc(slots[i + 1]) || slots[i + 1].clockwise != cw ||
                    i + 2 >= count || length(slots[i + 1].center - c) > 0.005) {
                    break;
                }
                const size_t cand = i + 1;
                const Vec2 end = pts[next(cand)];
                if (std::fabs(length(end - c) - r) > 0.005 ||
                    length_squared(pts[cand] - c) <= 1e-18) {
                    break;
                }
                const double sw = std::fabs(sweep_angle(pts[cand], end, c, cw));
                // Keeps a merged arc below half a turn: 100° and 70° join into 170°, but a further
                // 20° starts a new arc.
                if (!(swept + sw < std::numbers::pi)) {
                    break;
                }
                swept += sw;
                last = cand;
            }
            // One arc stands for the whole run; its inner points are dropped, and the next point
            // pushed, or the ring's first, is its end.
            merged.push(pts[k], EdgeArc::active(c, cw));
            k = last + 1;
        }
        ring = std::move(merged);
    }

    if (ring.points.size() == 1) {
        const EdgeArc slot = ring.slots[0];
        const Vec2 only = ring.points[0];
        if (!is_arc(slot) || length_squared(only - slot.center) <= 1e-18) {
            return std::nullopt;
        }
        ring.push(slot.center * 2.0 - only, slot);
    }
    if (ring.points.empty()) {
        return std::nullopt;
    }
    return Polygon::from_parts_unchecked(std::move(ring.points), std::move(ring.slots));
}

}  // namespace

// Works in passes: normals for every edge, bridges for collapsed arcs, one join per vertex, then
// coalesce. A positive distance moves edges to the right of their direction, which is outward for
// a counterclockwise ring. The result is empty when no ring can be formed.
std::optional<Polygon> offset_polygon(const OffsetParams& params, const Polygon& polygon) {
    const std::vector<Vec2>& v = polygon.vertices();
    const size_t n = v.size();
    if (n < 2) {
        return std::nullopt;
    }
    const double d = params.distance;
    const PolygonDerived& derived = polygon.derived();
    // A 10 by 4 ring vanishes at d = −2, because 4 <= 4. Rings of negative area skip the test: for
    // them a negative distance moves the edges outward.
    if (derived.signed_area >= 0.0 && d < 0.0 &&
        std::min(derived.bounds.width(), derived.bounds.height()) <= -2.0 * d) {
        return std::nullopt;  // the inset swallows the whole ring
    }

    std::vector<EdgeInfo> edges(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = v[i];
        const Vec2 b = v[(i + 1) % n];
        const EdgeArc slot = polygon.edge_arc(i);
        EdgeInfo& e = edges[i];
        if (is_arc(slot)) {
            const double la = length(a - slot.center);
            const double lb = length(b - slot.center);
            if (la > 1e-9 && lb > 1e-9) {
                // Radial for a counterclockwise arc and reversed for a clockwise one, so the
                // normal lies to the right of travel, as on straight edges.
                const double s = slot.clockwise ? -1.0 : 1.0;
                e.start_normal = (a - slot.center) * (s / la);
                e.end_normal = (b - slot.center) * (s / lb);
                e.kind = slot;
                continue;
            }
        }
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double l2 = dx * dx + dy * dy;
        // An edge heading along +x gets (0, −1). Arcs with an end at their centre also arrive here
        // and are treated as straight.
        const Vec2 normal = l2 > 0.0 ? Vec2{dy, -dx} * (1.0 / std::sqrt(l2)) : Vec2{};
        e.start_normal = normal;
        e.end_normal = normal;
        e.kind = EdgeArc::straight();
    }

    // Needs a pass of its own, since a bridge reads the normals and kinds of both neighbours.
    for (size_t j = 0; j < n; ++j) {
        if (is_arc(edges[j].kind) && offset_radius(edges[j].kind, v[j], d) <= kCollapsedRadius) {
            edges[j].bridge = collapsed_bridge(v, edges, j, d);
        }
    }

    OffsetRing ring;
    ring.points.reserve(2 * n + 4);
    ring.slots.reserve(2 * n + 4);
    for (size_t j = 0; j < n; ++j) {
        const size_t p = (j + n - 1) % n;
        const JoinVertex vertex{
            v[j], v[p], edges[p].end_normal, edges[j].start_normal, edges[p].kind, edges[j].kind};
        bool joined = false;
        if ((is_arc(edges[p].kind) || is_arc(edges[j].kind)) &&
            d * cross(vertex.f, vertex.g) >= 0.0) {
            if (const auto x = offset_curves_meet(vertex, d)) {
                const double e = length(v[j] - *x);
                // The meeting point replaces a join when it is hardly farther from the vertex than
                // the offset distance, or within the miter limit. For d = 1, 1.003 passes with any
                // join style; 1.2 passes with Miter and a factor of 1, as 1.44 <= 2, and 1.5
                // doesn't.
                if (e - std::fabs(d) <= 0.005 || (params.join == JoinStyle::Miter &&
                                                  params.miter_factor * e * e <= 2.0 * d * d)) {
                    ring.push(*x);
                    joined = true;
                }
            }
        }
        if (!joined) {
            offset_join(vertex, params, edges[p].bridge, edges[j].bridge, ring);
        }
        // The last point pushed is where the offset of edge j starts, so its slot takes the arc.
        // This relies on the join ending with that point. A collapsed arc is not restored.
        if (is_arc(edges[j].kind) && offset_radius(edges[j].kind, v[j], d) > kCollapsedRadius) {
            ring.slots.back() = EdgeArc::active(edges[j].kind.center, edges[j].kind.clockwise);
        }
    }
    return coalesce(std::move(ring));
}

}  // namespace lib_polygon
