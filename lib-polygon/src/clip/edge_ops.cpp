// Operations on single edges and on output rings: advancing an edge to its
// next piece, deriving the piece's arc, adding output points, closing,
// joining and swapping rings, and the coincidence test before a join.

#include <cmath>

#include "clip/engine.hpp"

namespace lib_polygon::clip {

SegmentArc check_segment_arc(const SegmentArc& arc, Vec2 start, Vec2 end) {
    if (!arc.is_arc()) {
        return SegmentArc::straight();
    }
    const Vec2 c = arc.center;
    const double rs2 = length_squared(start - c);
    const double rs = std::sqrt(rs2);
    const double re = length(end - c);
    const double m = rs > re ? rs : re;
    if (m > 1e-9 && std::fabs(rs - re) / m > 0.15) {
        return SegmentArc::straight();
    }
    if (length_squared(end - start) <= 1e-18) {
        return arc;
    }
    if (rs2 <= 1e-18) {
        return SegmentArc::straight();
    }
    const double sweep = sweep_angle(start, end, c, arc.clockwise);
    if (rs * (1 - std::cos(std::fabs(sweep) / 2)) < 1e-9) {
        return SegmentArc::straight();
    }
    return arc;
}

bool edges_coincide_at(double t, const ActiveEdge& e, const ActiveEdge& o, double x, double y) {
    if (e.is_arc() && o.is_arc()) {
        if (e.side != o.side || std::fabs(e.center.x - o.center.x) > t ||
            std::fabs(e.center.y - o.center.y) > t || std::fabs(e.radius - o.radius) > t) {
            return false;
        }
        double xo = 0.0;
        if (std::fabs(y - o.lower.y) < t) {
            xo = o.lower.x;
        } else if (std::fabs(y - o.upper.y) < t) {
            xo = o.upper.x;
        } else {
            const double dy = y - o.center.y;
            const double w = std::sqrt(std::fmax(0.0, o.radius * o.radius - dy * dy));
            xo = o.side == 1 ? o.center.x + w : o.center.x - w;
        }
        return std::fabs(xo - x) <= 1000 * t;
    }
    if (!e.is_arc() && !o.is_arc()) {
        const double l2 = length_squared(o.lower - o.upper);
        double dist2 = 0.0;
        if (l2 >= 1e-30) {
            const double c = (x - o.upper.x) * (o.lower.y - o.upper.y) -
                             (y - o.upper.y) * (o.lower.x - o.upper.x);
            dist2 = c * c / l2;
        }
        if (dist2 > (1000 * t) * (1000 * t)) {
            return false;
        }
        return std::fabs((x - e.lower.x) * (o.lower.y - y) - (y - e.lower.y) * (o.lower.x - x)) <=
               t;
    }
    return false;
}

uint32_t Engine::add_output_point(uint32_t ei, double x, double y) {
    // The edge's and the ring's records are looked up once: adding a point
    // grows the store of points alone, so they stay where they are.
    const ActiveEdge& e = edge(ei);
    const uint32_t r = e.output_ring;
    if (r == kNil) {
        return kNil;
    }
    OutputRing& out = ring(r);
    const uint32_t front = out.points;
    if (front == kNil) {
        return kNil;
    }
    const uint32_t back = point(front).next;
    const bool to_front = out.front_edge == ei;
    const SegmentArc arc = e.arc;
    const uint32_t p = new_point(x, y, r);
    OutputPoint& added = point(p);
    added.prev = front;
    added.next = back;
    point(back).prev = p;
    point(front).next = p;
    if (!arc.is_arc()) {
        // The segment to the new point, or from it, is straight (as
        // check_segment_arc finds it): at the front it is the old front's
        // (and the new point becomes the front), at the back the new
        // point's own. Chosen without a branch: which end an edge feeds
        // varies from point to point.
        point(to_front ? front : p).arc = SegmentArc::straight();
        out.points = to_front ? p : front;
        return p;
    }
    if (to_front) {
        OutputPoint& f = point(front);
        f.arc = check_segment_arc(arc, {f.x, f.y}, {x, y});
        ring(r).points = p;
    } else {
        const OutputPoint& b = point(back);
        const Vec2 back_pos{b.x, b.y};
        point(p).arc = check_segment_arc(arc.inverted(), {x, y}, back_pos);
    }
    return p;
}

void Engine::set_partner_segment_arc(bool first_is_front, uint32_t e2, uint32_t pi) {
    const SegmentArc arc = edge(e2).arc;
    if (!arc.is_arc()) {
        // Straight, as check_segment_arc would find it, on the segment
        // from pi or to it.
        const uint32_t qi = point(pi).prev;
        point(first_is_front ? pi : qi).arc = SegmentArc::straight();
        return;
    }
    if (first_is_front) {
        const OutputPoint& p = point(pi);
        const OutputPoint& n = point(p.next);
        const SegmentArc a = check_segment_arc(arc.inverted(), {p.x, p.y}, {n.x, n.y});
        point(pi).arc = a;
    } else {
        const uint32_t qi = point(pi).prev;
        const OutputPoint& q = point(qi);
        const OutputPoint& p = point(pi);
        const SegmentArc a = check_segment_arc(arc, {q.x, q.y}, {p.x, p.y});
        point(qi).arc = a;
    }
}

void Engine::join_output_rings(uint32_t e1, uint32_t e2) {
    const uint32_t r1 = edge(e1).output_ring;
    const uint32_t r2 = edge(e2).output_ring;
    if (r1 == kNil || r2 == kNil || ring(r1).points == kNil || ring(r2).points == kNil) {
        return;
    }
    // The joined ends must be a front and a back. Two hot edges that touch on
    // the same side of their rings (met in degenerate input) cannot be
    // joined: r2's other edge would go on naming the absorbed ring. The run
    // fails instead of returning a wrong region.
    if ((ring(r1).front_edge == e1) == (ring(r2).front_edge == e2)) {
        succeeded_ = false;
        return;
    }
    const uint32_t a = ring(r1).points;
    const uint32_t a2 = point(a).next;
    const uint32_t b = ring(r2).points;
    const uint32_t b2 = point(b).next;
    point(b2).prev = a;
    point(a).next = b2;
    point(b).next = a2;
    point(a2).prev = b;
    if (ring(r1).front_edge == e1) {
        ring(r1).points = b;
        ring(r1).front_edge = ring(r2).front_edge;
        if (ring(r1).front_edge != kNil) {
            edge(ring(r1).front_edge).output_ring = r1;
        }
    } else {
        ring(r1).back_edge = ring(r2).back_edge;
        if (ring(r1).back_edge != kNil) {
            edge(ring(r1).back_edge).output_ring = r1;
        }
    }
    point(a).arc = SegmentArc::straight();
    point(b).arc = SegmentArc::straight();
    OutputRing& absorbed = ring(r2);
    absorbed.front_edge = kNil;
    absorbed.back_edge = kNil;
    absorbed.points = kNil;
    absorbed.owner = r1;
    edge(e1).output_ring = kNil;
    edge(e2).output_ring = kNil;
}

uint32_t Engine::end_output_ring(uint32_t e1, uint32_t e2, double x, double y) {
    split_pending_join(e1, {x, y});
    split_pending_join(e2, {x, y});
    const auto is_front = [&](uint32_t e) {
        const uint32_t r = edge(e).output_ring;
        return r != kNil && ring(r).front_edge == e;
    };
    const bool f1 = is_front(e1);
    const bool f2 = is_front(e2);
    if (f1 == f2) {
        succeeded_ = false;
        return kNil;
    }
    const uint32_t p = add_output_point(e1, x, y);
    const uint32_t r1 = edge(e1).output_ring;
    const uint32_t r2 = edge(e2).output_ring;
    if (r1 == r2) {
        ring(r1).points = p;
        set_partner_segment_arc(f1, e2, p);
        OutputRing& r = ring(r1);
        if (r.front_edge != kNil) {
            edge(r.front_edge).output_ring = kNil;
        }
        if (r.back_edge != kNil) {
            edge(r.back_edge).output_ring = kNil;
        }
        r.front_edge = kNil;
        r.back_edge = kNil;
        return p;
    }
    if (ring(r1).index < ring(r2).index) {
        join_output_rings(e1, e2);
    } else {
        join_output_rings(e2, e1);
    }
    set_partner_segment_arc(f1, e2, p);
    return p;
}

void Engine::swap_output_rings(uint32_t e1, uint32_t e2) {
    const uint32_t r1 = edge(e1).output_ring;
    const uint32_t r2 = edge(e2).output_ring;
    if (r1 != kNil && r1 == r2) {
        OutputRing& r = ring(r1);
        std::swap(r.front_edge, r.back_edge);
        return;
    }
    if (r1 == kNil && r2 == kNil) {
        return;
    }
    if (r1 != kNil) {
        OutputRing& r = ring(r1);
        if (r.front_edge == e1) {
            r.front_edge = e2;
        } else {
            r.back_edge = e2;
        }
    }
    if (r2 != kNil) {
        OutputRing& r = ring(r2);
        if (r.front_edge == e2) {
            r.front_edge = e1;
        } else {
            r.back_edge = e1;
        }
    }
    edge(e1).output_ring = r2;
    edge(e2).output_ring = r1;
}

void Engine::update_edge_arc(uint32_t ei) {
    update_edge_arc(edge(ei));
}

void Engine::update_edge_arc(ActiveEdge& e) {
    e.has_span = false;
    const SegmentArc source =
        e.wind_dx > 0 ? node(node(e.lower_node).prev).arc : node(e.lower_node).arc.inverted();
    if (!source.is_arc()) {
        e.set_arc(SegmentArc::straight());
        return;
    }
    e.set_arc(source);
    const double d2 = length_squared(e.upper - source.center);
    if (d2 <= 1e-18) {
        e.set_arc(SegmentArc::straight());
        return;
    }
    e.center = source.center;
    e.radius = std::sqrt(d2);
    if (e.upper.y != e.lower.y) {
        e.side = source.clockwise ? 1 : 0;
        return;
    }
    const Vec2 c = e.center;
    const double au = std::atan2(e.upper.y - c.y, e.upper.x - c.x);
    const double sweep = sweep_angle(e.upper, e.lower, c, source.clockwise);
    e.span = {c, e.radius, au, sweep};
    e.has_span = true;
    const double xm = c.x + e.radius * std::cos(au + sweep / 2);
    const double ym = detail::midpoint(e.upper.y, e.lower.y);
    const double h2 = e.radius * e.radius - (ym - c.y) * (ym - c.y);
    if (h2 <= 0) {
        e.side = xm >= c.x ? 1 : 0;
    } else {
        const double h = std::sqrt(h2);
        e.side = std::fabs(xm - (c.x - h)) > std::fabs(xm - (c.x + h)) ? 1 : 0;
    }
}

void Engine::advance_edge(uint32_t ei) {
    ActiveEdge& e = edge(ei);
    e.upper = e.lower;
    e.lower_node = e.wind_dx > 0 ? successor(e.lower_node) : predecessor(e.lower_node);
    const RingNode& lower = node(e.lower_node);
    e.lower = {lower.x, lower.y};
    // The next advance of this edge reads the vertex after its new lower
    // end, some beams later: fetched now, it waits in the cache instead of
    // being read from memory then.
    // A ring's vertices are loaded one after another, so the vertex after
    // that one is mostly the next record along: fetched too.
    const uint32_t after = e.wind_dx > 0 ? lower.next : lower.prev;
    if (after < nodes_.size()) {
        __builtin_prefetch(&nodes_[after]);
        const uint32_t beyond = e.wind_dx > 0 ? after + 1 : after - 1;
        if (beyond < nodes_.size()) {
            __builtin_prefetch(&nodes_[beyond]);
        }
    }
    set_x(ei, e.upper.x);
    set_dx(e);
    update_edge_arc(e);
    fold_neighbours(ei, placed_y_);
    const Vec2 u = e.upper;
    if (e.join_with == 1 && e.prev_in_ael != kNil) {
        const uint32_t p = e.prev_in_ael;
        e.join_with = 0;
        edge(p).join_with = 0;
        start_output_ring(p, ei, u, true);
    } else if (e.join_with == 2 && e.next_in_ael != kNil) {
        const uint32_t n = e.next_in_ael;
        e.join_with = 0;
        edge(n).join_with = 0;
        start_output_ring(ei, n, u, true);
    }
    if (e.is_horizontal()) {
        // Swallow the nodes of a spike folding back along the scan line.
        bool taken = false;
        for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
            const uint32_t m = e.wind_dx > 0 ? successor(e.lower_node) : predecessor(e.lower_node);
            const RingNode& mn = node(m);
            if (!same_level(mn.y, e.lower.y)) {
                break;
            }
            if ((mn.x < e.lower.x) != (e.upper.x < e.lower.x)) {
                break;
            }
            e.lower_node = m;
            e.lower = {mn.x, mn.y};
            taken = true;
            if ((mn.flags & kLocalMin) != 0) {
                break;
            }
        }
        if (taken) {
            set_dx(e);
            update_edge_arc(e);
            fold_neighbours(ei, placed_y_);
        }
        return;
    }
    insert_scanline(e.lower.y, ei);
    left_join_check(ei, u, false);
    right_join_check(ei, u, true);
}

}  // namespace lib_polygon::clip
