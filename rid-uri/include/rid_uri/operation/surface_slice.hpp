#pragma once
// What the surface operations share: the region of the XY plane where an
// imported surface reaches a level, the sample positions along an axis, the
// height sampler, the slope test between shallow and steep areas, and the
// footprint and stock volume of a surface.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"

namespace rid_uri::operation {

// The most height samples one slice takes (a 4096 × 4096 grid): finer steps
// over larger surfaces are refused before any sampling.
inline constexpr uint64_t kMaxSliceSamples = uint64_t{1} << 24;

// A surface's box (mm).
struct SurfaceBounds {
    Point3D min;
    Point3D max;
};

// start, start + step, … while below end, then end: k + 1 positions with k =
// ⌈(end − start) / step⌉ (1 when that is not a positive number). Fails when
// the positions would pass kMaxSliceSamples.
[[nodiscard]] CamResult<std::vector<double>> stepped_positions(double start, double end,
                                                               double step);

// The surface's heights raised by its Z offset; NaN where it has none.
class SurfaceHeightSampler {
  public:
    SurfaceHeightSampler(std::shared_ptr<const lib_mesh::Heightfield> surface, double z_offset)
        : surface_(std::move(surface)), z_offset_(z_offset) {}

    double operator()(double x, double y) const { return surface_->height_at(x, y) + z_offset_; }

  private:
    std::shared_ptr<const lib_mesh::Heightfield> surface_;
    double z_offset_;
};

using HeightSampler = std::function<double(double, double)>;

// What a slice makes of the surface where it still reaches the level at its
// bounds: Closed closes the outline along the bounds (the cross-section of a
// base plate); Open leaves such outlines out, keeping only those that close
// inside the sample grid (the outline of a model standing inside its bounds).
enum class SliceEdge : uint8_t { Closed, Open };

// The region where the surface (raised by z_offset) reaches `level`, sampled
// every `step` mm over the bounds: counter-clockwise outer rings, clockwise
// holes. Points without height count as far below every level; with
// SliceEdge::Closed so does the ring just outside the bounds. Fails when the
// grid would pass kMaxSliceSamples or a union cannot complete.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> surface_slice_region(
    const lib_mesh::Heightfield& surface, double z_offset, const SurfaceBounds& bounds, double step,
    double level, SliceEdge edge = SliceEdge::Closed);

// The slope at (x, y) in degrees, from central differences over
// `sample_step`; NaN where a neighbour has no height.
double slope_at(const HeightSampler& height, double sample_step, double x, double y);

// Whether the slope at (x, y) is below `steep_angle` degrees, from central
// differences over `sample_step`, one-sided where the surface ends on one
// side of the point; never where the point, or both neighbours along an
// axis, have no height.
bool is_shallow_at(const HeightSampler& height, double sample_step, double steep_angle, double x,
                   double y);

// The bounds' XY rectangle, counter-clockwise; none without bounds or when
// it is no wider or deeper than 1e-6 mm.
std::optional<lib_polygon::PolygonSet> bounds_rectangle_region(
    const std::optional<SurfaceBounds>& bounds);

// The stock over the bounds' rectangle from the surface's lowest point (min z
// + z_offset) up to the stock top; null when that point is not below
// −1e-6 mm or there is no rectangle.
std::unique_ptr<lib_voxel::Volume> surface_stock_volume(const std::optional<SurfaceBounds>& bounds,
                                                        double z_offset,
                                                        const lib_voxel::VoxelGrid& grid);

}  // namespace rid_uri::operation
