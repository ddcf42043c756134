/*
 * Narrows the half-edges of a Voronoi diagram down to those that form the medial axis.
 * Classification marks the edges inside the region; the corner filter then drops edges at blunt
 * corners, the arc filter those between two cells of one arc, and the repair puts dropped inside
 * edges back to join separate pieces. The stages pass lists of half-edge indices, and apart from
 * classification they leave the diagram unchanged. Both halves of an edge may be in a list, so
 * one_per_twin thins it where an edge should be handled once.
 */
#include "selection.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "distance.hpp"
#include "parallel.hpp"

namespace lib_medial_axis {
namespace {

using lib_polygon::Vec2;

bool same(Vec2 a, Vec2 b) {
    return same_point(a.x, a.y, b.x, b.y);
}

// Angle between u1 and u2, 0 when either is too short to have a direction.
double angle_between(Vec2 u1, Vec2 u2) {
    double m = 0.0;
    for (double v : {std::fabs(u1.x), std::fabs(u1.y), std::fabs(u2.x), std::fabs(u2.y)}) {
        if (m < v) {
            m = v;
        }
    }
    // The limit scales with the largest component: at 10 it is 1e-9. The floor of 1e-30 catches
    // two zero vectors, where the division below would be 0 / 0.
    const double tol = std::max(1e-30, 1e-10 * m);
    const double l1 = std::sqrt(u1.x * u1.x + u1.y * u1.y);
    const double l2 = std::sqrt(u2.x * u2.x + u2.y * u2.y);
    if (l1 < tol || l2 < tol) {
        return 0.0;
    }
    // Rounding can push the quotient slightly past 1, where acos gives NaN; hence the clamp.
    return std::acos(std::clamp((u1.x * u2.x + u1.y * u2.y) / (l1 * l2), -1.0, 1.0));
}

Vec2 start_of(const InputSegment& s) {
    return {s.x0, s.y0};
}
Vec2 end_of(const InputSegment& s) {
    return {s.x1, s.y1};
}

// The point of a point cell: its segment's end for SegmentEnd, else its start.
Vec2 cell_point(const VoronoiCell& c, const InputSegment& s) {
    return c.source_category == static_cast<uint32_t>(SiteCategory::SegmentEnd) ? end_of(s)
                                                                                : start_of(s);
}

}  // namespace

// Input order is kept and the first half of a pair wins: with 4 and 7 as twins, the list 7, 2, 4
// gives 7, 2. Only the twin is looked up, so an index listed twice stays twice.
std::vector<uint32_t> one_per_twin(const VoronoiDiagram& d, std::span<const uint32_t> edges) {
    std::vector<uint32_t> out;
    out.reserve(edges.size());
    // Indices of the diagram's edges by flag, any others (of no edge) in a
    // set.
    std::vector<uint8_t> kept(d.edges.size(), 0);
    std::unordered_set<uint32_t> kept_beyond;
    auto was_kept = [&](uint32_t h) {
        return h < kept.size() ? kept[h] != 0 : kept_beyond.contains(h);
    };
    for (uint32_t h : edges) {
        if (h < d.edges.size()) {
            const uint32_t t = d.edges[h].twin;
            if (t != kNone && was_kept(t)) {
                continue;
            }
            kept[h] = 1;
        } else {
            kept_beyond.insert(h);
        }
        out.push_back(h);
    }
    return out;
}

void classify_edges(VoronoiDiagram& d, const MedialAxisInput& input) {
    classify_edges(d, input, RegionIndex(input));
}

// A serial pass first classifies by the edge's own data, the parallel pass then tests the
// candidates against the region, and a serial loop stores the results, so that no worker writes to
// the diagram the others are reading.
void classify_edges(VoronoiDiagram& d, const MedialAxisInput& input, const RegionIndex& region) {
    std::vector<uint32_t> candidates;
    for (uint32_t h : d.edge_order) {
        HalfEdge& e = d.edges[h];
        if (!e.is_primary()) {
            e.set_edge_class(Secondary);
        } else if (e.vertex0 != kNone && d.vertex1(h) != kNone) {
            e.set_edge_class(Candidate);
            candidates.push_back(h);
        } else {
            e.set_edge_class(Excluded);
        }
    }
    const std::vector<uint32_t> items = one_per_twin(d, candidates);
    const VoronoiDiagram& cd = d;
    const auto classes =
        parallel_map(std::span<const uint32_t>(items), input.parallel,
                     [&](uint32_t h) -> std::optional<uint32_t> {
                         const VoronoiVertex& a = cd.vertices[cd.edges[h].vertex0];
                         const VoronoiVertex& b = cd.vertices[cd.vertex1(h)];
                         if (!bounds_contain(input, a.x, a.y) || !bounds_contain(input, b.x, b.y)) {
                             return Excluded;
                         }
                         // The midpoint of the straight line between the ends decides for the
                         // whole edge, also where the edge is curved.
                         if (region.contains((a.x + b.x) / 2, (a.y + b.y) / 2)) {
                             return Inside;
                         }
                         // No result leaves the edge as Candidate, so a search for Inside passes
                         // over it.
                         return std::nullopt;
                     });
    for (size_t i = 0; i < items.size(); ++i) {
        if (!classes[i]) {
            continue;
        }
        const uint32_t h = items[i];
        d.edges[h].set_edge_class(*classes[i]);
        // Only one half was tested, so the other takes its class from here.
        if (d.edges[h].twin != kNone) {
            d.edges[d.edges[h].twin].set_edge_class(*classes[i]);
        }
    }
}

// Needs the boundary segments in ring order, each starting where the one before ends. With fewer
// than three there are no angles, and the corner filter then keeps the edges that depend on them.
CornerAngles corner_angles(const MedialAxisInput& input) {
    CornerAngles angles;
    const auto& ring = input.boundary;
    if (ring.size() < 3) {
        return angles;
    }
    double area2 = 0.0;
    for (const InputSegment& s : ring) {
        area2 += s.x0 * s.y1 - s.y0 * s.x1;
    }
    // The convex corners of the boundary, each with the segments that end
    // there (of every ring, in segment order, start before end): a corner
    // gets its angle where exactly two do.
    struct Incidence {
        // Counts past two although only two segments are stored, so that a point where more meet
        // can be told apart and skipped.
        uint32_t count = 0;
        uint32_t segment[2] = {};
    };
    std::unordered_map<Vec2, Incidence, PointBitsHash, PointBitsEqual> convex;
    for (size_t i = 0; i < ring.size(); ++i) {
        const InputSegment& s = ring[i];
        const InputSegment& n = ring[(i + 1) % ring.size()];
        const Vec2 d1{s.x1 - s.x0, s.y1 - s.y0};
        const Vec2 d2{n.x1 - s.x1, n.y1 - s.y1};
        const double c = d1.x * d2.y - d1.y * d2.x;
        // The value area2 is twice the signed area and c the turn at the corner, so equal signs
        // mean convex for either winding. A counter-clockwise unit square has area2 = 2 and c = 1
        // at each corner; clockwise both are negative. A straight joint has c = 0 and is left out.
        if (area2 * c > 0) {
            convex.try_emplace(end_of(s));
        }
    }
    for (const Vec2& joint : input.arc_interior_vertices) {
        convex.erase(joint);
    }
    if (convex.empty()) {
        return angles;
    }
    const auto count = [&](Vec2 p, size_t i) {
        const auto it = convex.find(p);
        if (it == convex.end()) {
            return;
        }
        Incidence& at = it->second;
        if (at.count < 2) {
            at.segment[at.count] = static_cast<uint32_t>(i);
        }
        ++at.count;
    };
    for (size_t i = 0; i < input.segments.size(); ++i) {
        count(start_of(input.segments[i]), i);
        count(end_of(input.segments[i]), i);
    }
    for (const auto& [point, incidence] : convex) {
        if (incidence.count != 2) {
            continue;
        }
        Vec2 u[2];
        for (int k = 0; k < 2; ++k) {
            const InputSegment& s = input.segments[incidence.segment[k]];
            // Both vectors point away from the corner, so the result is the angle inside it: an
            // equilateral triangle gives about 1.047, not the turn of 2.094.
            const Vec2 other = same(start_of(s), point) ? end_of(s) : start_of(s);
            u[k] = {other.x - point.x, other.y - point.y};
        }
        angles[point] = angle_between(u[0], u[1]);
    }
    return angles;
}

// With a threshold of 2.356, a square corner at 1.571 keeps its edge and a blunt one at 2.8 loses
// it. An edge also passes when there is nothing to judge: an index beyond the diagram, no twin,
// segments without a common end, or no known corner angle.
std::vector<uint32_t> filter_by_corner_angle(const VoronoiDiagram& d,
                                             std::span<const uint32_t> edges,
                                             std::span<const InputSegment> segments,
                                             const CornerAngles& angles, double threshold) {
    std::vector<uint32_t> passed;
    for (uint32_t h : edges) {
        if (h >= d.edges.size() || d.edges[h].twin == kNone) {
            passed.push_back(h);
            continue;
        }
        const VoronoiCell& c1 = d.cells[d.edges[h].cell];
        const VoronoiCell& c2 = d.cells[d.edges[d.edges[h].twin].cell];
        if (c1.is_segment() && c2.is_segment()) {
            if (c1.source_index >= segments.size() || c2.source_index >= segments.size()) {
                passed.push_back(h);
                continue;
            }
            const InputSegment& s1 = segments[c1.source_index];
            const InputSegment& s2 = segments[c2.source_index];
            // The order of the four tests decides which end is shared.
            std::optional<Vec2> shared;
            if (same(start_of(s1), start_of(s2))) {
                shared = start_of(s1);
            } else if (same(end_of(s1), start_of(s2))) {
                shared = end_of(s1);
            } else if (same(start_of(s1), end_of(s2))) {
                shared = start_of(s1);
            } else if (same(end_of(s1), end_of(s2))) {
                shared = end_of(s1);
            }
            if (!shared) {
                passed.push_back(h);
                continue;
            }
            const Vec2 o1 = same(start_of(s1), *shared) ? end_of(s1) : start_of(s1);
            const Vec2 o2 = same(start_of(s2), *shared) ? end_of(s2) : start_of(s2);
            const double angle = angle_between({o1.x - shared->x, o1.y - shared->y},
                                               {o2.x - shared->x, o2.y - shared->y});
            if (angle <= threshold) {
                passed.push_back(h);
            }
            continue;
        }
        // Only convex corners where exactly two segment ends meet have an angle; other points,
        // reflex ones among them, give none.
        auto angle_of = [&](const VoronoiCell& c) -> std::optional<double> {
            if (c.is_segment() || c.source_index >= segments.size() || angles.empty()) {
                return std::nullopt;
            }
            const auto it = angles.find(cell_point(c, segments[c.source_index]));
            if (it == angles.end()) {
                return std::nullopt;
            }
            return it->second;
        };
        const auto a1 = angle_of(c1);
        const auto a2 = angle_of(c2);
        if (!a1 && !a2) {
            passed.push_back(h);
            continue;
        }
        double angle = 0.0;
        // The blunter corner decides: 1.2 and 2.8 give 2.8. NaN is handled apart because std::max
        // would return it or not depending on the argument order; it fails the comparison below,
        // so the edge is dropped.
        if (a1 && a2) {
            angle = (std::isnan(*a1) || std::isnan(*a2)) ? std::nan("") : std::max(*a1, *a2);
        } else {
            angle = a1 ? *a1 : *a2;
        }
        if (angle <= threshold) {
            passed.push_back(h);
        }
    }
    return passed;
}

std::vector<uint32_t> filter_same_arc(const VoronoiDiagram& d, std::span<const uint32_t> edges,
                                      const MedialAxisInput& input) {
    auto arc_id_of_cell = [&](const VoronoiCell& c) -> std::optional<uint64_t> {
        const auto it = input.segment_arcs.find(c.source_index);
        if (it == input.segment_arcs.end()) {
            return std::nullopt;
        }
        if (c.is_segment()) {
            return it->second;
        }
        if (c.source_category == static_cast<uint32_t>(SiteCategory::SegmentStart) ||
            c.source_category == static_cast<uint32_t>(SiteCategory::SegmentEnd)) {
            // A segment next to an arc's end point has an arc id, but the cell of that end point
            // gets none: only points listed as interior to an arc count as part of it.
            if (c.source_index < input.segments.size() &&
                input.arc_interior_vertices.contains(
                    cell_point(c, input.segments[c.source_index]))) {
                return it->second;
            }
        }
        return std::nullopt;
    };
    std::vector<uint32_t> kept;
    for (uint32_t h : edges) {
        if (h < d.edges.size() && d.edges[h].twin != kNone) {
            const auto a = arc_id_of_cell(d.cells[d.edges[h].cell]);
            const auto b = arc_id_of_cell(d.cells[d.edges[d.edges[h].twin].cell]);
            if (a && b && *a == *b) {
                continue;
            }
        }
        kept.push_back(h);
    }
    return kept;
}

// Iterative, so a long chain costs no stack. A vertex without a set is returned as its own root
// and is not added.
uint32_t VertexUnionFind::find(uint32_t v) {
    uint32_t root = v;
    for (;;) {
        const auto it = parent_.find(root);
        if (it == parent_.end() || it->second == root) {
            break;
        }
        root = it->second;
    }
    // The second pass points the path straight at the root: with 1 under 2 and 2 under 3, find(1)
    // leaves both 1 and 2 under 3.
    for (uint32_t x = v; x != root;) {
        const auto it = parent_.find(x);
        if (it == parent_.end()) {
            break;
        }
        const uint32_t next = it->second;
        it->second = root;
        x = next;
    }
    return root;
}

// Kruskal's method, started from the components that the selected edges already form. Shorter
// edges are tried first and one whose ends are already joined is skipped, so no added edge closes
// a loop. If the candidates run out, the selection stays in several pieces.
void repair_connectivity(const VoronoiDiagram& d, std::span<const uint32_t> inside,
                         std::vector<uint32_t>& selected) {
    VertexUnionFind uf;
    auto ends = [&](uint32_t h, uint32_t& a, uint32_t& b) {
        if (h >= d.edges.size()) {
            return false;
        }
        a = d.edges[h].vertex0;
        b = d.vertex1(h);
        return a != kNone && b != kNone;
    };
    for (uint32_t h : selected) {
        uint32_t a = 0, b = 0;
        if (!ends(h, a, b)) {
            continue;
        }
        uf.make_set(a);
        uf.make_set(b);
        const uint32_t ra = uf.find(a);
        const uint32_t rb = uf.find(b);
        if (ra != rb) {
            uf.unite(ra, rb);
        }
    }
    // Zero components means that no selected edge has both ends; nothing is added then.
    if (uf.component_count() < 2) {
        return;
    }
    const std::unordered_set<uint32_t> chosen(selected.begin(), selected.end());
    std::vector<uint32_t> dropped;
    for (uint32_t h : inside) {
        if (!chosen.contains(h)) {
            dropped.push_back(h);
        }
    }
    std::vector<uint32_t> candidates = one_per_twin(d, dropped);
    auto length = [&](uint32_t h) {
        uint32_t a = 0, b = 0;
        if (!ends(h, a, b)) {
            return std::numeric_limits<double>::max();
        }
        const double dx = d.vertices[a].x - d.vertices[b].x;
        const double dy = d.vertices[a].y - d.vertices[b].y;
        return std::sqrt(dx * dx + dy * dy);
    };
    // Total order of doubles, every NaN as the canonical quiet NaN.
    auto key = [](double v) {
        if (std::isnan(v)) {
            v = std::numeric_limits<double>::quiet_NaN();
        }
        auto bits = std::bit_cast<int64_t>(v);
        // Positive doubles already order like their bit patterns as signed integers. For negative
        // ones the shift yields a mask of the lower 63 bits, and flipping them reverses the order,
        // so that -2.0 sorts before -1.0.
        return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
    };
    std::vector<std::pair<int64_t, uint32_t>> keyed;
    keyed.reserve(candidates.size());
    for (uint32_t h : candidates) {
        keyed.emplace_back(key(length(h)), h);
    }
    // Stable, so equal lengths keep the order of the inside list and the choice is repeatable.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [k, h] : keyed) {
        uint32_t a = 0, b = 0;
        if (!ends(h, a, b)) {
            continue;
        }
        // An end that no selected edge touches becomes a component of its own. An edge from a
        // piece to such a vertex takes the count from 2 to 3 and back to 2, so links over several
        // edges grow step by step, and spurs can be added as well.
        uf.make_set(a);
        uf.make_set(b);
        const uint32_t ra = uf.find(a);
        const uint32_t rb = uf.find(b);
        if (ra == rb) {
            continue;
        }
        selected.push_back(h);
        if (d.edges[h].twin != kNone) {
            // Both halves go in, as they do from classification; one_per_twin picks one before
            // emission.
            selected.push_back(d.edges[h].twin);
        }
        uf.unite(ra, rb);
        if (uf.component_count() < 2) {
            return;
        }
    }
}

}  // namespace lib_medial_axis
