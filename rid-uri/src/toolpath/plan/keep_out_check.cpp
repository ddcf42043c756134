/*
 * Samples the tool's path along a range of planned moves and records where the tool assembly comes
 * too close to a keep-out. Each positional move is cut into points along its line or arc, and
 * every point is held against the obstacles that rise above it. A cheap box distance rules out far
 * obstacles before the edges are measured. The run kept in the planner state carries over from
 * move to move and from call to call, so one continuous intrusion gives one record.
 */
#include "rid_uri/toolpath/plan/keep_out_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"
#include "rid_uri/toolpath/plan/keep_out_routing.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

using lib_base::kTwoPi;
// A clockwise or counter-clockwise sweep at most this small is a whole turn.
constexpr double kWholeTurn = 1e-12;

// Projects p onto the line and clamps the foot to the segment, so past an end the distance is to
// that end. With a (0,0), b (2,0) and p (5,4), t is 2.5, clamped to 1, and the result is 5. A
// zero-length edge takes t = 0 and measures to a.
double distance_to_line(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double len2 = lib_polygon::length_squared(ab);
    double t = len2 > 0.0 ? lib_polygon::dot(p - a, ab) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return lib_polygon::length(p - (a + ab * t));
}

double distance_to_ring(const Polygon& ring, Vec2 p) {
    const std::vector<Vec2>& v = ring.vertices();
    const std::size_t n = v.size();
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const lib_polygon::EdgeGeometry edge =
            ring.has_active_arcs() ? ring.edge(i) : lib_polygon::EdgeGeometry::line();
        // The modulo closes the ring by joining the last vertex to the first. A ring without
        // vertices leaves the result at infinity.
        const double d = edge.is_arc() ? edge.arc.distance_to_point(p.x, p.y)
                                       : distance_to_line(p, v[i], v[(i + 1) % n]);
        best = std::fmin(best, d);
    }
    return best;
}

// How far p lies outside the box (0 inside it).
double distance_to_box(const lib_polygon::BoundingBox& box, Vec2 p) {
    const double dx = std::fmax(std::fmax(box.min_x - p.x, p.x - box.max_x), 0.0);
    const double dy = std::fmax(std::fmax(box.min_y - p.y, p.y - box.max_y), 0.0);
    return std::hypot(dx, dy);
}

// Gives the number of intervals, so a move is visited at one point more than this. The lower bound
// of 1 keeps the callers' division by the count valid for a move of no length; at the upper bound
// long moves get wider spacing instead of more points.
uint64_t sample_count(double span) {
    const double count = std::ceil(span * kIntrusionSamplesPerMm);
    const uint64_t s = lib_base::saturating_cast<uint64_t>(count);
    return std::clamp<uint64_t>(s, 1, kMaxIntrusionSamples);
}

// The samples of one move from `from`, both ends included, handed to
// `visit` until it answers true.
template <typename Visit>
void for_each_sample(const ToolMove& move, const Point3D& from, Visit&& visit) {
    const Point3D& to = move.target;
    // An arc move without a centre is sampled as a straight line.
    const bool arc = (move.type == MoveType::ArcCw || move.type == MoveType::ArcCcw) &&
                     move.arc_center.has_value();
    if (arc) {
        const Point3D& c = *move.arc_center;
        const bool cw = move.type == MoveType::ArcCw;
        const double radius = std::hypot(from.x - c.x, from.y - c.y);
        const double a0 = std::atan2(from.y - c.y, from.x - c.x);
        const double a1 = std::atan2(to.y - c.y, to.x - c.x);
        double sweep = cw ? a0 - a1 : a1 - a0;
        // Brings the sweep into one positive turn. Counter-clockwise from 170 to -170 degrees
        // gives -340, which becomes 20; an arc that ends at its start angle gives 0, which becomes
        // a full circle.
        if (sweep <= kWholeTurn) {
            sweep += kTwoPi;
        }
        const uint64_t count = sample_count(radius * sweep);
        for (uint64_t k = 0; k <= count; ++k) {
            const double f = static_cast<double>(k) / static_cast<double>(count);
            const double angle = cw ? a0 - sweep * f : a0 + sweep * f;
            const Point3D p{c.x + radius * std::cos(angle), c.y + radius * std::sin(angle),
                            from.z + (to.z - from.z) * f};
            if (visit(p)) {
                return;
            }
        }
        return;
    }
    const double length =
        std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y) +
                  (to.z - from.z) * (to.z - from.z));
    const uint64_t count = sample_count(length);
    for (uint64_t k = 0; k <= count; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(count);
        const Point3D p{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f,
                        from.z + (to.z - from.z) * f};
        if (visit(p)) {
            return;
        }
    }
}

// A missing id becomes sixteen zero bytes, so the record also carries a separate flag that tells
// whether there was one.
std::array<uint8_t, 16> id_bytes(const std::optional<lib_base::Uuid>& id) {
    return id ? id->bytes() : std::array<uint8_t, 16>{};
}

}  // namespace

double distance_to_region(const PolygonSet& region, Vec2 p) {
    if (region.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    // The edge distance is positive on the inside too: the middle of a 10 mm square lies 5 mm from
    // its edges. Containment therefore has to be settled first for an inside point to count as 0.
    if (region_contains(region, p)) {
        return 0.0;
    }
    return distance_to_region_edges(region, p);
}

double distance_to_region_edges(const PolygonSet& region, Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    for (const Polygon& ring : region.polygons()) {
        best = std::fmin(best, distance_to_ring(ring, p));
    }
    return best;
}

// `before` must be the tool position ahead of `first_move`, since the first sampled path starts
// there. An early return leaves the intrusion run as it was.
void check_keep_out_intrusions(PlannerState& state, const CuttingGroup& group,
                               const std::optional<ToolEnvelope>& envelope, std::size_t first_move,
                               const Point3D& before) {
    if (!envelope || state.obstacles.empty() || first_move >= state.moves.size()) {
        return;
    }
    Point3D position = before;
    for (std::size_t m = first_move; m < state.moves.size(); ++m) {
        const ToolMove& move = state.moves[m];
        // Moves that do not travel change neither the position nor the run, so a dwell inside a
        // keep-out does not split one intrusion in two.
        if (!is_positional(move.type)) {
            continue;
        }
        const KeepOutObstacle* hit = nullptr;
        Point3D where;
        for_each_sample(move, position, [&](const Point3D& p) {
            const Vec2 xy{p.x, p.y};
            for (const KeepOutObstacle& obstacle : state.obstacles) {
                // An obstacle whose top is level with the sample or below it cannot be hit there.
                if (!(obstacle.z_top > p.z) || obstacle.region.empty()) {
                    continue;
                }
                // The radius depends on how far the obstacle reaches up beside the tool: a top at
                // 20 over a sample at 5 asks for the assembly radius at 15.
                const double clearance = tool_assembly_radius(*envelope, obstacle.z_top - p.z);
                // The tolerance lets a path that just grazes the required clearance pass.
                const double reach = clearance - kIntrusionTolerance;
                // The box is never farther than the region: a sample that
                // far from it is clear without measuring the edges.
                if (!(distance_to_box(obstacle.region.bounds(), xy) < reach)) {
                    continue;
                }
                if (distance_to_region(obstacle.region, xy) < reach) {
                    // Sampling stops at the first hit, so the record holds the earliest sampled
                    // point of the move and, at that point, the first matching obstacle in list
                    // order. The pointer stays valid because the obstacles are not changed here.
                    hit = &obstacle;
                    where = p;
                    return true;
                }
            }
            return false;
        });
        if (hit == nullptr) {
            state.intrusion_run.reset();
        } else {
            const IntrusionRun run{group.operation_id, hit->keep_out_id};
            // A record is added only when the operation or the keep-out differs from the running
            // one. Moves hitting A, A, B, nothing, B give three records: A, B and B again, because
            // the clear move ended the run.
            if (state.intrusion_run != run) {
                state.intrusions.push_back(
                    KeepOutIntrusion{hit->name, group.operation_name, hit->keep_out_id.bytes(),
                                     where, static_cast<uint8_t>(group.operation_id ? 1 : 0),
                                     id_bytes(group.operation_id)});
            }
            state.intrusion_run = run;
        }
        position = move.target;
    }
}

}  // namespace rid_uri::toolpath::plan
