#pragma once
// An imported 3-D model as a surface operation keeps it (the file's bytes,
// its format and the STEP chord), and the readers that turn it into
// triangles: binary and ASCII STL, and STEP solids with planar and B-spline
// faces.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib_mesh/bspline.hpp"
#include "lib_mesh/vec3.hpp"
#include "rid_uri/error.hpp"

namespace rid_uri::operation {

enum class SurfaceFormat : uint8_t { Step = 0, Stl = 1 };
// "step", "stl": the project file's texts.
std::string_view to_string(SurfaceFormat format);
std::optional<SurfaceFormat> parse_surface_format(std::string_view text);

struct SurfaceSource {
    SurfaceFormat format = SurfaceFormat::Stl;
    // The whole file; never empty.
    std::vector<uint8_t> data;
    // The longest chord (mm) the STEP tessellator puts in place of a curve,
    // and how far its triangles may stray from a B-spline face; kept but
    // unused for STL.
    double chord = 0.0;

    // "surface source data must not be empty"; "chord must be positive for
    // STEP, got …" for a STEP chord at or below 0 (NaN passes here).
    [[nodiscard]] static CamResult<SurfaceSource> create(SurfaceFormat format,
                                                         std::span<const uint8_t> data,
                                                         double chord);

    friend bool operator==(const SurfaceSource&, const SurfaceSource&) = default;
};

struct SurfaceMesh {
    std::string name;
    std::vector<lib_mesh::Triangle> triangles;
    // What was meshed otherwise than asked: "line 12: face #5 is meshed
    // within 0.8 mm instead of 0.05 mm: …".
    std::vector<std::string> warnings;
};

// The most grid entries (triangles times the cells each covers) the height
// field of one surface may index: about 1.3 GB with the triangles.
inline constexpr uint64_t kMaxHeightfieldEntries = uint64_t{1} << 28;
// The most bytes a surface's STEP or STL file may hold; the source keeps
// them whole (a project file stores them), and a binary STL of this size
// holds five million triangles, more than the project's mesh budget takes.
inline constexpr uint64_t kMaxSurfaceFileBytes = uint64_t{256} << 20;

// Binary when the size is exactly 84 + 50 × the count at byte 80, ASCII
// otherwise. Load errors begin "Failed to read STL data: ": an empty file or
// one without a triangle, a bad vertex line, a coordinate that is not
// finite, more than kMaxMeshTriangles.
[[nodiscard]] CamResult<SurfaceMesh> read_stl_surface(std::span<const uint8_t> data);

// Every solid (MANIFOLD_SOLID_BREP, and BREP_WITH_VOIDS by its outer shell)
// in entity order: as a prism between its best pair of opposite planar
// faces when every face is planar and a pair qualifies, else face by face,
// each face within the chord of its true surface and trimmed by its bounds
// (planes, cylinders, cones, spheres, tori, surfaces of revolution and of
// linear extrusion, B-spline surfaces rational or not); then the faces of
// every surface model's shells and of open shells no surface model holds.
// A face without area is skipped with a warning naming it.
// InvalidArgument for a chord not above 0; Load for the rest, behind
// "Failed to parse STEP file '<name>': " or "Failed to tessellate STEP file
// '<name>': ": a face on a surface or bounded by a curve the reader does
// not support (naming the entity, its kind and what is not supported), a
// solid that gives no triangles, a file with nothing to mesh, a mesh over
// the budget of triangles (refused before it is made, naming the face and
// the budget). A face that would need more triangles than the budget has
// left is meshed within a coarser chord, doubled until it fits, with a
// warning naming the face and the chord used. The budget is what
// kMaxMeshBytes holds for a project's surface; the fuzz harness, which must
// answer each file within seconds under the sanitizers, passes a smaller
// one. `name` is the file's name where the caller knows it. `room` is the
// most triangles the rest of the project's surface budget leaves: a face
// that does not fit in it is refused as InvalidState (naming the face and
// the triangles it needs at the chord) instead of meshed coarser, so that
// a mesh never depends on what else the project holds.
[[nodiscard]] CamResult<SurfaceMesh> tessellate_step(
    std::span<const uint8_t> data, double chord,
    uint64_t budget = lib_mesh::kMaxMeshTrianglesInMemory, std::string_view name = "STEP data",
    uint64_t room = UINT64_MAX);

}  // namespace rid_uri::operation
