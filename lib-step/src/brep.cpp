/*
 * Reads boundary geometry out of resolved STEP entities: solids and shells lead to lists of faces,
 * and a planar face becomes 2D polygons with exact circular arcs. Control runs from the entity
 * lists down through shell and face lookups to planar_face, which sets up a plane frame, reads the
 * loops edge by edge and sorts them into an outer ring and holes. The anonymous helpers pass
 * failures up as StepError values. Coordinates stay in 3D until the plane frame maps them, and one
 * point budget is shared by the loops of a face. Spline grids, knots and placements are also read
 * here for other callers.
 */
#include "lib_step/brep.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "face/bounds.hpp"
#include "lib_base/numeric.hpp"
#include "lib_step/face_mesh.hpp"

namespace lib_step {
namespace {

using lib_polygon::CircularArc;
using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

using lib_base::kTwoPi;
// Caps the knot vector after multiplicities are expanded, not the number of distinct knots in the
// file.
constexpr uint64_t kMaxKnots = 16'777'216;

std::unexpected<StepError> parse_error(std::string message) {
    return std::unexpected(StepError::parse(std::move(message)));
}

// Accepts integers as well as reals, so a coordinate written as 5 reads the same as 5.0. Integers
// beyond 2^53 may lose their last digits in the conversion to double.
[[nodiscard]] StepResult<double> number(const StepValue& v) {
    if (const double* d = v.get<double>())
        return *d;
    if (const int64_t* i = v.get<int64_t>())
        return static_cast<double>(*i);
    return parse_error("expected a number");
}

// Anything that is not the enumeration T counts as false, including a value of another type, so a
// malformed flag raises no error here.
bool is_true(const StepValue& v) {
    const std::string* e = v.enumeration();
    return e && *e == "T";
}

[[nodiscard]] StepResult<Vec3> read_coordinates(const StepRecord& record) {
    // Argument indexes count from zero and index 0 holds the entity's name, so the data of a named
    // record starts at 1. The record's own name is not checked, which lets points and directions
    // share this reader.
    auto arg = record.argument(1);
    if (!arg)
        return std::unexpected(arg.error());
    auto list = (*arg)->as_list();
    if (!list)
        return std::unexpected(list.error());
    double c[3];
    for (size_t i = 0; i < 3; ++i) {
        // Checked before each access, so a two-value list fails at i = 2 instead of reading past
        // its end. Values after the third are ignored.
        if (i >= (*list)->size())
            return parse_error("a coordinate list needs three values");
        auto v = number((**list)[i]);
        if (!v)
            return std::unexpected(v.error());
        c[i] = *v;
    }
    return Vec3{c[0], c[1], c[2]};
}

[[nodiscard]] StepResult<Vec3> normalize(Vec3 v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Stops the division below from blowing up on a direction with no usable length. The limit is
    // absolute: (0, 0, 1e-13) is refused, while (0, 0, 0.001) becomes (0, 0, 1).
    if (length < 1e-12) {
        return std::unexpected(
            StepError::invalid_argument("cannot normalize a zero-length vector"));
    }
    return Vec3{v.x / length, v.y / length, v.z / length};
}

// The coordinates of the single-record entity that argument `index` refers to.
[[nodiscard]] StepResult<Vec3> referenced_coordinates(const StepModel& model,
                                                      const StepRecord& record, size_t index) {
    auto entity = model.resolve_argument(record, index);
    if (!entity)
        return std::unexpected(entity.error());
    auto single = (*entity)->single_record();
    if (!single)
        return std::unexpected(single.error());
    return read_coordinates(**single);
}

// Takes origin, axis and reference direction from arguments 1, 2 and 3. Both directions are scaled
// to unit length because PlaneFrame and CircleGeometry use them directly as axes; a longer vector
// would stretch the mapped coordinates.
[[nodiscard]] StepResult<Placement> read_placement(const StepModel& model,
                                                   const StepEntity& entity) {
    auto record = entity.record("AXIS2_PLACEMENT_3D");
    if (!record)
        return std::unexpected(record.error());
    auto origin = referenced_coordinates(model, **record, 1);
    if (!origin)
        return std::unexpected(origin.error());
    auto axis_raw = referenced_coordinates(model, **record, 2);
    if (!axis_raw)
        return std::unexpected(axis_raw.error());
    auto axis = normalize(*axis_raw);
    if (!axis)
        return std::unexpected(axis.error());
    auto ref_raw = referenced_coordinates(model, **record, 3);
    if (!ref_raw)
        return std::unexpected(ref_raw.error());
    auto ref = normalize(*ref_raw);
    if (!ref)
        return std::unexpected(ref.error());
    return Placement{*origin, *axis, *ref};
}

[[nodiscard]] StepResult<Vec3> read_vertex_point(const StepModel& model, const StepEntity& entity) {
    auto record = entity.record("VERTEX_POINT");
    if (!record)
        return std::unexpected(record.error());
    return referenced_coordinates(model, **record, 1);
}

[[nodiscard]] StepResult<CircleGeometry> read_circle(const StepModel& model,
                                                     const StepEntity& entity) {
    auto record = entity.record("CIRCLE");
    if (!record)
        return std::unexpected(record.error());
    auto placement_entity = model.resolve_argument(**record, 1);
    if (!placement_entity)
        return std::unexpected(placement_entity.error());
    auto placement = read_placement(model, **placement_entity);
    if (!placement)
        return std::unexpected(placement.error());
    auto radius_arg = (*record)->argument(2);
    if (!radius_arg)
        return std::unexpected(radius_arg.error());
    auto radius = number(**radius_arg);
    if (!radius)
        return std::unexpected(radius.error());
    // The second direction is axis cross reference, so angles grow counterclockwise when seen from
    // the tip of the axis. With axis (0, 0, 1) and reference (1, 0, 0) it is (0, 1, 0), and a
    // quarter turn leads from x to y.
    return CircleGeometry{placement->origin, placement->ref_direction,
                          placement->axis.cross(placement->ref_direction), *radius};
}

// A 2D coordinate system laid in a plane. The axes are expected to have unit length and be
// perpendicular; map relies on that and does not check it.
struct PlaneFrame {
    Vec3 origin;
    Vec3 x_axis;
    Vec3 y_axis;

    // Projects the point, so any offset along the plane's normal is dropped without an error. With
    // origin (10, 0, 0) and axes along x and y, (13, 4, 5) maps to (3, 4).
    Vec2 map(Vec3 p) const {
        const Vec3 d = p - origin;
        return {x_axis.dot(d), y_axis.dot(d)};
    }
};

// Gives the angle in radians from -pi to pi, measured from x_dir towards y_dir. The radius plays
// no part, so a vertex slightly off the circle still gets the angle of its direction from the
// centre. This is the inverse of CircleGeometry::point_at for points on the circle.
double angle_on(const CircleGeometry& c, Vec3 p) {
    const Vec3 d = p - c.centre;
    return std::atan2(c.y_dir.dot(d), c.x_dir.dot(d));
}

// The order a, m, b fixes the direction of travel, and the sign of the resulting sweep is stored
// with the centre. The centre comes from the three mapped points, so the arc agrees with the
// ring's 2D vertices. Points that define no circle come back as an error, which arc_edge may turn
// into a straight edge.
[[nodiscard]] StepResult<EdgeArc> arc_through(Vec2 a, Vec2 m, Vec2 b) {
    auto arc = CircularArc::through_points(a, m, b);
    if (!arc)
        return std::unexpected(polygon_error(arc.error()));
    return EdgeArc::active(arc->center, arc->sweep < 0);
}

// Finds the point halfway along the edge on the circle and fits an arc through the two ends and
// that point. start and end are in the edge curve's own order and settle which part of the circle
// is meant; first and second are the same points in the order the loop visits them and settle the
// direction of the 2D arc.
[[nodiscard]] StepResult<EdgeArc> arc_edge(const CircleGeometry& circle, Vec3 start, Vec3 end,
                                           bool same_sense, Vec3 first, Vec3 second,
                                           const PlaneFrame& frame) {
    const double a_start = angle_on(circle, start);
    const double a_end = angle_on(circle, end);
    auto modulo = [](double v) {
        // std::fmod keeps the sign of its input, so a negative difference needs one turn added.
        // For -pi/2 the result is 3pi/2.
        double r = std::fmod(v, kTwoPi);
        if (r < 0)
            r += kTwoPi;
        return r;
    };
    double sweep = 0.0;
    // same_sense picks between the two arcs that share the ends. From angle 0 to pi/2, true gives
    // a sweep of pi/2 with the middle at pi/4; false gives -3pi/2 with the middle at -3pi/4, the
    // long way round. Equal angles mean a whole turn, not an empty arc, and the comparison with
    // 0.0 also holds for the negated zero of the second branch.
    if (same_sense) {
        sweep = modulo(a_end - a_start);
        if (sweep == 0.0)
            sweep = kTwoPi;
    } else {
        sweep = -modulo(a_start - a_end);
        if (sweep == 0.0)
            sweep = -kTwoPi;
    }
    const Vec3 middle = circle.point_at(a_start + sweep / 2.0);
    auto arc = arc_through(frame.map(first), frame.map(middle), frame.map(second));
    // An arc too short to tell from its chord (a writer's sliver between
    // two half circles) is that chord.
    if (!arc && std::fabs(circle.radius) * (1.0 - std::cos(sweep / 2.0)) <= kPlanarEdgeTolerance)
        return EdgeArc::straight();
    return arc;
}

// Splits the circle into two half arcs, since three points whose first and last coincide cannot
// fix a circle. Starting at angle 0 and going forward, the ring gets vertices at 0 and pi, and the
// arcs pass through pi/2 and 3pi/2. Going backward negates the steps, which reverses the winding.
// Nothing is appended until both arcs have been built, so vertices and arcs stay the same length.
[[nodiscard]] StepResult<void> full_circle_edges(Vec3 p0, const CircleGeometry& circle,
                                                 bool forward, const PlaneFrame& frame,
                                                 std::vector<Vec2>& vertices,
                                                 std::vector<EdgeArc>& arcs) {
    const double a0 = angle_on(circle, p0);
    const double u = forward ? kTwoPi : -kTwoPi;
    const Vec2 q1 = frame.map(circle.point_at(a0 + u / 4.0));
    const Vec2 q2 = frame.map(circle.point_at(a0 + u / 2.0));
    const Vec2 q3 = frame.map(circle.point_at(a0 + 3.0 * u / 4.0));
    const Vec2 v0 = frame.map(p0);
    auto arc1 = arc_through(v0, q1, q2);
    if (!arc1)
        return std::unexpected(arc1.error());
    auto arc2 = arc_through(q2, q3, v0);
    if (!arc2)
        return std::unexpected(arc2.error());
    vertices.push_back(v0);
    arcs.push_back(*arc1);
    vertices.push_back(q2);
    arcs.push_back(*arc2);
    return {};
}

// An ORIENTED_EDGE as the loop reads it: its EDGE_CURVE, the curve's
// start and end vertex and entity, and the two flags.
struct OrientedEdge {
    const StepEntity* edge = nullptr;
    const StepEntity* curve = nullptr;
    Vec3 start;
    Vec3 end;
    bool orientation = true;  // the oriented edge's own flag
    bool same_sense = true;   // the edge curve's
};

[[nodiscard]] StepResult<OrientedEdge> read_oriented_edge(const StepModel& model,
                                                          const StepValue& element) {
    auto oriented_entity = model.resolve(element);
    if (!oriented_entity)
        return std::unexpected(oriented_entity.error());
    auto oriented = (*oriented_entity)->record("ORIENTED_EDGE");
    if (!oriented)
        return std::unexpected(oriented.error());
    auto orientation_arg = (*oriented)->argument(4);
    if (!orientation_arg)
        return std::unexpected(orientation_arg.error());
    OrientedEdge out;
    // The flag is kept, not applied to the vertices, because arc_edge needs the curve's own start
    // and end together with same_sense to choose the right part of a circle.
    out.orientation = is_true(**orientation_arg);
    auto edge_entity = model.resolve_argument(**oriented, 3);
    if (!edge_entity)
        return std::unexpected(edge_entity.error());
    out.edge = *edge_entity;
    auto edge = (*edge_entity)->record("EDGE_CURVE");
    if (!edge)
        return std::unexpected(edge.error());
    auto start_entity = model.resolve_argument(**edge, 1);
    if (!start_entity)
        return std::unexpected(start_entity.error());
    auto start = read_vertex_point(model, **start_entity);
    if (!start)
        return std::unexpected(start.error());
    out.start = *start;
    auto end_entity = model.resolve_argument(**edge, 2);
    if (!end_entity)
        return std::unexpected(end_entity.error());
    auto end = read_vertex_point(model, **end_entity);
    if (!end)
        return std::unexpected(end.error());
    out.end = *end;
    auto curve = model.resolve_argument(**edge, 3);
    if (!curve)
        return std::unexpected(curve.error());
    out.curve = *curve;
    auto same_sense_arg = (*edge)->argument(4);
    if (!same_sense_arg)
        return std::unexpected(same_sense_arg.error());
    out.same_sense = is_true(**same_sense_arg);
    return out;
}

// Appends an edge's vertices and arcs to a loop's ring, from the first
// vertex of its traversal up to (not including) the one the next edge
// starts at: a closed circle as two half arcs, a circle's arc exact, a line
// straight, any other curve as chords within kPlanarEdgeTolerance.
[[nodiscard]] StepResult<void> append_edge(const StepModel& model, const OrientedEdge& e,
                                           const PlaneFrame& frame, uint64_t& budget,
                                           std::vector<Vec2>& vertices,
                                           std::vector<EdgeArc>& arcs) {
    const bool circle = e.curve->has_record("CIRCLE");
    // A circle whose ends coincide must be caught before arc_edge, which needs two distinct ends.
    // The limit matches the one edge_points uses to call an edge closed.
    if (circle && (e.end - e.start).length() < 1e-9) {
        auto geometry = read_circle(model, *e.curve);
        if (!geometry)
            return std::unexpected(geometry.error());
        // Two reversals cancel: the circle is walked in the direction of growing angle when both
        // flags are true or both are false, and backward when only one of them is false.
        return full_circle_edges(e.start, *geometry, e.same_sense == e.orientation, frame, vertices,
                                 arcs);
    }
    const Vec3 first = e.orientation ? e.start : e.end;
    const Vec3 second = e.orientation ? e.end : e.start;
    vertices.push_back(frame.map(first));
    if (circle) {
        auto geometry = read_circle(model, *e.curve);
        if (!geometry)
            return std::unexpected(geometry.error());
        auto arc = arc_edge(*geometry, e.start, e.end, e.same_sense, first, second, frame);
        if (!arc)
            return std::unexpected(arc.error());
        arcs.push_back(*arc);
        return {};
    }
    // The points run from the edge's start vertex to its end vertex with same_sense already
    // applied, so only orientation is left to handle. Curves that need intermediate points draw on
    // the budget; a straight curve returns its two ends without using any.
    auto points = face::edge_points(model, *e.edge, kPlanarEdgeTolerance, budget);
    if (!points)
        return std::unexpected(points.error());
    if (!e.orientation)
        std::reverse(points->begin(), points->end());
    // The edge's last point is where the next edge starts.
    arcs.push_back(EdgeArc::straight());
    // The first point went in above as the traversal's first vertex, so the loop adds just the
    // interior ones. Five points P0 to P4 give vertices P0 to P3 and four straight edges, with P4
    // left to the next edge. Writing k + 1 < size avoids the unsigned wraparound that size - 1
    // would have on an empty list.
    for (size_t k = 1; k + 1 < points->size(); ++k) {
        vertices.push_back(frame.map((*points)[k]));
        arcs.push_back(EdgeArc::straight());
    }
    return {};
}

// A loop's ring: circles as exact arcs, lines as straight edges, every
// other curve as chords within kPlanarEdgeTolerance of it. `budget` is the
// most chord points the face may still take.
[[nodiscard]] StepResult<Polygon> read_edge_loop(const StepModel& model, const StepEntity& loop,
                                                 const PlaneFrame& frame, uint64_t& budget) {
    auto record = loop.record("EDGE_LOOP");
    if (!record)
        return std::unexpected(record.error());
    auto edges_arg = (*record)->argument(1);
    if (!edges_arg)
        return std::unexpected(edges_arg.error());
    auto edges = (*edges_arg)->as_list();
    if (!edges)
        return std::unexpected(edges.error());
    std::vector<Vec2> vertices;
    std::vector<EdgeArc> arcs;
    // Each edge appends as many arcs as vertices, so arcs[i] leaves vertices[i] and the last arc
    // leads back to vertices[0]. Keep that pairing when adding a new kind of edge, or the arcs
    // after it will belong to the wrong vertices.
    for (const StepValue& element : **edges) {
        auto edge = read_oriented_edge(model, element);
        if (!edge)
            return std::unexpected(edge.error());
        if (auto added = append_edge(model, *edge, frame, budget, vertices, arcs); !added)
            return std::unexpected(added.error());
    }
    auto polygon = Polygon::with_arcs(std::move(vertices), std::move(arcs));
    if (!polygon)
        return std::unexpected(polygon_error(polygon.error()));
    return std::move(*polygon);
}

}  // namespace

// Angle 0 lies along x_dir and pi/2 along y_dir. The result lies on the circle only if these two
// are perpendicular and of unit length. Angles outside one turn are fine, so callers can add a
// sweep without wrapping it.
Vec3 CircleGeometry::point_at(double angle) const {
    return centre + radius * std::cos(angle) * x_dir + radius * std::sin(angle) * y_dir;
}

namespace {

// Entities with any of the records, by ascending number.
std::vector<const StepEntity*> entities_with(const StepModel& model,
                                             std::initializer_list<std::string_view> names) {
    // The pointers refer to entities held by the model, so they must not be used after it is gone.
    // An entity that has several of the names is listed once.
    std::vector<const StepEntity*> out;
    for (const auto& [id, entity] : model.entities()) {
        if (std::any_of(names.begin(), names.end(),
                        [&](std::string_view name) { return entity.has_record(name); }))
            out.push_back(&entity);
    }
    // Sorting by number makes the result independent of the order in which the model's container
    // is walked.
    std::sort(out.begin(), out.end(),
              [](const StepEntity* a, const StepEntity* b) { return a->id < b->id; });
    return out;
}

// The first of the records the entity has, or the error of the first name.
StepResult<const StepRecord*> one_of(const StepEntity& entity,
                                     std::initializer_list<std::string_view> names) {
    // The order of names is their priority. The list must not be empty, since the fallback reads
    // its first name to produce the error.
    for (std::string_view name : names) {
        if (entity.has_record(name))
            return entity.record(name);
    }
    return entity.record(*names.begin());
}

// The entities of a list argument, resolved in order.
StepResult<std::vector<const StepEntity*>> resolved_list(const StepModel& model,
                                                         const StepRecord& record, size_t index) {
    auto arg = record.argument(index);
    if (!arg)
        return std::unexpected(arg.error());
    auto list = (*arg)->as_list();
    if (!list)
        return std::unexpected(list.error());
    std::vector<const StepEntity*> out;
    out.reserve((*list)->size());
    // Order and duplicates are kept as the file gives them, and one reference that does not
    // resolve fails the whole list. The kinds of the entities are not checked; that is left to
    // whoever reads them.
    for (const StepValue& v : **list) {
        auto entity = model.resolve(v);
        if (!entity)
            return std::unexpected(entity.error());
        out.push_back(*entity);
    }
    return out;
}

}  // namespace

std::vector<const StepEntity*> solids(const StepModel& model) {
    return entities_with(model, {"MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS"});
}

// Returns the faces of the outer shell only, for solids with voids as well; the inner shells come
// from solid_void_faces. The shell must be a CLOSED_SHELL, which is stricter than shell_faces.
StepResult<std::vector<const StepEntity*>> solid_faces(const StepModel& model,
                                                       const StepEntity& solid) {
    auto brep = one_of(solid, {"MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS"});
    if (!brep)
        return std::unexpected(brep.error());
    auto shell_entity = model.resolve_argument(**brep, 1);
    if (!shell_entity)
        return std::unexpected(shell_entity.error());
    auto shell = (*shell_entity)->record("CLOSED_SHELL");
    if (!shell)
        return std::unexpected(shell.error());
    return resolved_list(model, **shell, 1);
}

StepResult<std::vector<const StepEntity*>> solid_void_faces(const StepModel& model,
                                                            const StepEntity& solid) {
    std::vector<const StepEntity*> out;
    // A solid without voids gives an empty list and no error, so callers need not tell the two
    // kinds apart. The test also guarantees that the unchecked record lookup below succeeds.
    if (!solid.has_record("BREP_WITH_VOIDS"))
        return out;
    auto voids = resolved_list(model, **solid.record("BREP_WITH_VOIDS"), 2);
    if (!voids)
        return std::unexpected(voids.error());
    for (const StepEntity* v : *voids) {
        // ORIENTED_CLOSED_SHELL(name, *, shell, orientation), or the
        // closed shell itself.
        const StepEntity* shell = v;
        // Unwraps one level to reach the shell that holds the faces. The wrapper's orientation
        // argument is not read, so the faces are returned as the inner shell lists them.
        if (v->has_record("ORIENTED_CLOSED_SHELL")) {
            auto inner = model.resolve_argument(**v->record("ORIENTED_CLOSED_SHELL"), 2);
            if (!inner)
                return std::unexpected(inner.error());
            shell = *inner;
        }
        auto faces = shell_faces(model, *shell);
        if (!faces)
            return std::unexpected(faces.error());
        out.insert(out.end(), faces->begin(), faces->end());
    }
    return out;
}

std::vector<const StepEntity*> surface_models(const StepModel& model) {
    return entities_with(model, {"SHELL_BASED_SURFACE_MODEL"});
}

StepResult<std::vector<const StepEntity*>> surface_model_shells(const StepModel& model,
                                                                const StepEntity& surface_model) {
    auto record = surface_model.record("SHELL_BASED_SURFACE_MODEL");
    if (!record)
        return std::unexpected(record.error());
    return resolved_list(model, **record, 1);
}

// Lists open shells whether or not a surface model refers to them, so walking both this list and
// surface_model_shells can meet the same shell twice.
std::vector<const StepEntity*> open_shells(const StepModel& model) {
    return entities_with(model, {"OPEN_SHELL"});
}

// Takes either kind of shell, because a void or a surface model may refer to its shell directly
// and the caller need not know which kind it is.
StepResult<std::vector<const StepEntity*>> shell_faces(const StepModel& model,
                                                       const StepEntity& shell) {
    auto record = one_of(shell, {"CLOSED_SHELL", "OPEN_SHELL"});
    if (!record)
        return std::unexpected(record.error());
    return resolved_list(model, **record, 1);
}

StepResult<const StepEntity*> face_surface(const StepModel& model, const StepEntity& face) {
    auto record = face.record("ADVANCED_FACE");
    if (!record)
        return std::unexpected(record.error());
    auto arg = (*record)->argument(2);
    if (!arg)
        return std::unexpected(arg.error());
    // The argument is tested first so that a surface given as something other than a reference
    // gets a message naming the face's surface. The entity is returned whatever kind of surface it
    // is.
    const auto* ref = (*arg)->get<StepValue::Reference>();
    if (!ref)
        return parse_error("ADVANCED_FACE surface is not a reference");
    return model.entity(ref->id);
}

// Three outcomes must be kept apart: an error when the face cannot be read, an empty optional when
// its surface is not a plane, and a PlanarFace otherwise. An empty optional is therefore a normal
// answer for a curved face.
StepResult<std::optional<PlanarFace>> planar_face(const StepModel& model, const StepEntity& face) {
    auto record = face.record("ADVANCED_FACE");
    if (!record)
        return std::unexpected(record.error());
    if (auto a = (*record)->argument(2); !a)
        return std::unexpected(a.error());
    auto surface = model.resolve_argument(**record, 2);
    if (!surface)
        return std::unexpected(surface.error());
    auto plane = (*surface)->record("PLANE");
    if (!plane)
        return std::optional<PlanarFace>();
    auto placement_entity = model.resolve_argument(**plane, 1);
    if (!placement_entity)
        return std::unexpected(placement_entity.error());
    auto placement = read_placement(model, **placement_entity);
    if (!placement)
        return std::unexpected(placement.error());
    auto same_sense = (*record)->argument(3);
    if (!same_sense)
        return std::unexpected(same_sense.error());
    // The normal is flipped before the frame is built, so positive area means counterclockwise as
    // seen from the side the face's normal points to. With axis z, reference x and same_sense
    // false, the normal is -z and the y axis becomes -y.
    const Vec3 normal = is_true(**same_sense) ? placement->axis : -1.0 * placement->axis;
    const PlaneFrame frame{placement->origin, placement->ref_direction,
                           normal.cross(placement->ref_direction)};

    auto bounds_arg = (*record)->argument(1);
    if (!bounds_arg)
        return std::unexpected(bounds_arg.error());
    auto bounds = (*bounds_arg)->as_list();
    if (!bounds)
        return std::unexpected(bounds.error());
    std::vector<Polygon> rings;
    // Declared outside the loop so that the bounds of the face draw on one allowance; resetting it
    // per bound would let a face with many loops exceed the limit.
    uint64_t budget = kMaxFaceBoundaryPoints;
    for (const StepValue& b : **bounds) {
        auto bound = model.resolve(b);
        if (!bound)
            return std::unexpected(bound.error());
        auto loop = model.resolve_argument((*bound)->records.front(), 1);
        if (!loop)
            return std::unexpected(loop.error());
        auto ring = read_edge_loop(model, **loop, frame, budget);
        if (!ring)
            return std::unexpected(ring.error());
        rings.push_back(std::move(*ring));
    }
    if (rings.empty())
        return parse_error("a planar face has no bounds");
    // The ring with the largest absolute area is taken as the outer one, whatever its position in
    // the list or the type of its bound. On a tie the earlier ring stays.
    size_t outer = 0;
    for (size_t i = 1; i < rings.size(); ++i) {
        if (std::fabs(rings[i].signed_area()) > std::fabs(rings[outer].signed_area()))
            outer = i;
    }
    // Winding is made uniform: the outer ring gets positive area and holes negative. Rings with
    // areas -100 and 4 give an outer ring reversed to 100 and a hole reversed to -4. The bound's
    // own orientation flag is not needed for this.
    PlanarFace result{rings[outer].signed_area() < 0 ? rings[outer].reversed() : rings[outer],
                      {},
                      placement->origin,
                      normal,
                      placement->ref_direction};
    for (size_t i = 0; i < rings.size(); ++i) {
        if (i == outer)
            continue;
        result.holes.push_back(rings[i].signed_area() > 0 ? rings[i].reversed() : rings[i]);
    }
    return std::optional<PlanarFace>(std::move(result));
}

// The outer list becomes the rows and each inner list the points of one row, in file order, so
// grid[i][j] is point j of row i. Rows keep their own lengths; they are not compared with each
// other here.
StepResult<std::vector<std::vector<Vec3>>> bspline_control_grid(const StepModel& model,
                                                                const StepValue& points) {
    auto rows = points.as_list();
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<std::vector<Vec3>> grid;
    grid.reserve((*rows)->size());
    for (const StepValue& row_value : **rows) {
        auto row = row_value.as_list();
        if (!row)
            return std::unexpected(row.error());
        std::vector<Vec3> out;
        out.reserve((*row)->size());
        for (const StepValue& p : **row) {
            auto entity = model.resolve(p);
            if (!entity)
                return std::unexpected(entity.error());
            auto record = (*entity)->record("CARTESIAN_POINT");
            if (!record)
                return std::unexpected(record.error());
            auto c = read_coordinates(**record);
            if (!c)
                return std::unexpected(c.error());
            out.push_back(*c);
        }
        grid.push_back(std::move(out));
    }
    return grid;
}

// Expands the compact form into a full knot vector by repeating each knot: knots (0, 1) with
// multiplicities (4, 4) give 0, 0, 0, 0, 1, 1, 1, 1. Too few multiplicities is an error, while
// surplus ones are ignored.
StepResult<std::vector<double>> bspline_knots(const StepValue& knots,
                                              const StepValue& multiplicities) {
    auto mults = multiplicities.as_list();
    if (!mults)
        return std::unexpected(mults.error());
    auto values = knots.as_list();
    if (!values)
        return std::unexpected(values.error());
    std::vector<double> out;
    for (size_t i = 0; i < (*values)->size(); ++i) {
        auto k = number((**values)[i]);
        if (!k)
            return std::unexpected(k.error());
        if (i >= (*mults)->size())
            return parse_error("fewer multiplicities than knots");
        const int64_t* m = (**mults)[i].get<int64_t>();
        if (!m)
            return parse_error("expected an integer");
        // Meaningful multiplicities never exceed degree + 1; a crafted file
        // must not make the reader allocate without bound.
        if (*m > 0 && out.size() + static_cast<uint64_t>(*m) > kMaxKnots) {
            return parse_error("a knot vector longer than " + std::to_string(kMaxKnots) + " knots");
        }
        for (int64_t j = 0; j < *m; ++j)
            out.push_back(*k);
    }
    return out;
}

// Makes the file-local reader available to other source files; coordinates_of and placement_of do
// the same for their helpers.
StepResult<double> number_value(const StepValue& value) {
    return number(value);
}

StepResult<Vec3> coordinates_of(const StepEntity& entity) {
    auto single = entity.single_record();
    if (!single)
        return std::unexpected(single.error());
    return read_coordinates(**single);
}

StepResult<Placement> placement_of(const StepModel& model, const StepEntity& entity) {
    return read_placement(model, entity);
}

StepError invalid_argument_error(const std::string& message) {
    return StepError::invalid_argument(message);
}

// Turns a polygon failure into the error type used here, so read_edge_loop and arc_through can
// pass it up like any other.
StepError polygon_error(const lib_polygon::PolygonError& error) {
    // The kind's own prefix once: "invalid argument: " is the StepError's.
    if (error.kind == lib_polygon::PolygonError::Kind::InvalidArgument) {
        return StepError::invalid_argument(error.message);
    }
    // Other kinds keep their own prefix in the text, since the resulting error is always an
    // invalid argument and would otherwise lose the original kind.
    return StepError::invalid_argument(error.to_string());
}

}  // namespace lib_step
