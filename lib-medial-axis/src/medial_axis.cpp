/*
 * Turns a region given as segments into the pieces of its medial axis, each with a radius at both
 * ends. The region is checked, prepared if need be, and swept into a Voronoi diagram; its
 * half-edges are classified, filtered and, with inner rings, reconnected. One half of each
 * surviving pair is then measured and emitted in two parallel passes that share one context, the
 * first producing the vertex radii that the second receives. Post-processing works in the prepared
 * coordinates, so the move back to the caller's origin comes last.
 */
#include <algorithm>

#include "lib_medial_axis/medial_axis.hpp"

#include <cmath>
#include <optional>
#include <thread>
#include <unordered_map>

#include "check/region_check.hpp"
#include "check/region_prepare.hpp"
#include "distance.hpp"
#include "parallel.hpp"
#include "selection.hpp"
#include "site.hpp"
#include "sweep/sweep.hpp"
#include "voronoi_diagram.hpp"

namespace lib_medial_axis {
namespace {

using lib_polygon::Vec2;

// Two sites of an edge give the radius when their distances agree within
// this fraction of the region's diagonal; otherwise the grid measures it.
constexpr double kSiteAgreement = 1e-10;

// The comparison is strict and a NaN makes it false, so an end with a NaN coordinate is not taken
// as equal to the other end.
bool nearly_equal(double a, double b) {
    return std::fabs(a - b) < relative_tolerance(a, b, 1e-10);
}

// The order matters: the single-point fallback comes first so that its radius passes the same
// tests as the others, and the finiteness test precedes the diagonal test, because a NaN would
// compare as not greater and stay.
void post_process(std::vector<MedialEdge>& pieces, const VoronoiDiagram& d,
                  std::span<const uint32_t> inside, const MedialAxisInput& input,
                  const RegionIndex& region, const SegmentGrid& grid) {
    // 1. A region whose inside edges were all filtered away: its most
    // connected inside vertex, when that is connected enough.
    if (pieces.empty() && !inside.empty()) {
        // First-seen order, so a tie between vertices does not depend on the hash map's iteration
        // order.
        std::vector<uint32_t> order;
        std::unordered_map<uint32_t, size_t> counts;
        auto count = [&](uint32_t v) {
            if (v == kNone) {
                return;
            }
            auto [it, fresh] = counts.try_emplace(v, 0);
            if (fresh) {
                order.push_back(v);
            }
            ++it->second;
        };
        for (uint32_t h : inside) {
            count(d.edges[h].vertex0);
            count(d.vertex1(h));
        }
        uint32_t best = kNone;
        size_t best_count = 0;
        for (uint32_t v : order) {
            const VoronoiVertex& p = d.vertices[v];
            if (!region.contains(p.x, p.y)) {
                continue;
            }
            if (best == kNone || counts[v] > best_count) {
                best = v;
                best_count = counts[v];
            }
        }
        // With both halves of a pair listed, a vertex counts twice per edge that meets it. A chain
        // of four edges gives 8 half-edges and an inner vertex counts 4, which meets 8 / 2; in a
        // chain of five it is 4 against 5 and no point is made.
        if (best != kNone && best_count >= inside.size() / 2) {
            const Vec2 p{d.vertices[best].x, d.vertices[best].y};
            const double r = distance_to_boundary(grid, p.x, p.y);
            pieces.push_back({MedialEdgeKind::Straight, p, r, p, r, {}});
        }
    }

    // A NaN or infinite radius would become a NaN cut depth: such pieces go.
    std::erase_if(pieces, [](const MedialEdge& e) {
        return !std::isfinite(e.start_radius) || !std::isfinite(e.end_radius);
    });

    // Both remaining steps measure against the diagonal, so without valid bounds the pieces stay
    // as they are.
    if (!input.bounds.valid) {
        return;
    }
    // 2. Radii beyond the diagonal of the input box.
    const Bounds& b = input.bounds;
    const double w = b.max_x - b.min_x;
    const double h = b.max_y - b.min_y;
    const double diagonal = std::sqrt(w * w + h * h);
    std::erase_if(pieces, [&](const MedialEdge& e) {
        return e.start_radius > diagonal || e.end_radius > diagonal;
    });

    // 3. Many tiny pieces become one point: an axis that is tiny as a whole
    // (all of it within 1e-4 of the region's diagonal). Short pieces alone
    // say nothing: a large round outline flattened into fine chords has an
    // axis made of pieces shorter than that.
    if (pieces.size() < 2) {
        return;
    }
    double lo_x = pieces[0].start.x, hi_x = lo_x, lo_y = pieces[0].start.y, hi_y = lo_y;
    for (const MedialEdge& e : pieces) {
        for (const Vec2 p : {e.start, e.end}) {
            lo_x = std::min(lo_x, p.x);
            hi_x = std::max(hi_x, p.x);
            lo_y = std::min(lo_y, p.y);
            hi_y = std::max(hi_y, p.y);
        }
    }
    // For a diagonal of 100 the limit is 0.01: an axis whose own box has a diagonal of 0.005
    // collapses, one of 0.02 keeps its pieces.
    if (std::hypot(hi_x - lo_x, hi_y - lo_y) > diagonal * 1e-4) {
        return;
    }
    double sx = 0, sy = 0, sr = 0;
    for (const MedialEdge& e : pieces) {
        sx += e.start.x + e.end.x;
        sy += e.start.y + e.end.y;
        sr += e.start_radius + e.end_radius;
    }
    // Each piece adds two ends, so a point where several pieces meet weighs more. Radii 1 to 1.2
    // and 1.2 to 1.4 sum to 4.8, and 4.8 / 4 gives 1.2.
    const double n = 2.0 * static_cast<double>(pieces.size());
    const Vec2 mean{sx / n, sy / n};
    const double r = sr / n;
    pieces.assign(1, MedialEdge{MedialEdgeKind::Straight, mean, r, mean, r, {}});
}

}  // namespace

size_t logical_processors() {
    return std::thread::hardware_concurrency();
}

// No segments is a valid empty result, not an error. The input is modified: its fallback total
// grows by this call's count.
std::expected<std::vector<MedialEdge>, MedialAxisApiError> medial_axis_compute(
    MedialAxisInput& given) {
    if (given.segments.empty()) {
        return std::vector<MedialEdge>{};
    }
    std::vector<RingTouch> touches;
    if (auto valid = check_region(given, &touches); !valid) {
        return std::unexpected(valid.error());
    }
    const auto prepare = prepare_region(given, touches);
    if (!prepare) {
        return std::unexpected(prepare.error());
    }
    const std::optional<PreparedRegion>& prepared = *prepare;
    // When preparation yields no region of its own, the given input is used as it is. The
    // reference may point into prepare, which therefore has to live until the end of the function.
    const MedialAxisInput& input = prepared ? prepared->input : given;
    VoronoiDiagram diagram;
    uint64_t fallbacks = 0;
    auto swept = sweep(build_sites(input.segments), input.circle_mode, diagram, fallbacks);
    // Added before the failure test, so that a sweep that fails still reports its fallbacks.
    given.exact_fallback_total += fallbacks;
    if (!swept) {
        return std::unexpected(MedialAxisApiError::computation_failed(swept.error().debug_text()));
    }
    diagram.clean_up();

    const RegionIndex region(input);
    classify_edges(diagram, input, region);
    std::vector<uint32_t> inside;
    for (uint32_t h : diagram.edge_order) {
        if (diagram.edges[h].edge_class() == Inside) {
            inside.push_back(h);
        }
    }
    const CornerAngles angles = corner_angles(input);
    std::vector<uint32_t> selected =
        filter_by_corner_angle(diagram, inside, input.segments, angles, kCornerAngleThreshold);
    if (!input.segment_arcs.empty()) {
        selected = filter_same_arc(diagram, selected, input);
    }
    // Repair runs after both filters because it draws on the inside edges that either of them
    // dropped. Without inner rings a selection in several pieces stays that way.
    if (!input.inner_rings.empty()) {
        repair_connectivity(diagram, inside, selected);
    }

    // The context below holds pointers to these grids and to the diagram, so they have to outlive
    // both parallel passes.
    const SegmentGrid grid = SegmentGrid::build(input.segments, input.arcs);
    const SegmentGrid arc_grid = SegmentGrid::build_arcs(input.segments, input.arcs);
    EdgeEmissionContext ctx;
    {
        PointBitsSet seen;
        for (const InputSegment& s : input.segments) {
            for (const Vec2 p : {Vec2{s.x0, s.y0}, Vec2{s.x1, s.y1}}) {
                if (seen.insert(p).second) {
                    ctx.vertex_points.push_back(p);
                }
            }
        }
    }
    // Sorted by x so that emission can look at the vertices near an edge only.
    std::sort(ctx.vertex_points.begin(), ctx.vertex_points.end(),
              [](Vec2 p, Vec2 q) { return p.x < q.x; });
    ctx.grid = &grid;
    ctx.split_at_vertices = input.split_at_vertices;
    ctx.diagram = &diagram;
    ctx.segments = input.segments;
    ctx.angle_step = 0.1;
    ctx.curved_as_arcs = input.curved_as_arcs;
    ctx.radii_from_sites = true;
    ctx.arc_grid = input.arcs.empty() ? nullptr : &arc_grid;
    if (input.bounds.valid) {
        const Bounds& b = input.bounds;
        ctx.site_agreement = kSiteAgreement * std::hypot(b.max_x - b.min_x, b.max_y - b.min_y);
    }

    std::vector<uint32_t> emit;
    // Both halves of an edge may be selected; emitting both would give its piece twice.
    for (uint32_t h : one_per_twin(diagram, selected)) {
        const uint32_t a = h < diagram.edges.size() ? diagram.edges[h].vertex0 : kNone;
        const uint32_t b = h < diagram.edges.size() ? diagram.vertex1(h) : kNone;
        if (a == kNone || b == kNone) {
            continue;
        }
        const VoronoiVertex& va = diagram.vertices[a];
        const VoronoiVertex& vb = diagram.vertices[b];
        if (nearly_equal(va.x, vb.x) && nearly_equal(va.y, vb.y)) {
            continue;
        }
        emit.push_back(h);
    }
    // Each vertex measured once, however many emitted edges end there, from
    // the sites of the first edge that ends there.
    std::vector<double> vertex_radius(diagram.vertices.size(), 0.0);
    {
        std::vector<uint8_t> wanted(diagram.vertices.size(), 0);
        std::vector<std::pair<uint32_t, uint32_t>> ends;
        for (uint32_t h : emit) {
            for (uint32_t v : {diagram.edges[h].vertex0, diagram.vertex1(h)}) {
                if (!wanted[v]) {
                    wanted[v] = 1;
                    ends.emplace_back(v, h);
                }
            }
        }
        const auto radii = parallel_map(std::span<const std::pair<uint32_t, uint32_t>>(ends),
                                        input.parallel, [&](std::pair<uint32_t, uint32_t> end) {
                                            const VoronoiVertex& p = diagram.vertices[end.first];
                                            return edge_radius(ctx, end.second, {p.x, p.y});
                                        });
        // Results come back in item order, parallel or not, so radii[i] belongs to ends[i].
        for (size_t i = 0; i < ends.size(); ++i) {
            vertex_radius[ends[i].first] = radii[i];
        }
    }
    ctx.vertex_radius = vertex_radius;
    const auto lists = parallel_map(std::span<const uint32_t>(emit), input.parallel,
                                    [&](uint32_t h) { return emit_medial_edge(ctx, h); });
    std::vector<MedialEdge> pieces;
    for (const auto& list : lists) {
        pieces.insert(pieces.end(), list.begin(), list.end());
    }
    // Region, grid and bounds are in prepared coordinates, so this has to run before the pieces
    // are moved.
    post_process(pieces, diagram, inside, input, region, grid);
    if (prepared && (prepared->origin.x != 0 || prepared->origin.y != 0)) {
        const Vec2 o = prepared->origin;
        for (MedialEdge& e : pieces) {
            e.start = {e.start.x + o.x, e.start.y + o.y};
            e.end = {e.end.x + o.x, e.end.y + o.y};
            // The center is moved for arcs only; radii do not change under a shift.
            if (e.kind == MedialEdgeKind::Arc) {
                e.center = {e.center.x + o.x, e.center.y + o.y};
            }
        }
    }
    return pieces;
}

}  // namespace lib_medial_axis
