#include "check/region_prepare.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/near_contacts.hpp"
#include "distance.hpp"
#include "lib_base/number_text.hpp"

namespace lib_medial_axis {
namespace {

using lib_polygon::Vec2;

struct Vertex {
    Vec2 p;
    // The input segment the edge from this vertex comes from.
    size_t source = 0;
    // Where the vertex was before any change.
    Vec2 given{};
    // The input segment that messages name for the edge from this vertex.
    size_t named = 0;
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

// The spacing of doubles at a magnitude (a power of two), or 0 for none.
double spacing_at(double magnitude) {
    if (!(magnitude > 0) || !std::isfinite(magnitude)) {
        return 0.0;
    }
    return std::nextafter(magnitude, INFINITY) - magnitude;
}

// Whether two of the values differ, by less than `spacing`.
bool any_closer_than(std::vector<double> values, double spacing) {
    std::sort(values.begin(), values.end());
    for (size_t i = 1; i < values.size(); ++i) {
        const double d = values[i] - values[i - 1];
        if (d > 0 && d < spacing) {
            return true;
        }
    }
    return false;
}

// v at the nearest multiple of `spacing`, a power of two: exact, as long as
// |v| is no larger than the magnitude the spacing belongs to. Zero is +0.
double on_grid(double v, double spacing) {
    const double r = std::round(v / spacing) * spacing;
    return r == 0 ? 0.0 : r;
}

// Makes the nearly vertical edges of one ring vertical: each run of
// consecutive such edges takes one x, that of its first fixed vertex (a
// point another edge also passes through, which must not move) where it
// has one, else that of its first vertex. Edges that rise by less than
// `shortest` are left (they would close up). Returns whether a vertex moved.
bool straighten_near_vertical(std::vector<Vertex>& ring, double origin_x, double shortest,
                              const PointBitsSet& fixed) {
    const size_t n = ring.size();
    std::vector<uint8_t> near(n, 0);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 from = ring[i].p;
        const Vec2 to = ring[(i + 1) % n].p;
        near[i] = near_vertical_x(from.x, to.x, origin_x) && std::fabs(to.y - from.y) >= shortest;
        any = any || near[i] != 0;
    }
    if (!any) {
        return false;
    }
    // A run starts at a vertex whose incoming edge is not nearly vertical.
    size_t start = n;
    for (size_t i = 0; i < n && start == n; ++i) {
        if (near[(i + n - 1) % n] == 0) {
            start = i;
        }
    }
    if (start == n) {
        return false;
    }
    bool moved = false;
    for (size_t k = 0; k < n;) {
        const size_t first = (start + k) % n;
        if (near[first] == 0) {
            ++k;
            continue;
        }
        size_t length = 1;
        while (near[(first + length) % n] != 0) {
            ++length;
        }
        double x = ring[first].p.x;
        for (size_t j = 0; j <= length; ++j) {
            const Vec2 p = ring[(first + j) % n].p;
            if (fixed.contains(p)) {
                x = p.x;
                break;
            }
        }
        for (size_t j = 0; j <= length; ++j) {
            Vec2& p = ring[(first + j) % n].p;
            if (p.x != x && !fixed.contains(p)) {
                p.x = x;
                moved = true;
            }
        }
        k += length;
    }
    return moved;
}

// Removes vertices that repeat the one before them (and a last one that
// repeats the first).
void drop_repeats(std::vector<Vertex>& ring) {
    std::vector<Vertex> kept;
    for (const Vertex& v : ring) {
        if (kept.empty() || !(kept.back().p == v.p)) {
            kept.push_back(v);
        } else {
            kept.back().named = v.named;
        }
    }
    while (kept.size() > 1 && kept.back().p == kept.front().p) {
        kept.pop_back();
    }
    ring = std::move(kept);
}

// A ring that runs out along an edge and straight back: the tip, the
// vertex it turns at, and the two edges as the messages name them.
struct Spike {
    size_t ring = 0;
    Vec2 base;
    Vec2 tip;
    size_t out = 0;
    size_t back = 0;
};

// Removes the spikes of ring r (a vertex whose neighbours are one point),
// which merging the near contacts makes of a ring that runs out and back
// closer than the tolerance: the base keeps one vertex, whose edge is the
// one the ring leaves the spike along. The ring has no repeated vertex.
void remove_spikes(std::vector<Vertex>& ring, size_t r, std::vector<Spike>& spikes) {
    std::vector<Vertex> kept;
    // The spike at the vertex before `back`: the ring leaves its base, the
    // vertex before that, again from `back`.
    auto take = [&](Vertex& base, const Vertex& tip, const Vertex& back) {
        spikes.push_back({r, base.p, tip.p, base.named, tip.named});
        base.source = back.source;
        base.named = back.named;
    };
    for (const Vertex& v : ring) {
        kept.push_back(v);
        while (kept.size() >= 3 && kept[kept.size() - 3].p == kept.back().p) {
            const size_t n = kept.size();
            take(kept[n - 3], kept[n - 2], kept[n - 1]);
            kept.resize(n - 2);
        }
    }
    // Spikes across the ring's seam.
    while (kept.size() >= 3) {
        const size_t n = kept.size();
        if (kept[n - 2].p == kept[0].p) {
            spikes.push_back(
                {r, kept[n - 2].p, kept[n - 1].p, kept[n - 2].named, kept[n - 1].named});
            kept.resize(n - 2);
        } else if (kept[n - 1].p == kept[1].p) {
            take(kept[n - 1], kept[0], kept[1]);
            kept.erase(kept.begin(), kept.begin() + 2);
        } else {
            break;
        }
    }
    ring = std::move(kept);
}

// Makes the near contacts of the rings exact: the vertices of a group take
// the point of its first vertex, and a vertex near an edge's inside moves
// to the nearest point of that edge, which gains it as a vertex. The points
// shared so become fixed. Returns whether a vertex moved or was added.
bool close_near_contacts(std::vector<std::vector<Vertex>>& rings, double tolerance,
                         PointBitsSet& fixed) {
    std::vector<std::vector<Vec2>> points(rings.size());
    std::vector<std::pair<uint32_t, uint32_t>> where;
    for (uint32_t r = 0; r < rings.size(); ++r) {
        for (uint32_t k = 0; k < rings[r].size(); ++k) {
            points[r].push_back(rings[r][k].p);
            where.emplace_back(r, k);
        }
    }
    const NearContacts contacts = find_near_contacts(points, tolerance);
    auto at = [&](uint32_t v) -> Vec2& { return rings[where[v].first][where[v].second].p; };
    std::vector<uint32_t> members(where.size(), 0);
    for (uint32_t v = 0; v < where.size(); ++v) {
        ++members[contacts.group[v]];
    }
    // A point the rings pass through twice already (a figure eight's waist)
    // stays where it is too.
    for (uint32_t v = 0; v < where.size(); ++v) {
        if (members[contacts.group[v]] > 1) {
            fixed.insert(at(v));
        }
    }
    if (!contacts.any) {
        return false;
    }
    // Each group's point, by its first vertex.
    std::vector<Vec2> point(where.size());
    for (uint32_t v = 0; v < where.size(); ++v) {
        point[v] = at(contacts.group[v]);
    }
    auto next = [&](uint32_t e) {
        const auto [r, k] = where[e];
        return e - k + (k + 1) % static_cast<uint32_t>(rings[r].size());
    };
    for (const auto& [v, e] : contacts.on_edge) {
        const Vec2 a = point[contacts.group[e]];
        const Vec2 b = point[contacts.group[next(e)]];
        const Vec2 p = point[contacts.group[v]];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double l2 = dx * dx + dy * dy;
        const double t =
            l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
        point[contacts.group[v]] = dx == 0   ? Vec2{a.x, p.y}
                                   : dy == 0 ? Vec2{p.x, a.y}
                                             : Vec2{a.x + t * dx, a.y + t * dy};
    }
    // Vertices added inside edges, by edge, in order along it.
    std::vector<std::vector<std::pair<double, Vec2>>> added(where.size());
    for (const auto& [v, e] : contacts.on_edge) {
        const Vec2 a = point[contacts.group[e]];
        const Vec2 p = point[contacts.group[v]];
        added[e].emplace_back(std::hypot(p.x - a.x, p.y - a.y), p);
        fixed.insert(p);
    }
    for (uint32_t r = 0, v = 0; r < rings.size(); ++r) {
        std::vector<Vertex> ring;
        for (uint32_t k = 0; k < rings[r].size(); ++k, ++v) {
            const Vertex& old = rings[r][k];
            const Vec2 p = point[contacts.group[v]];
            ring.push_back({p, old.source, old.given, old.named});
            if (members[contacts.group[v]] > 1) {
                fixed.insert(p);
            }
            std::sort(added[v].begin(), added[v].end(),
                      [](const auto& s, const auto& t) { return s.first < t.first; });
            for (const auto& [distance, q] : added[v]) {
                ring.push_back({q, old.source, q, old.named});
            }
        }
        drop_repeats(ring);
        rings[r] = std::move(ring);
    }
    return true;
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

std::expected<std::optional<PreparedRegion>, MedialAxisApiError> prepare_region(
    const MedialAxisInput& input, std::span<const RingTouch> touches) {
    if (!input.bounds.valid) {
        return std::nullopt;
    }
    const Bounds& b = input.bounds;
    const double shortest = kShortEdgeFraction * std::hypot(b.max_x - b.min_x, b.max_y - b.min_y);
    const Vec2 origin = frame_origin(b);
    // Coordinates nearer to 0 than the predicates' floor become 0: the
    // predicates take a vertex at (1e-151, 4e-310) for the one at (0, 0)
    // that the exact order of sites does not.
    auto flush = [](double v) { return std::fabs(v) < kNearVerticalFloor ? 0.0 : v; };
    // The grid every coordinate is rounded to, when the region needs one.
    double grid = 0.0;
    auto place = [&](double v) {
        const double f = flush(v);
        return grid > 0 ? on_grid(f, grid) : f;
    };
    auto local = [&](Vec2 p) { return Vec2{place(p.x - origin.x), place(p.y - origin.y)}; };

    // Rings as vertices with their source segments, split where touched.
    std::vector<const std::vector<InputSegment>*> given{&input.boundary};
    for (const auto& hole : input.inner_rings) {
        given.push_back(&hole);
    }
    const std::string note = " once points closer than " + lib_base::format_short(shortest) +
                             " (1e-10 of the region's size) are taken as one";
    // A hole that closes up into a segment (a sliver thinner than that
    // length) is a cut into the region that the axis cannot go without.
    auto slit = [&](uint32_t number, size_t first, const std::vector<Vertex>& kept) {
        return overlap_error(number, static_cast<uint32_t>(kept[0].named - first),
                             static_cast<uint32_t>(kept[1].named - first), kept[0].p, note);
    };
    bool changed = !touches.empty() || origin.x != 0 || origin.y != 0;
    std::vector<std::vector<Vertex>> rings;
    std::vector<uint32_t> ring_number;
    std::vector<size_t> ring_base;
    PointBitsSet fixed;
    for (const RingTouch& t : touches) {
        fixed.insert(t.point);
    }
    size_t base = 0;
    for (uint32_t r = 0; r < given.size(); ++r) {
        const std::vector<InputSegment>& ring = *given[r];
        std::vector<Vertex> vertices;
        for (uint32_t k = 0; k < ring.size(); ++k) {
            const InputSegment& s = ring[k];
            vertices.push_back({{s.x0, s.y0}, base + k, {s.x0, s.y0}, base + k});
            changed = changed || !(local({s.x0, s.y0}) == Vec2{s.x0, s.y0});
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
                vertices.push_back({p, base + k, p, base + k});
            }
        }
        // Short edges close up: a vertex too near the last one kept goes,
        // and so does a last vertex too near the first.
        std::vector<Vertex> kept;
        for (const Vertex& v : vertices) {
            if (!kept.empty() && length(kept.back().p, v.p) < shortest) {
                // The edge from the vertex kept runs on along the dropped
                // vertex's edge, and messages name that one.
                kept.back().named = v.named;
                continue;
            }
            kept.push_back(v);
        }
        while (kept.size() > 1 && length(kept.back().p, kept.front().p) < shortest) {
            kept.pop_back();
        }
        changed = changed || kept.size() != vertices.size();
        if (r != 0 && kept.size() == 2) {
            return std::unexpected(slit(r, base, kept));
        }
        // A hole smaller than that length goes; an outer ring cannot be.
        if (kept.size() >= 3 || r == 0) {
            rings.push_back(std::move(kept));
            ring_number.push_back(r);
            ring_base.push_back(base);
        }
        base += ring.size();
    }
    const bool contacts = close_near_contacts(rings, shortest, fixed);
    changed = changed || contacts;
    std::vector<Spike> spikes;
    if (contacts) {
        for (size_t r = 0; r < rings.size(); ++r) {
            remove_spikes(rings[r], r, spikes);
        }
    }
    for (size_t r = 0; r < rings.size(); ++r) {
        changed = straighten_near_vertical(rings[r], origin.x, shortest, fixed) || changed;
    }
    {
        std::vector<double> xs;
        std::vector<double> ys;
        double magnitude = 0.0;
        for (const auto& ring : rings) {
            for (const Vertex& v : ring) {
                const Vec2 p = local(v.p);
                xs.push_back(p.x);
                ys.push_back(p.y);
                magnitude = std::max({magnitude, std::fabs(p.x), std::fabs(p.y)});
            }
        }
        const double spacing = spacing_at(magnitude);
        if (spacing > 0 &&
            (any_closer_than(std::move(xs), spacing) || any_closer_than(std::move(ys), spacing))) {
            grid = spacing;
            changed = true;
        }
    }
    if (!changed) {
        return std::nullopt;
    }
    if (rings[0].size() < 3) {
        return std::nullopt;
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
    RingNames names;
    names.origin = origin;
    names.note = note;
    // Joints of flattened arcs that moved.
    std::unordered_map<Vec2, Vec2, PointBitsHash, PointBitsEqual> moved_joints;
    for (size_t r = 0; r < rings.size(); ++r) {
        const std::vector<Vertex>& kept = rings[r];
        if (r != 0 && kept.size() == 2) {
            return std::unexpected(slit(ring_number[r], ring_base[r], kept));
        }
        if (kept.size() < 3) {
            continue;
        }
        for (const Vertex& v : kept) {
            if (!(v.p == v.given) && input.arc_interior_vertices.contains(v.given)) {
                moved_joints.insert_or_assign(v.given, v.p);
            }
        }
        std::vector<Vec2> points;
        names.ring.push_back(ring_number[r]);
        names.edge.emplace_back();
        for (const Vertex& v : kept) {
            points.push_back(local(v.p));
            names.edge.back().push_back(static_cast<uint32_t>(v.named - ring_base[r]));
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
    // A spike inside the region is a cut into it that the axis cannot go
    // without; one outside it is nearer to no point of the region than
    // the rest of the boundary is.
    if (!spikes.empty()) {
        const RegionIndex region(out);
        for (const Spike& s : spikes) {
            const Vec2 middle = local({s.base.x / 2 + s.tip.x / 2, s.base.y / 2 + s.tip.y / 2});
            if (region.contains(middle.x, middle.y)) {
                return std::unexpected(overlap_error(
                    ring_number[s.ring], static_cast<uint32_t>(s.out - ring_base[s.ring]),
                    static_cast<uint32_t>(s.back - ring_base[s.ring]), s.tip, names.note));
            }
        }
    }
    // What the closing, the contacts and the straightening made of the
    // region must still be one: vertices merged across a narrow gap can
    // make edges overlap or cross.
    if (auto valid = check_crossings(out, names); !valid) {
        return std::unexpected(valid.error());
    }
    return prepared;
}

}  // namespace lib_medial_axis
