#pragma once
// The scan rows of the laser fill: outlines flattened to points, cut by
// rotated scan lines into hatch segments, gathered into rows, joined into
// serpentines per pass and cut where they would cross a keep-out.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation {

class LaserFillOperation;
class Row;

// A hatch gives up at this many scan lines or more.
inline constexpr double kMaxHatchLines = 1000000.0;

// Points x0, y0, x1, y1, … of a closed outline (the first not repeated).
using PointOutline = std::vector<double>;

// One burnt span of one scan line, in work coordinates at Z 0.
struct HatchSegment {
    Point3D start;
    Point3D end;
};

// The spans scan line by scan line from the lowest, each line's by
// increasing position along it; (cos θ, sin θ) of the hatch angle.
struct HatchSet {
    std::vector<HatchSegment> segments;
    double cos = 1.0;
    double sin = 0.0;
};

struct FillRowParams {
    bool accel_aware = false;
    double turn_radius = 0.0;
    double wide_turn_extension = 0.0;
    double tight_turn_radius = 0.0;
    double tight_turn_extension = 0.0;
    std::vector<HatchSegment> hatch;
    lib_polygon::Vec2 direction{1.0, 0.0};
    double spacing = 0.0;      // mm between scan lines
    double overscan = 0.0;     // mm
    double scan_offset = 0.0;  // mm
    double spot = 0.0;         // mm, the beam's diameter
};

// One pass's cuts in burning order (the group keeps that order).
struct PassGroup {
    uint32_t pass = 0;
    toolpath::plan::CuttingGroup group;
};

// The chords of an arc of `radius` turning `sweep` radians that stray no
// more than 0.01 mm from it: 1 to 4096.
int arc_chord_count(double radius, double sweep);

// The path's segment starts, with the inner points of each arc's chords.
PointOutline path_outline_points(const path::Path& path);

// One outline per polygon: its vertices, its arc edges flattened as
// path_outline_points flattens arcs.
std::vector<PointOutline> region_rings(const lib_polygon::PolygonSet& region);

// The spans of the scan lines `spacing` apart at `angle_degrees` inside the
// outlines (a crossing where exactly one end of an edge lies above the
// line; even-odd pairing). Empty without outlines, with a spacing not above
// 0 or a flat region; InvalidArgument for an angle that is not a finite
// number or kMaxHatchLines lines or more.
[[nodiscard]] CamResult<HatchSet> hatch_segments(std::span<const PointOutline> outlines,
                                                 double spacing, double angle_degrees);

// The turn fields for a feed of `feed` mm/min on a machine accelerating
// `ax` and `ay` mm/s², along `params.direction`: turns the machine can
// follow when all of them are above 0, else plain half circles. `overscan`
// is the effective overscan, `overscan_set` whether the operation set it
// (the automatic one holds 2 mm of run-out).
void set_fill_turn_fields(FillRowParams& params, double feed, double ax, double ay, double overscan,
                          bool overscan_set);

// The absolute line spacing when set ("Line spacing must be greater than
// 0" when not above 0); else the spot times the stepover (own, else the
// preset's), or the spot itself ("Stepover must be greater than 0").
[[nodiscard]] CamResult<double> fill_line_spacing(const LaserFillOperation& op, double spot);

double fill_hatch_angle(const LaserFillOperation& op);

// The hatch segments gathered into scan rows burnt at `power`: gaps under
// the spot bridged, pieces under half the spot dropped.
[[nodiscard]] CamResult<std::vector<Row>> hatch_rows(const FillRowParams& params, uint32_t power);

// One group per pass that burns something, in pass order; lines crossing
// the keep-out region are cut there.
[[nodiscard]] CamResult<std::vector<PassGroup>> fill_pass_groups(
    const LaserFillOperation& op, const FillRowParams& params,
    const lib_polygon::PolygonSet* keep_outs);

// The line without the segments that come near the keep-outs (sampled 4
// per mm by winding number), as the cuts left between them.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingLine>> split_at_keep_outs(
    const toolpath::plan::CuttingLine& line, const lib_polygon::PolygonSet& keep_outs);

// The region intersected with each polygon of positive area alone; empty
// intersections left out.
[[nodiscard]] CamResult<std::vector<lib_polygon::PolygonSet>> region_pieces(
    const lib_polygon::PolygonSet& region, std::span<const lib_polygon::Polygon> polygons);

// Every cut of every list, in order, with every Z set to `depth`.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingPath>> cuts_at_depth(
    std::span<const std::vector<toolpath::plan::CuttingPath>> lists, double depth);

}  // namespace rid_uri::operation
