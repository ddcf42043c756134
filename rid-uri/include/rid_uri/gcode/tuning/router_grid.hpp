#pragma once
// The router tuning grids: speed (rows vary the spindle speed at one depth
// of cut) and depth (rows vary the depth of cut at one spindle speed). Every
// cell is a square pocket of the same depth; columns vary the feed, fastest
// in column 0; the pockets run row by row, each row from its slowest feed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/gcode/tuning/grid_blocks.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::gcode::tuning {

// The values a router grid reads: the feeds and the pocket depth for both
// kinds; for speed the speed bounds and the one depth of cut; for depth the
// depth bounds and the one speed.
struct RouterGridValues {
    double feed_min = 0.0;
    double feed_max = 0.0;
    double pocket_depth = 0.0;
    int32_t rpm_min = 0;
    int32_t rpm_max = 0;
    double depth_of_cut = 0.0;
    double depth_of_cut_min = 0.0;
    double depth_of_cut_max = 0.0;
    int32_t rpm = 0;
};

struct RouterGridCell {
    uint64_t row = 0;
    uint64_t col = 0;
    double feed_rate = 0.0;    // mm/min
    double plunge_rate = 0.0;  // 0.3 × the feed
    double depth_of_cut = 0.0;
    Point3D origin;  // lower-left corner, z 0
    int32_t rpm = 0;
};

struct RouterGrid {
    std::shared_ptr<project::Project> project;
    // In run order: row up, then feed up.
    std::vector<RouterGridCell> cells;
};

// Checks in this order: the grid size; "A router tuning grid needs a rotary
// tool"; the pocket depth; "A 10.0 mm cell is too small for a 6.00 mm bit:
// it needs at least 12.0 mm" when twice the bit's width at the pocket depth
// is above the cell size; speed "Invalid RPM bounds: min=… max=…" unless
// rpm_min < rpm_max, rpm_min against the machine, rpm_max not above a
// machine's max, the depth of cut; depth the minimum depth of cut, "Invalid
// depth of cut bounds: min=… max=…" unless min < max, the speed against the
// machine. Then the project "<material> — Router tune grid" with stock
// height pocket_depth + 5, the preset "<material> — tuning (ROUTER)" with
// row 0's values, one part "<material> (router tune)" and per cell in run
// order a pocket "Pocket r<r> c<c>" down to −pocket_depth.
[[nodiscard]] CamResult<RouterGrid> build_router_tuning_grid(
    const project::Machine& machine, const tool::SharedTool& tool, const std::string& material,
    bool speed, const RouterGridValues& values, const TuningGridGeometry& geometry);

}  // namespace rid_uri::gcode::tuning
