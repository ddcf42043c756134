#pragma once
// Volumes with leaning walls: the stock inside a region down to a depth that
// grows with the distance from the outline (TaperedVolume), and the stock
// within reach of a tapered ball-end tool whose tip covers a region at one
// height (TaperedBallVolume). Both share the outline machinery of the
// straight-walled volume. Angles are half angles in radians, lengths mm.

#include <cstdint>
#include <expected>
#include <span>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "lib_voxel/volume.hpp"
#include "lib_voxel/voxel_error.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel {

// The layers at and below the top that a tapered volume may hold. When the
// top lies on a voxel centre (or less than 1e-6 above one) the layer there is
// excluded by a cap below it.
struct TaperCap {
    bool present = false;
    VoxelBox box;

    bool holds(int32_t x, int32_t y, int32_t z) const;
};

class TaperedVolume final : public Volume {
  public:
    static TaperedVolume create(const VoxelGrid& grid,
                                std::span<const lib_polygon::Polygon> polygons, double top_mm,
                                double taper_half_angle, double max_depth_mm);

    VoxelBox bounds() const override;
    bool contains(int32_t x, int32_t y, int32_t z) const override;
    int classify(const VoxelBox& box) const override;
    RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;

    lib_polygon::PolygonSet region;
    OutlineEdges edges;
    OutlineEdgeIndex index;
    double top = 0.0;  // voxel-space height of the top
    double tan_taper = 0.0;
    double max_depth = 0.0;  // voxels
    double reach = 0.0;      // the distance limit of the distance queries
    int32_t z_low = 0;
    lib_polygon::FillRule fill_rule = lib_polygon::FillRule::NonZero;
    TaperCap cap;

  private:
    bool region_inside(double x, double y) const;
    int classify_uncapped(const VoxelBox& box) const;
};

class TaperedBallVolume final : public Volume {
  public:
    // Fails when the radius is not positive or the half angle lies outside
    // [0, π/2).
    [[nodiscard]] static std::expected<TaperedBallVolume, VoxelError> create(
        const VoxelGrid& grid, std::span<const lib_polygon::Polygon> polygons, double z_a_mm,
        double z_b_mm, double radius_mm, double taper_half_angle);

    VoxelBox bounds() const override;
    bool contains(int32_t x, int32_t y, int32_t z) const override;
    int classify(const VoxelBox& box) const override;
    RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;

    // The tool's radius at height h above the tip: the ball up to
    // ball_height, then the cone.
    double profile(double h) const;

    lib_polygon::PolygonSet region;
    OutlineEdges edges;  // its bbox widened by the reach
    OutlineEdgeIndex index;
    double z_top = 0.0;
    double z_bottom = 0.0;  // the tool tip
    double radius = 0.0;
    double tan_taper = 0.0;
    double ball_height = 0.0;
    double ball_width = 0.0;
    double reach = 0.0;
    lib_polygon::FillRule fill_rule = lib_polygon::FillRule::NonZero;
    TaperCap cap;

  private:
    bool region_inside(double x, double y) const;
    int classify_uncapped(const VoxelBox& box) const;
};

// The row span of a capped tapered volume, or kind Test when it has no cap.
RowSpan capped_row_span(const TaperCap& cap, int32_t y, int32_t z, int32_t x_from, int32_t x_to);

}  // namespace lib_voxel
