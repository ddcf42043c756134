#pragma once
// The toolpath of the surface finish: a raster of scan lines with the cutter
// dropped onto the surface, kept where the surface is gentler than the steep
// angle, and waterline passes at constant Z round the walls that are steeper.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lib_mesh/drop_cutter.hpp"
#include "lib_mesh/heightfield.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"
#include "rid_uri/operation/surface_slice.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {

// Height queries one raster may make (rows × samples × the offsets under the
// cutter): about an hour of sampling.
inline constexpr uint64_t kMaxRasterQueries = uint64_t{1} << 36;

// What the raster and the waterline passes read, resolved once per run.
struct SurfaceFinishParams {
    SurfaceBounds bounds;
    double top_z = 0.0;     // the surface's highest point with its Z shift
    double bottom_z = 0.0;  // its lowest
    // The operation's end depth: no cut goes below it (a raster point under
    // it is cut at it, over the model; no waterline lies below it).
    // Unbounded when none is set.
    double floor_z = -std::numeric_limits<double>::infinity();
    double sample_step = 0.0;
    double row_spacing = 0.0;
    double level_spacing = 0.0;
    double tool_radius = 0.0;  // at least 0.01
    double flat_radius = 0.0;
    double taper_slope = 0.0;
    double corner_radius = 0.0;
    // The height of the flutes' top above the tip: above it the shank stands
    // straight at the flutes' widest radius, so the cutter's profile ends
    // there. Unbounded when the tool names none.
    double flute_length = std::numeric_limits<double>::infinity();
    double steep_angle_threshold = 0.0;
    bool scan_along_x = true;
    // The setting that decided level_spacing, named when the levels are too
    // many: "depthOfCut" when the depth of cut spaced them, else
    // "scallopHeight".
    std::string_view level_setting = "scallopHeight";
};

// Row spacing max(stepover × 2R, sample step) (the sample step ignored when
// it is NaN); level spacing from the scallop height a = min(scallop, 0.99 R)
// as 2√(2Ra − a²) when that exceeds 1e-6, else the depth of cut when above 0,
// else 1 mm.
SurfaceFinishParams surface_finish_params(const SurfaceBounds& bounds, double translate_z,
                                          const tool::TipProfile& tool, double stepover,
                                          const FinishState& finish,
                                          std::optional<double> depth_of_cut);

// The tip Z at which a cutter centred over a point touches the surface from
// above, found against the surface's triangles themselves (each facet, edge
// and corner within the cutter's reach), so that the cutter rests on the
// mesh wherever it stands, not only at sampled points. The profile is the
// flat tip, the corner's arc, then the tapered side (tangent to the corner)
// for a tool with leaning sides, followed up to `height` above the tip (the
// surface's relief, or the flutes' top when lower, above which the shank
// stands straight). The sample step sizes the work estimate alone. One
// thread at a time per cutter.
class DropCutter {
  public:
    DropCutter(std::shared_ptr<const lib_mesh::Heightfield> surface, double z_offset,
               const tool::TipProfile& tool, double sample_step, double height = 0.0);

    // NaN when no triangle lies within the cutter's reach.
    double height(double x, double y) const;
    // The same height, started from where `hint` held the cutter up (the
    // query before, nearby); `hint` becomes where this one ends.
    double height(double x, double y, lib_mesh::MeshDropCutter::Hint& hint) const;
    // The same height where it is above `z`; -inf (or NaN) where the cutter
    // surely rests no higher than z.
    double height_above(double x, double y, double z, lib_mesh::MeshDropCutter::Hint& hint) const;
    // The grid points a disc of the cutter's reach holds at the sample step,
    // (2n + 1)² with n = ⌈reach / step⌉: the measure of a query's work that
    // the raster's limit counts.
    double offsets_examined() const;

  private:
    lib_mesh::MeshDropCutter cutter_;
    double z_offset_ = 0.0;
    int64_t n_ = 0;
};

// The finishing cutter as the drop cutter takes it: its sides followed as
// far up as the surface's relief, or its flutes' top when lower.
lib_mesh::CutterShape finish_cutter_shape(const SurfaceFinishParams& params);

// The raster's open cuts: rows across the scan axis `row_spacing` apart,
// alternate rows run backwards, each row broken where a sample is steep or
// off the surface; runs of one sample dropped. InvalidArgument naming
// sampleStep past kMaxRasterQueries.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingLine>> surface_raster_lines(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    const SurfaceFinishParams& params);

// One group per waterline cut, levels top down: the outer outlines of the
// model's cross-section that close inside the bounds, each vertex moved out
// by R / sin(max(slope, 1°)) and raised where the dropped cutter rests
// higher there (the sampled outline and slope can fall short of the wall);
// a loop when every vertex is steep, else one open cut per run of steep
// vertices. InvalidArgument naming the spacing's
// setting past kMaxDepthLevels levels.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> surface_waterline_groups(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    const SurfaceFinishParams& params);

}  // namespace rid_uri::operation
