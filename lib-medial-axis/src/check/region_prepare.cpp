#include "check/region_prepare.hpp"

#include <algorithm>
#include <cmath>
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
    if (!any_short && touches.empty() && !moved) {
        return std::nullopt;
    }
    auto local = [&](Vec2 p) { return Vec2{p.x - origin.x, p.y - origin.y}; };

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
    for (const Vec2 joint : input.arc_interior_vertices) {
        out.arc_interior_vertices.insert(local(joint));
    }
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
    return prepared;
}

}  // namespace lib_medial_axis
