#pragma once
// A tool move as the stock passes replay it: the tool's rotational profile
// carried along a straight or circular path, precomputed in voxel units so
// that a per-voxel test needs no trigonometry and, for quick accepts and
// rejects, no square root.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>

#include "lib_polygon/circular_arc.hpp"
#include "lib_polygon/vec2.hpp"
#include "lib_voxel/voxel_box.hpp"

namespace lib_voxel {

// The cutter between two heights above its tip (mm): radius r0 at h0 and r1
// at h1 (a truncated cone between them) and the rounding of its bottom edge
// (the ball radius; 0 for a flat end).
struct SweepProfile {
    double h0 = 0.0;
    double h1 = 0.0;
    double r0 = 0.0;
    double r1 = 0.0;
    double corner_radius = 0.0;
};

// The profile in voxel units.
struct SweepProfileFields {
    double bottom = 0.0;
    double top = 0.0;
    double lower_radius2 = 0.0;
    double height = 0.0;
    double corner_radius = 0.0;
    double lower_radius = 0.0;
    double upper_radius = 0.0;
    double max_radius2 = 0.0;
    // The squared radius of the cutter's flat bottom inside its rounding.
    double inner_radius2 = 0.0;
    double inverse_height = 0.0;  // 0 for a profile of no height

    static SweepProfileFields from(const SweepProfile& profile, double voxels_per_mm);
    // A cylinder without rounding / a cylinder rounded by its full radius.
    bool flat() const;
    bool ball() const;
};

struct LineSweep {
    double start_x = 0.0;
    double start_y = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double length2 = 0.0;  // dx² + dy²
    double z_start = 0.0;
    double z_end = 0.0;
    SweepProfileFields profile;
    VoxelBox box;  // every voxel the sweep may touch
    bool flat = false;
    bool ball = false;
};

// Whether the arc passes an axis angle, and the circle's extreme point there.
struct SweepAxis {
    bool passes = false;
    lib_polygon::Vec2 point;
};

struct ArcSweep {
    // The angles 0, π/2, π and 3π/2.
    std::array<SweepAxis, 4> axes;
    double center_x = 0.0;
    double center_y = 0.0;
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;
    lib_polygon::Vec2 start;
    lib_polygon::Vec2 end;
    // Unit vectors from the centre to the end points; zero for a radius of
    // 1e-20 or less.
    lib_polygon::Vec2 start_dir;
    lib_polygon::Vec2 end_dir;
    lib_polygon::Vec2 rect_min;
    lib_polygon::Vec2 rect_max;
    bool large = false;  // |sweep| > π
    bool full = false;   // |sweep| ≥ 2π − 1e-10
    double z_start = 0.0;
    double z_end = 0.0;
    SweepProfileFields profile;
    VoxelBox box;
    bool flat = false;
    bool ball = false;
};

class ToolSweep {
  public:
    // A straight move from (start_x, start_y) at z_start to (end_x, end_y) at
    // z_end, millimetres in. A profile of no height takes the heights as the
    // layers holding them rather than as voxel-space heights.
    static ToolSweep line(double voxels_per_mm, double start_x, double start_y, double end_x,
                          double end_y, double z_start, double z_end, const SweepProfile& profile);
    // A move along `arc` (mm) from z_start to z_end.
    static ToolSweep arc(double voxels_per_mm, const lib_polygon::CircularArc& arc, double z_start,
                         double z_end, const SweepProfile& profile);

    bool is_line() const { return std::holds_alternative<LineSweep>(form_); }
    const LineSweep& as_line() const { return std::get<LineSweep>(form_); }
    const ArcSweep& as_arc() const { return std::get<ArcSweep>(form_); }
    const VoxelBox& box() const;
    const SweepProfileFields& profile() const;

  private:
    explicit ToolSweep(LineSweep s) : form_(s) {}
    explicit ToolSweep(ArcSweep s) : form_(s) {}

    std::variant<LineSweep, ArcSweep> form_;
};

// The arc a move follows around (cx, cy) from (sx, sy) to (ex, ey), turning
// clockwise or not: radius the distance to the start, start angle by atan2,
// the sweep taken the given way round, with coinciding ends a whole turn.
lib_polygon::CircularArc move_arc(double cx, double cy, double sx, double sy, double ex, double ey,
                                  bool clockwise);

// The x range, on the row at height y, of the disk of squared radius r2 swept
// along the line sweep's segment; nothing when the row misses it.
std::optional<std::pair<double, double>> sweep_row_extent(const LineSweep& segment, double y,
                                                          double r2);

// Whether one of the nine voxels (x + dx, y + dy, z), dx and dy in −1..1, is
// in the set of packed voxel keys; false at the edge of the 32-bit range.
bool has_neighbour_in_key_set(const std::unordered_set<uint64_t>& set, int32_t x, int32_t y,
                              int32_t z);

}  // namespace lib_voxel
