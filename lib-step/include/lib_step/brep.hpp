#pragma once
// Boundary-representation solids of a parsed exchange file: solids, their
// faces, planar faces as polygons with exact arcs in plane coordinates, and
// the data of B-spline surfaces.

#include <optional>
#include <vector>

#include "lib_mesh/vec3.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_step/step_model.hpp"

namespace lib_step {

using lib_mesh::Vec3;

// From an AXIS2_PLACEMENT_3D; the reference direction is only normalised,
// never made perpendicular to the axis.
struct Placement {
    Vec3 origin;
    Vec3 axis;
    Vec3 ref_direction;
};

// From a CIRCLE: the point at angle t is centre + r·cos t·x_dir + r·sin t·y_dir.
struct CircleGeometry {
    Vec3 centre;
    Vec3 x_dir;
    Vec3 y_dir;
    double radius = 0.0;

    Vec3 point_at(double angle) const;
};

// One face on a plane, its rings in the plane's own coordinates. The y axis
// is normal × x_axis.
struct FlatFace;

struct PlanarFace {
    lib_polygon::Polygon outer;               // counter-clockwise
    std::vector<lib_polygon::Polygon> holes;  // clockwise, in bound order
    Vec3 origin;
    Vec3 normal;
    Vec3 x_axis;

    // The rings with every arc cut into chords of at most `max_chord_length`,
    // the outer ring counter-clockwise and the holes clockwise.
    [[nodiscard]] StepResult<FlatFace> flatten(double max_chord_length) const;
};

// A planar face's rings without arcs.
struct FlatFace {
    lib_polygon::Polygon outer;
    std::vector<lib_polygon::Polygon> holes;
};

// Every entity with a MANIFOLD_SOLID_BREP or BREP_WITH_VOIDS record, by
// ascending number.
std::vector<const StepEntity*> solids(const StepModel& model);
// The faces of a solid's outer shell, in shell order (the voids of a
// BREP_WITH_VOIDS are left out).
[[nodiscard]] StepResult<std::vector<const StepEntity*>> solid_faces(const StepModel& model,
                                                                     const StepEntity& solid);
// The faces of the voids of a BREP_WITH_VOIDS (its inner shells), shell
// after shell; none for any other solid.
[[nodiscard]] StepResult<std::vector<const StepEntity*>> solid_void_faces(const StepModel& model,
                                                                          const StepEntity& solid);
// Every entity with a SHELL_BASED_SURFACE_MODEL record, by ascending number.
std::vector<const StepEntity*> surface_models(const StepModel& model);
// The shells of a SHELL_BASED_SURFACE_MODEL, in order.
[[nodiscard]] StepResult<std::vector<const StepEntity*>> surface_model_shells(
    const StepModel& model, const StepEntity& surface_model);
// Every entity with an OPEN_SHELL record, by ascending number.
std::vector<const StepEntity*> open_shells(const StepModel& model);
// The faces of a CLOSED_SHELL or OPEN_SHELL, in shell order.
[[nodiscard]] StepResult<std::vector<const StepEntity*>> shell_faces(const StepModel& model,
                                                                     const StepEntity& shell);
// The surface entity of an ADVANCED_FACE.
[[nodiscard]] StepResult<const StepEntity*> face_surface(const StepModel& model,
                                                         const StepEntity& face);
// How far (mm) the chords of a planar face's edge that is neither a line
// nor a circle (an ellipse, a B-spline curve) may stray from the curve; an
// arc no further than this from its chord may be that chord.
inline constexpr double kPlanarEdgeTolerance = 0.001;

// Nothing when the face's surface is not a PLANE. Circles are exact arcs,
// lines straight edges, other curves chords within kPlanarEdgeTolerance.
[[nodiscard]] StepResult<std::optional<PlanarFace>> planar_face(const StepModel& model,
                                                                const StepEntity& face);
// The control points of a B-spline surface, row by row.
[[nodiscard]] StepResult<std::vector<std::vector<Vec3>>> bspline_control_grid(
    const StepModel& model, const StepValue& points);
// The knot vector with every knot repeated by its multiplicity.
[[nodiscard]] StepResult<std::vector<double>> bspline_knots(const StepValue& knots,
                                                            const StepValue& multiplicities);
// A Real, or an Integer as a float; else "expected a number".
[[nodiscard]] StepResult<double> number_value(const StepValue& value);
// The coordinates of a single-record point or direction entity (its first
// three numbers).
[[nodiscard]] StepResult<Vec3> coordinates_of(const StepEntity& entity);
// The placement of an AXIS2_PLACEMENT_3D entity.
[[nodiscard]] StepResult<Placement> placement_of(const StepModel& model, const StepEntity& entity);
// A surface construction message as the reader's error.
StepError invalid_argument_error(const std::string& message);
// A polygon error as the reader's InvalidArgument, whose display text gives
// "invalid argument: " once.
StepError polygon_error(const lib_polygon::PolygonError& error);

}  // namespace lib_step
