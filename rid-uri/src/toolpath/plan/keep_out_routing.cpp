#include "rid_uri/toolpath/plan/keep_out_routing.hpp"

#include <cmath>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/toolpath/plan/keep_out_check.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_polygon::BoundingBox;
using lib_polygon::CircularArc;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

// A rapid whose ends differ less than this in Z is level.
constexpr double kLevel = 1e-6;
// Both ends of a straight edge (and of the travel) must lie on opposite sides
// by more than this product of cross products for a crossing.
constexpr double kCrossing = 1e-6;
// A line that reaches less deep than this into an arc's circle, or meets it
// this close to one of its own ends, touches it without crossing, mm.
constexpr double kArcTouch = 1e-9;
// Angular slack at an arc's ends, radians.
constexpr double kArcSpanSlack = 1e-12;
// The largest angle one circumscribed step of a convex route corner covers.
constexpr double kCornerStep = 3.141592653589793 / 4.0;

bool boxes_overlap(const BoundingBox& a, const BoundingBox& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

BoundingBox box_of(Vec2 a, Vec2 b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
}

bool crosses_line(Vec2 a, Vec2 b, Vec2 e0, Vec2 e1) {
    const Vec2 e = e1 - e0;
    const Vec2 s = b - a;
    return lib_polygon::cross(e, a - e0) * lib_polygon::cross(e, b - e0) < -kCrossing &&
           lib_polygon::cross(s, e1 - a) * lib_polygon::cross(s, e0 - a) < -kCrossing;
}

// Whether the segment passes through the arc from one side of its circle to
// the other at a point strictly between the segment's ends.
bool crosses_arc(Vec2 a, Vec2 b, const CircularArc& arc) {
    const Vec2 d = b - a;
    const double len = lib_polygon::length(d);
    if (!(len > 0.0)) {
        return false;
    }
    const Vec2 f = a - arc.center;
    const double depth = arc.radius - std::fabs(lib_polygon::cross(d, f) / len);
    if (!(depth > kArcTouch)) {
        return false;
    }
    const double foot = -lib_polygon::dot(f, d) / len;
    const double half_chord = std::sqrt(depth * (2.0 * arc.radius - depth));
    for (const double s : {foot - half_chord, foot + half_chord}) {
        if (!(s > kArcTouch && s < len - kArcTouch)) {
            continue;
        }
        const Vec2 p = a + d * (s / len);
        const double angle = std::atan2(p.y - arc.center.y, p.x - arc.center.x);
        if (lib_polygon::angular_distance(arc.start_angle, angle, arc.sweep) <=
            std::fabs(arc.sweep) + kArcSpanSlack) {
            return true;
        }
    }
    return false;
}

bool crosses_ring(const Polygon& ring, Vec2 a, Vec2 b) {
    const std::vector<Vec2>& v = ring.vertices();
    const std::size_t n = v.size();
    const bool arcs = ring.has_active_arcs();
    for (std::size_t i = 0; i < n; ++i) {
        if (arcs) {
            const lib_polygon::EdgeGeometry edge = ring.edge(i);
            if (edge.is_arc()) {
                if (crosses_arc(a, b, edge.arc)) {
                    return true;
                }
                continue;
            }
        }
        if (crosses_line(a, b, v[i], v[(i + 1) % n])) {
            return true;
        }
    }
    return false;
}

// One keep-out grown for one travel height: where the tool may not pass,
// and the corners a route may turn at.
struct Grown {
    double distance = 0.0;
    PolygonSet blocked;
    std::vector<Vec2> corners;
};

// The vertices of the mitred waypoint region, every corner outside the
// rounded blocked region. A convex arc edge (the region on its inner side)
// also gets the corners of a polygon circumscribed about it, so that the way
// along it never cuts its chord through the blocked region.
std::vector<Vec2> route_corners(const PolygonSet& waypoints) {
    std::vector<Vec2> out;
    for (const Polygon& ring : waypoints.polygons()) {
        const std::vector<Vec2>& v = ring.vertices();
        for (std::size_t i = 0; i < v.size(); ++i) {
            out.push_back(v[i]);
            if (!ring.has_active_arcs()) {
                continue;
            }
            const lib_polygon::EdgeGeometry edge = ring.edge(i);
            if (!edge.is_arc() || !(edge.arc.sweep > 0.0)) {
                continue;
            }
            const CircularArc& arc = edge.arc;
            const double steps = std::ceil(arc.sweep / kCornerStep);
            const double step = arc.sweep / steps;
            const double reach = arc.radius / std::cos(step / 2.0);
            for (double k = 0.0; k < steps; k += 1.0) {
                const double angle = arc.start_angle + (k + 0.5) * step;
                out.push_back({arc.center.x + reach * std::cos(angle),
                               arc.center.y + reach * std::sin(angle)});
            }
        }
    }
    return out;
}

CamResult<Grown> grow(const KeepOutObstacle& obstacle, double distance) {
    lib_polygon::OffsetOptions options;
    options.execution = lib_polygon::Execution::serial();
    options.miter_limit = 2.0;
    options.verify = false;
    options.join = lib_polygon::JoinStyle::Round;
    auto blocked = lib_polygon::polygon_offset(obstacle.region, distance, options);
    if (!blocked) {
        return std::unexpected(CamError::from_polygon_error(blocked.error()));
    }
    options.join = lib_polygon::JoinStyle::Miter;
    auto waypoints =
        lib_polygon::polygon_offset(obstacle.region, distance + kWaypointClearance, options);
    if (!waypoints) {
        return std::unexpected(CamError::from_polygon_error(waypoints.error()));
    }
    return Grown{distance, std::move(*blocked), route_corners(*waypoints)};
}

// Grown regions per obstacle, kept for every distance met in one call: the
// rapids of a group mostly travel at one height.
class GrownCache {
  public:
    explicit GrownCache(std::size_t obstacles) : grown_(obstacles) {}

    CamResult<const Grown*> get(const KeepOutObstacle& obstacle, std::size_t index,
                                double distance) {
        for (const Grown& g : grown_[index]) {
            if (g.distance == distance) {
                return &g;
            }
        }
        auto made = grow(obstacle, distance);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        grown_[index].push_back(std::move(*made));
        return &grown_[index].back();
    }

  private:
    // Deques, so that the regions handed out stay where they are.
    std::vector<std::deque<Grown>> grown_;
};

bool meets_any(const std::vector<const Grown*>& grown, Vec2 a, Vec2 b) {
    for (const Grown* g : grown) {
        if (segment_meets_region(g->blocked, a, b)) {
            return true;
        }
    }
    return false;
}

bool inside_any(const std::vector<const Grown*>& grown, Vec2 p) {
    for (const Grown* g : grown) {
        if (region_contains(g->blocked, p)) {
            return true;
        }
    }
    return false;
}

// The shortest way from node 0 to node 1 through the nodes, each step clear
// of every blocked region: the node indices after node 0, or none.
std::optional<std::vector<std::size_t>> shortest_route(const std::vector<Vec2>& nodes,
                                                       const std::vector<const Grown*>& grown) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::size_t n = nodes.size();
    std::vector<double> distance(n, inf);
    std::vector<std::size_t> previous(n, 0);
    std::vector<bool> visited(n, false);
    distance[0] = 0.0;
    for (;;) {
        std::size_t u = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (!visited[i] && distance[i] < inf && (u == n || distance[i] < distance[u])) {
                u = i;
            }
        }
        if (u == n) {
            return std::nullopt;
        }
        if (u == 1) {
            break;
        }
        visited[u] = true;
        for (std::size_t j = 0; j < n; ++j) {
            if (visited[j]) {
                continue;
            }
            const double through = distance[u] + lib_polygon::length(nodes[j] - nodes[u]);
            if (through < distance[j] && !meets_any(grown, nodes[u], nodes[j])) {
                distance[j] = through;
                previous[j] = u;
            }
        }
    }
    std::vector<std::size_t> route;
    for (std::size_t at = 1; at != 0; at = previous[at]) {
        route.push_back(at);
    }
    return std::vector<std::size_t>(route.rbegin(), route.rend());
}

}  // namespace

bool region_contains(const PolygonSet& region, Vec2 p) {
    return !region.empty() && region.bounds().contains(p.x, p.y) &&
           region.winding_number(p.x, p.y) != 0;
}

bool segment_meets_region(const PolygonSet& region, Vec2 a, Vec2 b) {
    if (region.empty()) {
        return false;
    }
    const BoundingBox travel = box_of(a, b);
    if (!boxes_overlap(region.bounds(), travel)) {
        return false;
    }
    if (region_contains(region, a) || region_contains(region, b) ||
        region_contains(region, (a + b) * 0.5)) {
        return true;
    }
    for (const Polygon& ring : region.polygons()) {
        if (boxes_overlap(ring.bounds(), travel) && crosses_ring(ring, a, b)) {
            return true;
        }
    }
    return false;
}

CamResult<void> route_rapids_around_keep_outs(PlannerState& state,
                                              const std::optional<ToolEnvelope>& envelope,
                                              std::size_t first_move, const Point3D& before) {
    if (!envelope || state.obstacles.empty() || first_move >= state.moves.size()) {
        return {};
    }
    std::vector<ToolMove> group(
        std::make_move_iterator(state.moves.begin() + static_cast<std::ptrdiff_t>(first_move)),
        std::make_move_iterator(state.moves.end()));
    state.moves.resize(first_move);
    GrownCache cache(state.obstacles.size());
    Point3D position = before;

    for (ToolMove& move : group) {
        const Point3D target = move.target;
        const bool positional = is_positional(move.type);
        const bool level =
            move.type == MoveType::Rapid && std::fabs(target.z - position.z) < kLevel;
        std::optional<std::vector<Vec2>> route;
        if (level) {
            const double z = target.z;
            std::vector<const Grown*> grown;
            for (std::size_t i = 0; i < state.obstacles.size(); ++i) {
                const KeepOutObstacle& obstacle = state.obstacles[i];
                if (!(obstacle.z_top > z)) {
                    continue;
                }
                auto g =
                    cache.get(obstacle, i, tool_assembly_radius(*envelope, obstacle.z_top - z));
                if (!g) {
                    return std::unexpected(std::move(g.error()));
                }
                grown.push_back(*g);
            }
            const Vec2 a{position.x, position.y};
            const Vec2 b{target.x, target.y};
            if (!grown.empty() && meets_any(grown, a, b) && !inside_any(grown, a) &&
                !inside_any(grown, b)) {
                std::vector<Vec2> nodes{a, b};
                for (const Grown* g : grown) {
                    for (const Vec2& corner : g->corners) {
                        if (!inside_any(grown, corner)) {
                            nodes.push_back(corner);
                        }
                    }
                }
                if (auto path = shortest_route(nodes, grown)) {
                    route.emplace();
                    for (const std::size_t node : *path) {
                        route->push_back(nodes[node]);
                    }
                }
            }
        }
        if (route) {
            if (state.moves.size() < state.group_start) {
                state.group_start += route->size() - 1;
            }
            for (const Vec2& p : *route) {
                ToolMove rapid;
                rapid.type = MoveType::Rapid;
                rapid.target = Point3D{p.x, p.y, target.z};
                state.moves.push_back(std::move(rapid));
            }
        } else {
            state.moves.push_back(std::move(move));
        }
        if (positional) {
            position = target;
        }
    }
    return {};
}

CamResult<void> plan_return_travel(PlannerState& state, const CuttingGroup& group,
                                   const std::optional<ToolEnvelope>& envelope, Vec2 home) {
    if (!envelope || state.obstacles.empty() || state.moves.empty()) {
        return {};
    }
    const Point3D from = state.position;
    const Point3D to{home.x, home.y, from.z};
    const auto rapid_to = [](const Point3D& target) {
        ToolMove rapid;
        rapid.type = MoveType::Rapid;
        rapid.target = target;
        return rapid;
    };
    const std::size_t first = state.moves.size();
    state.moves.push_back(rapid_to(to));
    if (auto routed = route_rapids_around_keep_outs(state, envelope, first, from); !routed) {
        return routed;
    }
    // Whether the travel as it stands enters a keep-out, asked of the
    // intrusion check with the job's own records set aside.
    std::vector<KeepOutIntrusion> records;
    std::swap(records, state.intrusions);
    const std::optional<IntrusionRun> run = state.intrusion_run;
    state.intrusion_run.reset();
    check_keep_out_intrusions(state, group, envelope, first, from);
    const bool enters = !state.intrusions.empty();
    std::swap(records, state.intrusions);
    state.intrusion_run = run;
    if (enters) {
        double over = from.z;
        for (const KeepOutObstacle& obstacle : state.obstacles) {
            if (obstacle.z_top > over) {
                over = obstacle.z_top;
            }
        }
        over += kWaypointClearance;
        state.moves.resize(first);
        state.moves.push_back(rapid_to({from.x, from.y, over}));
        state.moves.push_back(rapid_to({to.x, to.y, over}));
        state.moves.push_back(rapid_to(to));
    }
    check_keep_out_intrusions(state, group, envelope, first, from);
    state.moves.pop_back();
    state.position = state.moves.size() > first ? state.moves.back().target : from;
    return {};
}

}  // namespace rid_uri::toolpath::plan
