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
// above: the highest of the heights on the sample grid under its disc, each
// lowered by how high the cutter's profile stands at that distance: 0 over
// the flat tip, the corner's arc, then the tapered side (tangent to the
// corner) for a tool with leaning sides. The disc reaches as far as the
// profile within `height` above the tip (the surface's relief: a sample the
// side meets higher up lies below the surface anywhere under the cutter; or
// the flutes' top when lower, above which the shank stands straight).
// The sample step must be above 0.
class DropCutter {
  public:
    DropCutter(std::shared_ptr<const lib_mesh::Heightfield> surface, double z_offset,
               const tool::TipProfile& tool, double sample_step, double height = 0.0);

    // NaN when no offset of the disc lies over the surface.
    double height(double x, double y) const;
    // The offsets examined per query: (2n + 1)² with n = ⌈reach / step⌉.
    double offsets_examined() const;

  private:
    struct Offset {
        double dx = 0.0;
        double dy = 0.0;
        double drop = 0.0;
    };

    double drop_at(double distance) const;
    double height_over(double x, double y, int64_t i, int64_t k, double best) const;

    std::shared_ptr<const lib_mesh::Heightfield> surface_;
    double z_offset_ = 0.0;
    double flat_ = 0.0;
    double corner_ = 0.0;
    // The tapered side: its slope (radius per height), where it leaves the
    // corner (distance from the axis and height above the tip).
    double slope_ = 0.0;
    double side_from_ = 0.0;
    double side_height_ = 0.0;
    double reach_ = 0.0;
    double step_ = 0.0;
    int64_t n_ = 0;
    // The offsets within reach, when there are few enough to keep.
    std::optional<std::vector<Offset>> table_;
};

// The raster's open cuts: rows across the scan axis `row_spacing` apart,
// alternate rows run backwards, each row broken where a sample is steep or
// off the surface; runs of one sample dropped. InvalidArgument naming
// sampleStep past kMaxRasterQueries.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingLine>> surface_raster_lines(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    const SurfaceFinishParams& params);

// One group per waterline cut, levels top down: the outer outlines of the
// model's cross-section that close inside the bounds, each vertex moved out
// by R / sin(max(slope, 1°)); a loop when every vertex is steep, else one
// open cut per run of steep vertices. InvalidArgument naming the spacing's
// setting past kMaxDepthLevels levels.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> surface_waterline_groups(
    std::shared_ptr<const lib_mesh::Heightfield> surface, double translate_z,
    const SurfaceFinishParams& params);

}  // namespace rid_uri::operation
