#pragma once
// What the two surface kinds share about their imported surface: the
// interface through which a source and its height field are set, attaching
// a source, the check that the model sits inside the stock, and the
// footprint and stock volume of the surface.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/surface/mesh_budget.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"
#include "rid_uri/operation/surface/surface_source.hpp"
#include "rid_uri/operation/surface_slice.hpp"

namespace rid_uri::operation {

class OperationNode;

// How far a surface finish may cut into the true surface of a model it was
// given as a STEP file (mm): what the planner's arc fitting may move a cut
// by default.
inline constexpr double kFinishSurfaceTolerance = 0.01;
// The chord a finish's STEP mesh is made within (mm): half its tolerance,
// the other half left to the cutter's following of the mesh.
inline constexpr double kFinishMeshChord = kFinishSurfaceTolerance / 2.0;
// How much of its allowance a surface roughing may lose to its STEP mesh
// (mm), the chord the mesh is made within: its allowance is kept from the
// true surface less this.
inline constexpr double kRoughingMeshChord = 0.02;

// The surface kinds' view of their surface; each call takes the surface lock
// only for the swap or the copy.
class SurfaceOperation {
  public:
    virtual ~SurfaceOperation() = default;

    virtual SurfaceRecord& surface_record() const = 0;

    void set_surface(std::shared_ptr<const lib_mesh::Heightfield> surface,
                     const SurfaceBounds& bounds,
                     std::shared_ptr<const std::vector<std::string>> warnings = nullptr) {
        surface_record().set_surface(std::move(surface), bounds, std::move(warnings));
    }
    void clear_surface() { surface_record().clear_surface(); }
    // Replaces the placement Z of the surface; no event (loading).
    void set_translate_z(double z) { surface_record().set_translate_z(z); }
    std::shared_ptr<const SurfaceSource> source() const {
        return surface_record().snapshot().source;
    }
    void set_source(SurfaceSource source) {
        surface_record().set_source(std::make_shared<const SurfaceSource>(std::move(source)));
    }
    void set_source(std::shared_ptr<const SurfaceSource> source) {
        surface_record().set_source(std::move(source));
    }
    // The lowest Z the operation's cuts reach over the state's model (its
    // Z shift applied): the end depth, or the model's lowest point where it
    // stops there first.
    virtual double deepest_cut(const SurfaceState& state) const = 0;
    // The chord a STEP model's mesh must be made within for the job to
    // keep its own tolerance of the true surface.
    virtual double mesh_chord() const = 0;
    // What a mesh `chord` mm off the model lets the job do to the model:
    // "the finish may cut up to 0.505 mm into the model".
    virtual std::string coarse_mesh_effect(double chord) const = 0;
};

// Millimetres as the surface warnings write them: to a tenth of a
// micrometre, without trailing zeros ("0.5", "0.505", "0.1").
std::string surface_millimetres(double value);

// The warning for a STEP source meshed coarser than the operation's
// mesh_chord, naming the chord and what it lets the job do; none for an
// STL source (its triangles are the model) or a chord fine enough.
std::optional<std::string> coarse_mesh_warning(const SurfaceOperation& operation,
                                               const SurfaceSource& source);

// The debug form of a surface state, as both surface kinds print it:
// "SurfaceState { surface: Some(Heightfield { triangles: 2 }), source: None, … }".
std::string surface_state_debug(const SurfaceState& state);

// The node's surface view when it is a surface kind.
SurfaceOperation* as_surface_operation(OperationNode& node);
const SurfaceOperation* as_surface_operation(const OperationNode& node);

// A source's triangles as a height field, with the box of every corner.
struct SurfaceMeshed {
    std::shared_ptr<const lib_mesh::Heightfield> surface;
    SurfaceBounds bounds;
    // The reader's warnings (SurfaceMesh::warnings), also logged.
    std::vector<std::string> warnings;

    // The warnings as a surface state keeps them: null when there are none.
    std::shared_ptr<const std::vector<std::string>> shared_warnings() const;
};

// Reads the source (STL, or STEP at its chord) and indexes its triangles;
// none when the reader gave no triangle. A reader error, or a mesh whose
// height field would index more than kMaxHeightfieldEntries, fails; a STEP
// error names the file as `name` where the caller knows it. The mesh must
// fit, at the most it takes while it is built, beside the `held` bytes
// within `limit` (a project's surface budget): a STEP face that does not
// is refused before its triangles are made, any other mesh before its
// index is built; both as InvalidState with surface_budget_refusal's text.
[[nodiscard]] CamResult<std::optional<SurfaceMeshed>> mesh_surface_source(
    const SurfaceSource& source, std::string_view name = "STEP data", uint64_t held = 0,
    uint64_t limit = kMaxProjectMeshBytes);

// The same within the project's budget, or the mesh already made for an
// equal source (format, chord and bytes) that something still holds: one
// mesh per distinct source, shared by the operations and undo steps that
// hold it. The budget counts the mesh from then on (another project's mesh
// too, refused when it does not fit). Warnings are logged once, when the
// mesh is made. One mesh of a project is made at a time.
[[nodiscard]] CamResult<std::optional<SurfaceMeshed>> shared_surface_mesh(
    const std::shared_ptr<const SurfaceSource>& source, std::string_view name,
    SurfaceMeshBudget& budget);
// Within a budget of its own (the mesh alone within kMaxProjectMeshBytes),
// for a caller without a project.
[[nodiscard]] CamResult<std::optional<SurfaceMeshed>> shared_surface_mesh(
    const std::shared_ptr<const SurfaceSource>& source, std::string_view name = "STEP data");

// Keeps the source on the operation first, then reads it (sharing the mesh
// of an equal source) within the project's budget: true when its
// triangles became the operation's surface, false when the file held none
// (the surface then stays as it was). A reader error, a mesh whose height
// field would index more than kMaxHeightfieldEntries or one past the budget
// leaves the surface as it was.
[[nodiscard]] CamResult<bool> attach_surface_source(SurfaceOperation& operation,
                                                    SurfaceSource source,
                                                    SurfaceMeshBudget& budget);
// Within a budget of its own, for an operation without a project.
[[nodiscard]] CamResult<bool> attach_surface_source(SurfaceOperation& operation,
                                                    SurfaceSource source);

// Issues, sourced by `display_name`: a warning for each of the mesh's own
// warnings (a face skipped, a face meshed coarser than asked), one for a
// source meshed coarser than the job needs (coarse_mesh_warning), then a
// warning when the shifted model rises above the stock top, a critical one
// when it sinks below its floor (by more than 1e-6 mm), the peak first; a
// warning when no surface is loaded; none without a project.
std::vector<check::ValidationIssue> check_surface_in_stock(const OperationNode& node,
                                                           const SurfaceRecord& surface,
                                                           std::string_view display_name);

// The refusal of a surface job that would cut below the stock floor: its
// shifted model sinks below the floor (by more than 1e-6 mm) and so does
// its deepest cut (InvalidState, worded as the critical issue); none
// without a project, a surface or bounds, and none for a model that only
// the end depth keeps the job above.
[[nodiscard]] std::optional<CamError> surface_below_stock_floor(const OperationNode& node,
                                                                const SurfaceState& state);

}  // namespace rid_uri::operation
