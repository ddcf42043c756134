#pragma once
// The solids a band of a tool sweeps along one straight move or one circular
// (or helical) move, asked voxel by voxel, box by box and row by row. Both
// read the ToolSweep record and never change it, so several threads may ask
// one volume at once.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/volume.hpp"

namespace lib_voxel {

class LineSweepVolume final : public Volume {
  public:
    explicit LineSweepVolume(const LineSweep& sweep);

    VoxelBox bounds() const override { return s_.box; }
    bool contains(int32_t x, int32_t y, int32_t z) const override;
    int classify(const VoxelBox& box) const override;
    RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;
    // A level move's rows with the band's radius at z worked out once.
    bool rows_runs(int32_t y_from, int32_t y_to, int32_t z, int32_t x_from, int32_t x_to,
                   std::vector<std::array<int32_t, 3>>& out) const override;
    std::optional<LayerRange> alike_layers() const override { return alike_; }

    const LineSweep& sweep() const { return s_; }

  private:
    // The axis point of the window [lo, hi] nearest the cell at (x, y, z),
    // its squared XY distance, and whether the band's radius there reaches
    // the cell: the first step of every cell test, and the whole test of a
    // sloped plain cylinder.
    struct NearestAxis {
        double t = 0.0;
        double distance2 = 0.0;
        bool inside = false;
    };
    NearestAxis nearest_axis(double x, double y, double z, double lo, double hi) const;
    // classify of a box for a sloped plain cylinder whose layers' windows
    // lie within [lo, hi].
    int classify_sloped_cylinder(const VoxelBox& box, double lo, double hi) const;

    LineSweep s_;
    std::optional<LayerRange> alike_;
};

class ArcSweepVolume final : public Volume {
  public:
    explicit ArcSweepVolume(const ArcSweep& sweep);

    VoxelBox bounds() const override { return s_.box; }
    bool contains(int32_t x, int32_t y, int32_t z) const override;
    int classify(const VoxelBox& box) const override;
    RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;
    // A level move's row as its runs, two where the band crosses it twice.
    RowRuns row_runs(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;
    // A level move's rows with the band's radius at z worked out once.
    bool rows_runs(int32_t y_from, int32_t y_to, int32_t z, int32_t x_from, int32_t x_to,
                   std::vector<std::array<int32_t, 3>>& out) const override;
    // The row within the path circle's radius grown by the band's largest
    // radius and a voxel.
    RowSpan row_reach(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;
    std::optional<LayerRange> alike_layers() const override { return alike_; }

    const ArcSweep& sweep() const { return s_; }
    // The squared XY distance from (x, y) to the path arc.
    double distance2_to_arc(double x, double y) const;

  private:
    // One layer of a sloped move with a plain cylinder: the path points at
    // the ends of the layer's parameter window and the rays from the centre
    // bounding it, so that most cells are answered without trigonometry.
    struct SlopeLayer {
        double lo_x = 0.0;
        double lo_y = 0.0;
        double hi_x = 0.0;
        double hi_y = 0.0;
        double ray_a_x = 0.0;
        double ray_a_y = 0.0;
        double ray_b_x = 0.0;
        double ray_b_y = 0.0;
        // How the rays bound the window: none (no quick answer inside it),
        // a wedge narrower than a half turn, one wider, one of about a half
        // turn, or a window the cell's own angle never reaches.
        enum class Rays : uint8_t { None, Narrow, Wide, Half, Never } rays = Rays::None;
        bool open = false;  // the window is not empty
    };

    std::optional<bool> quick_slope_answer(double x, double y, int32_t zi) const;

    ArcSweep s_;
    std::optional<LayerRange> alike_;
    std::vector<SlopeLayer> slope_layers_;  // from s_.box.min_z; empty: none
    double slope_r2_ = 0.0;
};

// The volume of a line or an arc sweep.
std::unique_ptr<Volume> sweep_volume(const ToolSweep& sweep);

}  // namespace lib_voxel
