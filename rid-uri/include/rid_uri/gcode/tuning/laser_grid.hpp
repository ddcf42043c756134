#pragma once
// The laser tuning grids: engrave (rows vary the power) and cut (rows vary
// the pass count, each pass lowered so that the last one reaches the bottom
// of the material). Columns vary the feed, fastest in column 0. Each cell is
// a square burnt by its own operation; the operations run with the safest
// cell first.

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

// The values a laser grid reads: the feeds for both kinds; for engrave the
// power bounds; for cut the one power, the pass bounds and the thickness.
struct LaserGridValues {
    double feed_min = 0.0;
    double feed_max = 0.0;
    int32_t power_min = 0;
    int32_t power_max = 0;
    int32_t power = 0;
    int32_t passes_min = 0;
    int32_t passes_max = 0;
    double material_thickness = 0.0;
};

struct LaserGridCell {
    uint64_t row = 0;
    uint64_t col = 0;
    double feed_rate = 0.0;  // mm/min
    double z_step = 0.0;     // mm; 0 for engrave and for one pass
    Point3D origin;          // lower-left corner, z 0
    int32_t power = 0;
    int32_t num_passes = 0;  // 1 for engrave
};

struct LaserGrid {
    std::shared_ptr<project::Project> project;
    // In run order: engrave by power up then feed down, cut by passes up
    // then feed down; ties keep the build order (row by row, column 0
    // first).
    std::vector<LaserGridCell> cells;
    bool engrave = true;
};

// Checks in this order, the first failure returned: the grid size; engrave
// "Invalid power bounds: min=… max=…" unless 0 ≤ power_min < power_max, cut
// "Invalid pass bounds: min=… max=…" unless 1 ≤ passes_min ≤ passes_max and
// "materialThickness must be positive"; "A tuning grid needs a laser tool";
// engrave "powerMax … exceeds tool maxPower …", cut "power … out of range
// [1, maxPower]". Then the project "<material> — Engrave tune grid" (or
// "Cut tune"; a cut grid's stock raised to the thickness + 5), its preset,
// one part "<material> (engrave tune)" (or "cut tune") of squares
// "cell_r<r>_c<c>", and per cell in run order a LaserEngraveOperation
// "Engrave r<r> c<c>" (feed and power) or a LaserContourOperation "Cut r<r>
// c<c>" on the line (feed, power, passes and Z step).
[[nodiscard]] CamResult<LaserGrid> build_laser_tuning_grid(
    const project::Machine& machine, const tool::SharedTool& tool, const std::string& material,
    bool engrave, const LaserGridValues& values, const TuningGridGeometry& geometry);

}  // namespace rid_uri::gcode::tuning
