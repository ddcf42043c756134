#pragma once
// Triangles of one B-rep face within a chordal tolerance of its true
// surface, trimmed by the face's bounds. The surfaces read are planes,
// cylinders, cones, spheres, tori, surfaces of revolution and of linear
// extrusion, and B-spline surfaces (rational too); the edge curves lines,
// circles, ellipses, B-spline curves (rational too) and polylines, also
// behind surface, seam and trimmed curves; also hyperbolas and parabolas.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lib_mesh/vec3.hpp"
#include "lib_step/step_model.hpp"

namespace lib_step {

// The surface records a face may lie on.
inline constexpr std::array<std::string_view, 9> kMeshedSurfaceKinds{
    "PLANE",
    "CYLINDRICAL_SURFACE",
    "CONICAL_SURFACE",
    "SPHERICAL_SURFACE",
    "TOROIDAL_SURFACE",
    "DEGENERATE_TOROIDAL_SURFACE",
    "SURFACE_OF_REVOLUTION",
    "SURFACE_OF_LINEAR_EXTRUSION",
    "B_SPLINE_SURFACE_WITH_KNOTS",
};

// Edge curves of more points than this on one face are refused.
inline constexpr uint64_t kMaxFaceBoundaryPoints = uint64_t{1} << 16;

struct FaceMeshOptions {
    // How far (mm) a triangle may stray from the face's surface.
    double tolerance = 0.0;
    // The most triangles the face may add; a face that would need more is
    // meshed within a coarser tolerance, doubled until it fits.
    uint64_t max_triangles = 0;
    // Radians per plane angle unit of the file (plane_angle_unit).
    double angle_unit = 1.0;
};

struct FaceMeshResult {
    uint64_t triangles = 0;         // appended
    double tolerance = 0.0;         // kept: the asked one unless the budget forced a coarser one
    uint64_t wanted_triangles = 0;  // about what the asked tolerance would have made
    bool degenerate = false;        // the face has no area; nothing appended
};

// Radians per plane angle unit: π/180 when the file's plane angle unit is a
// degree, else 1.
double plane_angle_unit(const StepModel& model);

// Appends the triangles of an ADVANCED_FACE (oriented by its same-sense
// flag) to `out`. A refusal names the entity at fault, its kind and what is
// not supported ("surface #15 (OFFSET_SURFACE) is not supported; …"); the
// caller places it at the face. `out` is unchanged on failure.
[[nodiscard]] StepResult<FaceMeshResult> mesh_face(const StepModel& model, const StepEntity& face,
                                                   const FaceMeshOptions& options,
                                                   std::vector<lib_mesh::Triangle>& out);

}  // namespace lib_step
