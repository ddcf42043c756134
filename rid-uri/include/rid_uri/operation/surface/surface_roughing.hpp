#pragma once
// The surface roughing operation: the material above an imported surface
// cleared level by level from the stock top down to the surface's lowest
// point, leaving a finishing allowance on the model.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_mesh/drop_cutter.hpp"
#include "lib_mesh/heightfield.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/surface/surface_kind.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {

// What one roughing run clears with, resolved once.
struct RoughingParams {
    double tool_radius = 0.0;    // R, at least 0.01
    double tool_diameter = 0.0;  // 2R
    double stepover = 0.0;       // mm between clearing passes, at least 0.01
    double depth_step = 0.0;     // the depth of cut, 1 mm when none above 0 is set
    double finish_allowance = 0.0;
    double slice_step = 0.0;
};

// R = max(flat radius + corner radius, 0.01) (the taper not used), the
// stepover fraction of 2R but at least 0.01 mm.
RoughingParams surface_roughing_params(const tool::TipProfile& tool, double stepover,
                                       std::optional<double> depth_of_cut,
                                       const RoughingState& roughing);

// −d, −2d, … (each the previous less d) while above bottom + 1e-6, then the
// bottom itself. InvalidArgument naming depthOfCut past kMaxDepthLevels.
[[nodiscard]] CamResult<std::vector<double>> roughing_levels(double bottom, double depth_step);

// The levels of a roughing down to `end_depth` when set, else to `lowest`
// (the model's lowest point raised by the allowance), with `lowest` a level
// of its own above a deeper end depth; none when the last is not below the
// stock top.
[[nodiscard]] CamResult<std::vector<double>> roughing_levels_to(double lowest,
                                                                std::optional<double> end_depth,
                                                                double depth_step);

// Where the tool's centre may go to clear `area` with its edge inside it:
// the area shrunk by the tool radius; none when nothing is left.
[[nodiscard]] CamResult<std::optional<lib_polygon::PolygonSet>> roughing_centres(
    const lib_polygon::PolygonSet& area, double tool_radius);

// The lowest the roughing tool's end may go over each tool-centre position
// of a grid over the tool-centre region (and one step beyond), so that the tool keeps the
// allowance from the surface in every direction, measured normal to it: the
// tool grown by the allowance is a cutter of radius R with its corner
// rounded to the allowance, which rests on the surface that much lower.
// The grid's step is the slice step, at most 0.25 mm; where a level's
// outline crosses it, the cutter itself is asked again.
struct RoughingFloor {
    std::shared_ptr<const lib_mesh::Heightfield> surface;
    double z_offset = 0.0;
    lib_mesh::CutterShape grown;  // the tool with the allowance round it
    double allowance = 0.0;
    // That cutter over the surface, copied for each thread that asks it.
    std::shared_ptr<const lib_mesh::MeshDropCutter> cutter;
    // The grid with one ring of samples beyond it that hold kNoHeight.
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> heights;
    // Where the tool's centre may go: the roughed area shrunk by R.
    lib_polygon::PolygonSet centres;
    // The highest corner of the triangles whose XY boxes touch each square
    // cell of a grid over the surface's XY bounds, `ceiling_cell` wide,
    // row by row (-inf where none does); empty when the surface has no
    // finite bounds. The cutter's tip is its lowest point, so it rests no
    // higher over a point than the highest ceiling of the cells its reach's
    // square covers: where that lies well below a cut, the cut is clear of
    // the floor without asking the cutter.
    double ceiling_cell = 0.0;
    double ceiling_x0 = 0.0;
    double ceiling_y0 = 0.0;
    int32_t ceiling_columns = 0;
    int32_t ceiling_rows = 0;
    std::vector<double> ceiling;
};

// The floor of a roughing run over the tool-centre region `centres`; none
// when it is empty. Fails as the slice's grid does past kMaxSliceSamples.
[[nodiscard]] CamResult<std::optional<RoughingFloor>> roughing_floor(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    lib_polygon::PolygonSet centres, const RoughingParams& params);

// Adds to the levels (descending, the last the deepest) one at the floor's
// height over each level face of the model at least as large as the tool's
// end that lies between the stock top and the last level, at most 64 of
// them: without one, such a face keeps up to a step more than the
// allowance.
void add_plateau_levels(const RoughingFloor& floor, const RoughingParams& params,
                        std::vector<double>& levels);

// The group clearing one level: where the floor lies below z (by more than
// a micrometre), cleared inside out at Z = z; none when nothing is left to
// clear.
[[nodiscard]] CamResult<std::optional<toolpath::plan::CuttingGroup>> roughing_level_group(
    const RoughingFloor& floor, const RoughingParams& params, double z);

class SurfaceRoughingOperation final : public SurfaceKind<SurfaceRoughingSettings> {
  public:
    // Roughing settings at their defaults (0.5, 0.5), every common parameter
    // unset.
    static std::shared_ptr<SurfaceRoughingOperation> create(lib_base::Uuid id, std::string name,
                                                            SurfaceState surface = {});

    std::string fmt() const override;
    // "<name> (Copy)" under a new id: the core's settings, the same surface
    // (the height field shared) and the roughing settings.
    SharedNode duplicate() const override;
    OperationCapabilities capabilities() const override {
        return capabilities_of(OperationKind::SurfaceRoughing);
    }
    // One group per level with something to clear, shallowest first, down
    // to the end depth (or, without one, the lowest point raised by the
    // allowance), over roughing_area; none without a
    // surface or with nothing below the stock top to rough.
    [[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> generate() const override;

    RoughingState roughing_state() const { return settings_.state(); }
    // The end depth when set, else the model's lowest point raised by the
    // allowance.
    double deepest_cut(const SurfaceState& state) const override;
    double mesh_chord() const override { return kRoughingMeshChord; }
    // How much nearer the model than its allowance it may come, and how
    // deep into it past the allowance.
    std::string coarse_mesh_effect(double chord) const override;
    // The area the roughing clears round and over the model: the edge's
    // region less its islands; without an edge, the bounds' rectangle grown
    // so that the tool's centre reaches every point of it, corners
    // included, as the finish's does. Either way joined by the band each
    // enabled surface finish of the project (on the same side) sweeps with
    // its cutter past its model's box, so that no finish meets stock the
    // roughing never reached (islands kept out of it too).
    [[nodiscard]] CamResult<lib_polygon::PolygonSet> roughing_area(
        const SurfaceBounds& bounds, const RoughingParams& params) const;

  private:
    SurfaceRoughingOperation(lib_base::Uuid id, std::string name)
        : SurfaceKind(id, std::move(name)) {}
};

}  // namespace rid_uri::operation
