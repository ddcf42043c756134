// Horizontal edges: walking an edge along its scan line, recording trial
// horizontal segments of output rings, turning overlapping pairs into joins
// and splicing the rings at those joins after the sweep.

#include <algorithm>
#include <cmath>

#include "clip/engine.hpp"

namespace lib_polygon::clip {

// Climbs owner links from the ring stored on the point until one still holds points. Rings emptied
// by apply_horizontal_joins name the ring that absorbed them as owner, so their points resolve to
// the survivor without being relabelled. Returns kNil if the chain runs out or exceeds the step
// bound.
uint32_t Engine::real_ring(uint32_t pi) {
    uint32_t r = point(pi).output_ring;
    for (size_t steps = 0; r != kNil && steps <= rings_.size(); ++steps) {
        if (ring(r).points != kNil) {
            return r;
        }
        r = ring(r).owner;
    }
    return kNil;
}

void Engine::push_trial_segment(uint32_t p) {
    if (p == kNil) {
        return;
    }
    // Only left_point carries data so far, the recorded point itself. convert_horizontal_segments
    // later widens it into a run and sets both ends.
    horizontal_segments_.push_back({kNil, p, true});
}

// Moves a horizontal edge through its neighbours in the active list, intersecting and swapping
// with each one it passes, and takes consecutive level pieces of the bound in the same call. It
// finishes either by meeting the edge that ends at the same local minimum, when both leave the
// list, or by advancing to the first piece that leaves the level.
void Engine::process_horizontal(uint32_t hi) {
    ActiveEdge& h = edge(hi);
    const size_t limit = nodes_.size() + 1;
    const auto step = [&](uint32_t n) { return h.wind_dx > 0 ? successor(n) : predecessor(n); };

    // m becomes the last node of the level run: with nodes at x 2, 5 and 9 on one level and the
    // next one off it, m is the node at 9.
    uint32_t m = h.lower_node;
    for (size_t steps = 0; steps < limit; ++steps) {
        const uint32_t following = step(m);
        if (!same_level(node(following).y, node(m).y)) {
            break;
        }
        m = following;
    }
    const bool m_counts = (node(m).flags & kLocalMin) != 0;

    bool left_to_right = false;
    double left = 0.0;
    double right = 0.0;
    const auto set_direction = [&] {
        // A piece without width has no direction of its own, so it goes right only if the edge
        // sharing end node m is found to the right in the active list.
        if (std::fabs(h.upper.x - h.lower.x) < kTol) {
            left = right = h.current_x;
            left_to_right = false;
            if (m_counts) {
                for (uint32_t e = h.next_in_ael; e != kNil; e = edge(e).next_in_ael) {
                    if (edge(e).lower_node == m) {
                        left_to_right = true;
                        break;
                    }
                }
            }
        } else if (h.lower.x > h.current_x) {
            // With current_x 3 and lower.x 8 the range is 3 to 8, walked rightwards.
            left_to_right = true;
            left = h.current_x;
            right = h.lower.x;
        } else {
            left_to_right = false;
            left = h.lower.x;
            right = h.current_x;
        }
    };
    set_direction();

    if (h.is_hot()) {
        push_trial_segment(add_output_point(hi, h.current_x, h.upper.y));
    }
    uint32_t current_ring = h.output_ring;

    size_t pieces = 0;
    for (;;) {
        uint32_t ei = left_to_right ? h.next_in_ael : h.prev_in_ael;
        while (ei != kNil) {
            ActiveEdge& e = edge(ei);
            // This edge ends at the same local minimum, so the bound closes here. While both are
            // hot, the remaining level vertices are emitted first, so that the ring is closed at m
            // and not at an earlier vertex.
            if (m_counts && e.lower_node == m) {
                if (h.is_hot() && e.join_with != 0) {
                    split_pending_join(ei, e.lower);
                }
                if (h.is_hot() && e.is_hot()) {
                    for (size_t steps = 0; h.lower_node != m && steps < limit; ++steps) {
                        add_output_point(hi, h.lower.x, h.lower.y);
                        advance_edge(hi);
                    }
                    // The edge lying further left is passed first, as in the intersect and swap
                    // calls below.
                    if (left_to_right) {
                        end_output_ring(hi, ei, h.lower.x, h.lower.y);
                    } else {
                        end_output_ring(ei, hi, h.lower.x, h.lower.y);
                    }
                }
                delete_from_ael(ei);
                delete_from_ael(hi);
                return;
            }
            // On the last piece before a local minimum the range tests are skipped: everything
            // between h and its partner must be crossed until the partner turns up.
            if (!(m_counts && h.lower_node == m)) {
                const double ex = placed_x(ei);
                if (left_to_right && ex > right + kTol) {
                    break;
                }
                if (!left_to_right && ex < left - kTol) {
                    break;
                }
                // An edge passing through the end of this piece is crossed only if it leaves on
                // the near side of what follows. Stopping too early or too late would leave the
                // active list in the wrong order below this level.
                if (std::fabs(ex - h.lower.x) < kTol && !e.is_horizontal()) {
                    // Compare e with the piece that continues h beyond its lower end.
                    ActiveEdge next_piece;
                    next_piece.upper = h.lower;
                    next_piece.wind_dx = h.wind_dx;
                    next_piece.lower_node = step(h.lower_node);
                    const Vec2 v{node(next_piece.lower_node).x, node(next_piece.lower_node).y};
                    next_piece.lower = v;
                    next_piece.current_x = v.x;
                    set_dx(next_piece);
                    update_edge_arc(next_piece);
                    int c = 0;
                    if (e.is_arc() || next_piece.is_arc()) {
                        c = compare_edge_directions(e, next_piece, h.lower.y, kTol);
                    }
                    if (c != 0) {
                        if ((left_to_right && c == 1) || (!left_to_right && c == -1)) {
                            break;
                        }
                    } else {
                        // Without a verdict from the arc comparison, positions at the far end of
                        // the next piece decide. Going right, if that piece ends at x 10 and e is
                        // at 12 there, e stays on the right and the walk stops.
                        const double t = x_at(e, v.y);
                        if (left_to_right && t >= v.x) {
                            break;
                        }
                        if (!left_to_right && t <= v.x) {
                            break;
                        }
                    }
                }
            }
            const Vec2 pt{placed_x(ei), h.upper.y};
            if (left_to_right) {
                intersect_edges(hi, ei, pt);
                swap_positions_in_ael(hi, ei);
            } else {
                intersect_edges(ei, hi, pt);
                swap_positions_in_ael(ei, hi);
            }
            // After the swap h stands beyond e, so the next neighbour is read from h again, not
            // from e.
            set_x(hi, placed_x(ei));
            ei = left_to_right ? h.next_in_ael : h.prev_in_ael;
            // A crossing can hand h over to another output ring. That ring needs its own trial
            // segment, taken from whichever open end belongs to h: points for the front edge, the
            // point after it for the other.
            if (h.is_hot() && h.output_ring != current_ring) {
                const OutputRing& r = ring(h.output_ring);
                push_trial_segment(r.front_edge == hi ? r.points : point(r.points).next);
                current_ring = h.output_ring;
            }
        }
        const Vec2 v = next_vertex(h);
        if (!same_level(v.y, h.lower.y)) {
            break;
        }
        if (++pieces > limit) {
            // The bound runs along the scan line for more pieces than its
            // ring has nodes: it cannot end, so the run fails.
            succeeded_ = false;
            return;
        }
        if (h.is_hot()) {
            add_output_point(hi, h.lower.x, h.lower.y);
        }
        // The following piece may run the opposite way, so direction and range are worked out
        // afresh after each advance.
        advance_edge(hi);
        set_direction();
    }
    if (h.is_hot()) {
        // The end point has to be added before advance_edge, which replaces h.lower.
        push_trial_segment(add_output_point(hi, h.lower.x, h.lower.y));
    }
    advance_edge(hi);
}

uint32_t Engine::insert_point_after(uint32_t q) {
    // Copied by value because new_point adds to the point store, and a reference might not survive
    // that.
    const OutputPoint copy = point(q);
    const uint32_t p = new_point(copy.x, copy.y, copy.output_ring);
    const uint32_t n = copy.next;
    // A point's arc describes the link to its next point, so the duplicate takes over the shape of
    // the link to n.
    point(p).arc = copy.arc;
    point(p).prev = q;
    point(p).next = n;
    point(n).prev = p;
    point(q).next = p;
    return p;
}

uint32_t Engine::insert_point_before(uint32_t q) {
    const OutputPoint copy = point(q);
    const uint32_t p = new_point(copy.x, copy.y, copy.output_ring);
    const uint32_t b = copy.prev;
    point(p).prev = b;
    point(p).next = q;
    point(b).next = p;
    point(q).prev = p;
    return p;
}

// Widens each trial point to the full level run around it, sorts the runs by left end, then pairs
// overlapping runs of opposite direction into joins. A kNil right_point marks an entry that is
// unusable.
void Engine::convert_horizontal_segments() {
    size_t valid = 0;
    for (HorizontalSegment& s : horizontal_segments_) {
        s.right_point = kNil;
        const uint32_t op = s.left_point;
        const uint32_t r = real_ring(op);
        if (r == kNil) {
            continue;
        }
        const double y0 = point(op).y;
        uint32_t p = op;
        uint32_t n = op;
        // A ring still attached to an edge is open between points and its next point, so the walks
        // stop at those two ends. A closed ring has no such gap, and its walks stop before lapping
        // themselves.
        if (ring(r).front_edge != kNil) {
            const uint32_t a = ring(r).points;
            const uint32_t z = point(a).next;
            while (p != z && std::fabs(point(point(p).prev).y - y0) < kTol) {
                p = point(p).prev;
            }
            while (n != a && std::fabs(point(point(n).next).y - y0) < kTol) {
                n = point(n).next;
            }
        } else {
            while (point(p).prev != op && std::fabs(point(point(p).prev).y - y0) < kTol) {
                p = point(p).prev;
            }
            while (point(n).next != p && std::fabs(point(point(n).next).y - y0) < kTol) {
                n = point(n).next;
            }
        }
        const double px = point(p).x;
        const double nx = point(n).x;
        if (std::fabs(px - nx) < 1e-15) {
            continue;
        }
        const uint32_t l = px < nx ? p : n;
        const uint32_t rt = px < nx ? n : p;
        // Several trial points can widen to the same run. The mark on its left end lets just the
        // first through, so a run is not paired with others twice.
        if (point(l).horizontal_mark != 0) {
            continue;
        }
        point(l).horizontal_mark = 1;
        s.left_point = l;
        s.right_point = rt;
        s.left_to_right = px < nx;
        ++valid;
    }
    if (valid < 2) {
        return;
    }
    // Usable runs come first, ordered by x, which lets the loops below stop at the first kNil
    // right_point.
    std::stable_sort(horizontal_segments_.begin(), horizontal_segments_.end(),
                     [this](const HorizontalSegment& a, const HorizontalSegment& b) {
                         const bool av = a.right_point != kNil;
                         const bool bv = b.right_point != kNil;
                         if (av != bv) {
                             return av;
                         }
                         if (!av) {
                             return false;
                         }
                         return detail::total_less(point(a.left_point).x, point(b.left_point).x);
                     });

    for (size_t i = 0; i < horizontal_segments_.size(); ++i) {
        HorizontalSegment& s1 = horizontal_segments_[i];
        if (s1.right_point == kNil) {
            break;
        }
        for (size_t j = i + 1; j < horizontal_segments_.size(); ++j) {
            HorizontalSegment& s2 = horizontal_segments_[j];
            if (s2.right_point == kNil) {
                break;
            }
            // Runs 2 to 6 and 4 to 9 overlap and qualify if their directions differ; 2 to 6 and 6
            // to 9 merely touch and do not.
            if (point(s2.left_point).x >= point(s1.right_point).x ||
                s1.left_to_right == s2.left_to_right ||
                point(s1.left_point).x >= point(s2.right_point).x) {
                continue;
            }
            const double y0 = point(s1.left_point).y;
            const auto movable = [&](uint32_t q, double limit_x) {
                const OutputPoint& o = point(q);
                return o.horizontal_mark == 0 && std::fabs(o.y - y0) < kTol && o.x <= limit_x;
            };
            if (s1.left_to_right) {
                // Both left ends are drawn together along their runs. With s1 at 2, followed by
                // points at 3 and 7, and s2 at 4, s1 moves to 3 and stops, since 7 lies past the
                // limit.
                while (movable(point(s1.left_point).next, point(s2.left_point).x)) {
                    s1.left_point = point(s1.left_point).next;
                }
                while (movable(point(s2.left_point).prev, point(s1.left_point).x)) {
                    s2.left_point = point(s2.left_point).prev;
                }
            } else {
                while (movable(point(s1.left_point).prev, point(s2.left_point).x)) {
                    s1.left_point = point(s1.left_point).prev;
                }
                while (movable(point(s2.left_point).next, point(s1.left_point).x)) {
                    s2.left_point = point(s2.left_point).next;
                }
            }
            const OutputPoint& l1 = point(s1.left_point);
            const OutputPoint& l2 = point(s2.left_point);
            if (std::fabs(l1.x - l2.x) < kTol && std::fabs(l1.y - l2.y) < kTol) {
                continue;
            }
            if (s1.left_to_right) {
                // The rightward run always supplies the first point, inserted after its end, and
                // the leftward run the second, inserted before. apply_horizontal_joins relies on
                // this when it links first to second.
                const uint32_t a = insert_point_after(s1.left_point);
                const uint32_t b = insert_point_before(s2.left_point);
                horizontal_joins_.push_back({a, b});
            } else {
                const uint32_t a = insert_point_after(s2.left_point);
                const uint32_t b = insert_point_before(s1.left_point);
                horizontal_joins_.push_back({a, b});
            }
        }
    }
}

// Relinks a→a2 and b2→b as a→b and b2→a2. Within one ring this cuts off a second loop; between two
// rings it merges them. Rings are looked up per join because earlier joins may have changed them.
void Engine::apply_horizontal_joins() {
    for (const HorizontalJoin& j : horizontal_joins_) {
        const uint32_t r1 = real_ring(j.first);
        const uint32_t r2 = real_ring(j.second);
        if (r2 == kNil || r1 == kNil || ring(r1).points == kNil) {
            continue;
        }
        const uint32_t a = j.first;
        const uint32_t b = j.second;
        const uint32_t a2 = point(a).next;
        const uint32_t b2 = point(b).prev;
        point(a).next = b;
        point(b).prev = a;
        point(a2).prev = b2;
        point(b2).next = a2;
        point(a).arc = SegmentArc::straight();
        point(b2).arc = SegmentArc::straight();
        if (r1 == r2) {
            const uint32_t r = next_index(rings_);
            OutputRing split;
            split.index = rings_.size();
            split.points = a2;
            rings_.push_back(split);
            uint32_t q = a2;
            // Points of the cut-off loop are relabelled, since real_ring starts from the number
            // stored on the point.
            for (size_t steps = 0; steps <= points_.size(); ++steps) {
                point(q).output_ring = r;
                q = point(q).next;
                if (q == a2) {
                    break;
                }
            }
            // The old ring's entry point went with the cut-off loop, so r1 is re-entered at a,
            // which stayed behind.
            if (point(ring(r1).points).output_ring == r) {
                ring(r1).points = a;
                point(a).output_ring = r1;
            }
            ring(r).owner = r1;
        } else {
            // Emptying r2 and naming r1 as its owner is what forwards its points in real_ring.
            ring(r2).points = kNil;
            ring(r2).owner = r1;
        }
    }
}

}  // namespace lib_polygon::clip
