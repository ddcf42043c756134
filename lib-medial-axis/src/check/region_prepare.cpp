#include "check/region_prepare.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>
#include <vector>

namespace lib_medial_axis {
namespace {

using lib_polygon::Vec2;

struct Vertex {
    Vec2 p;
    // The input segment the edge from this vertex comes from.
    size_t source = 0;
};

double length(Vec2 a, Vec2 b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The axis's share of the origin: 0, or the middle of [lo, hi] rounded to
// a multiple of q, the larger of the largest power of two not above the
// box's size and the spacing of doubles at the axis's magnitude. Every
// coordinate x of the box then has |x| > 3 size, so x and the origin are
// both multiples of x's own spacing and x - origin (at most 1.5 size) is a
// double.
double axis_origin(double lo, double hi, double size) {
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    if (!(magnitude > 4 * size) || !std::isfinite(magnitude)) {
        return 0.0;
    }
    const double spacing = std::nextafter(magnitude, INFINITY) - magnitude;
    int exponent = 0;
    std::frexp(size, &exponent);
    const double q = size > 0 ? std::max(std::ldexp(1.0, exponent - 1), spacing) : spacing;
    return std::round((lo / 2 + hi / 2) / q) * q;
}

// Whether the x of two ends differ, by less than the near-vertical
// fraction of the larger |x| once moved by -origin_x (the coordinates the
// sweep sees), or than the floor below which the predicates count any
// difference as none (an end at x = 1e-319 beside one at 0).
bool near_vertical_x(double x0, double x1, double origin_x) {
    const double dx = std::fabs(x1 - x0);
    const double m = std::max(std::fabs(x0 - origin_x), std::fabs(x1 - origin_x));
    return dx > 0 && dx < std::max(kNearVerticalFraction * m, kNearVerticalFloor);
}

// Makes the nearly vertical edges of one ring vertical, walking from a
// vertex whose incoming edge is not nearly vertical: each such edge's end
// takes the x of its start (already moved or not), unless it is a point
// another ring touches. Edges that rise by less than `shortest` are left
// (they would close up). Returns whether a vertex moved.
bool straighten_near_vertical(std::vector<Vertex>& ring, double origin_x, double shortest,
                              std::span<const RingTouch> touches) {
    const size_t n = ring.size();
    auto near_vertical = [&](Vec2 from, Vec2 to) {
        return near_vertical_x(from.x, to.x, origin_x) && std::fabs(to.y - from.y) >= shortest;
    };
    size_t start = 0;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (near_vertical(ring[(i + n - 1) % n].p, ring[i].p)) {
            any = true;
        } else if (start == 0 && i != 0) {
            start = i;
        }
    }
    if (!any) {
        return false;
    }
    if (!near_vertical(ring[n - 1].p, ring[0].p)) {
        start = 0;
    }
    auto touched = [&](Vec2 p) {
        return std::any_of(touches.begin(), touches.end(),
                           [&](const RingTouch& t) { return t.point == p; });
    };
    bool moved = false;
    for (size_t k = 1; k < n; ++k) {
        const Vec2 from = ring[(start + k - 1) % n].p;
        Vec2& to = ring[(start + k) % n].p;
        if (near_vertical(from, to) && !touched(to)) {
            to.x = from.x;
            moved = true;
        }
    }
    return moved;
}

}  // namespace

Vec2 frame_origin(const Bounds& b) {
    if (!b.valid) {
        return {};
    }
    const double size = std::max(b.max_x - b.min_x, b.max_y - b.min_y);
    if (!std::isfinite(size)) {
        return {};
    }
    return {axis_origin(b.min_x, b.max_x, size), axis_origin(b.min_y, b.max_y, size)};
}

std::optional<PreparedRegion> prepare_region(const MedialAxisInput& input,
                                             std::span<const RingTouch> touches) {
    if (!input.bounds.valid) {
        return std::nullopt;
    }
    const Bounds& b = input.bounds;
    const double shortest = kShortEdgeFraction * std::hypot(b.max_x - b.min_x, b.max_y - b.min_y);
    bool any_short = false;
    for (const InputSegment& s : input.segments) {
        any_short = any_short || length({s.x0, s.y0}, {s.x1, s.y1}) < shortest;
    }
    const Vec2 origin = frame_origin(b);
    const bool moved = origin.x != 0 || origin.y != 0;
    // Coordinates nearer to 0 than the predicates' floor become 0: the
    // predicates take a vertex at (1e-151, 4e-310) for the one at (0, 0)
    // that the exact order of sites does not.
    auto flush = [](double v) { return std::fabs(v) < kNearVerticalFloor ? 0.0 : v; };
    auto tiny = [&](double v) { return v != 0 && flush(v) == 0; };
    bool any_near_vertical = false;
    bool any_tiny = false;
    for (const InputSegment& s : input.segments) {
        any_near_vertical = any_near_vertical || near_vertical_x(s.x0, s.x1, origin.x);
        any_tiny = any_tiny || tiny(s.x0 - origin.x) || tiny(s.y0 - origin.y);
    }
    if (!any_short && !any_near_vertical && !any_tiny && touches.empty() && !moved) {
        return std::nullopt;
    }
    auto local = [&](Vec2 p) { return Vec2{flush(p.x - origin.x), flush(p.y - origin.y)}; };

    // Rings as vertices with their source segments, split where touched.
    std::vector<const std::vector<InputSegment>*> rings{&input.boundary};
    for (const auto& hole : input.inner_rings) {
        rings.push_back(&hole);
    }
    PreparedRegion prepared;
    prepared.origin = origin;
    MedialAxisInput& out = prepared.input;
    out.split_at_vertices = input.split_at_vertices;
    out.curved_as_arcs = input.curved_as_arcs;
    out.parallel = input.parallel;
    out.circle_mode = input.circle_mode;
    out.arcs = input.arcs;
    for (ArcRecord& a : out.arcs) {
        a.center_x -= origin.x;
        a.center_y -= origin.y;
    }
    out.next_arc_id = input.next_arc_id;
    // Joints of flattened arcs that the straightening moved.
    std::unordered_map<Vec2, Vec2, PointBitsHash, PointBitsEqual> moved_joints;
    size_t base = 0;
    for (uint32_t r = 0; r < rings.size(); ++r) {
        const std::vector<InputSegment>& ring = *rings[r];
        std::vector<Vertex> vertices;
        for (uint32_t k = 0; k < ring.size(); ++k) {
            const InputSegment& s = ring[k];
            vertices.push_back({{s.x0, s.y0}, base + k});
            std::vector<Vec2> splits;
            for (const RingTouch& t : touches) {
                if (t.ring == r && t.edge == k) {
                    splits.push_back(t.point);
                }
            }
            std::sort(splits.begin(), splits.end(), [&](Vec2 p, Vec2 q) {
                return length({s.x0, s.y0}, p) < length({s.x0, s.y0}, q);
            });
            for (const Vec2 p : splits) {
                vertices.push_back({p, base + k});
            }
        }
        base += ring.size();
        // Short edges close up: a vertex too near the last one kept goes,
        // and so does a last vertex too near the first.
        std::vector<Vertex> kept;
        for (const Vertex& v : vertices) {
            if (!kept.empty() && length(kept.back().p, v.p) < shortest) {
                continue;
            }
            kept.push_back(v);
        }
        while (kept.size() > 1 && length(kept.back().p, kept.front().p) < shortest) {
            kept.pop_back();
        }
        if (kept.size() < 3) {
            // A hole smaller than that length; an outer ring cannot be.
            if (r == 0) {
                return std::nullopt;
            }
            continue;
        }
        std::vector<Vertex> straight = kept;
        if (straighten_near_vertical(straight, origin.x, shortest, touches)) {
            for (size_t i = 0; i < kept.size(); ++i) {
                if (!(straight[i].p == kept[i].p) &&
                    input.arc_interior_vertices.contains(kept[i].p)) {
                    moved_joints.insert_or_assign(kept[i].p, straight[i].p);
                }
            }
            kept = std::move(straight);
        }
        std::vector<Vec2> points;
        for (const Vertex& v : kept) {
            points.push_back(local(v.p));
        }
        const size_t first = out.segments.size();
        out.add_ring(points, r == 0);
        for (size_t i = first; i < out.segments.size(); ++i) {
            const auto arc = input.segment_arcs.find(kept[i - first].source);
            if (arc != input.segment_arcs.end()) {
                out.segment_arcs.insert_or_assign(i, arc->second);
            }
        }
    }
    for (const Vec2 joint : input.arc_interior_vertices) {
        const auto m = moved_joints.find(joint);
        out.arc_interior_vertices.insert(local(m == moved_joints.end() ? joint : m->second));
    }
    return prepared;
}

}  // namespace lib_medial_axis
