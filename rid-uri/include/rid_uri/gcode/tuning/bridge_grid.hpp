#pragma once
// The bridge tuning grid: how thin a strip of stock a router bit can leave
// standing. Three rows of cells, strips along X, along Y and along the 45°
// diagonal; in each cell two rectangular pockets flank a strip whose width
// shrinks along the row from bridge_max (column 0) to bridge_min.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::gcode::tuning {

// The strip direction of a row: row r has axis r.
enum class BridgeAxis : uint8_t { X = 0, Y = 1, XY = 2 };
// "X", "Y", "XY".
std::string_view to_string(BridgeAxis axis);

// Gap between cells (mm), and the pockets' length along the strip (mm).
inline constexpr double kBridgeCellGap = 6.0;
inline constexpr double kBridgePocketLength = 30.0;

struct BridgeGridValues {
    double pocket_depth = 0.0;
    double origin_x = 20.0;
    double origin_y = 20.0;
    double bridge_min = 0.0;
    double bridge_max = 0.0;
    uint64_t cols = 0;
    double feed = 0.0;
    double depth_of_cut = 0.0;
    int32_t rpm = 0;
};

struct BridgeGridCell {
    uint64_t row = 0;
    uint64_t col = 0;
    double bridge_width = 0.0;  // mm
    Point3D origin;             // lower-left corner, z 0
    BridgeAxis axis = BridgeAxis::X;
};

struct BridgeGrid {
    // Row by row (X, Y, XY), column 0 first.
    std::vector<BridgeGridCell> cells;
    std::shared_ptr<project::Project> project;
};

// Checks in this order: "A bridge grid needs a rotary tool"; "A bridge grid
// needs at least 2 strips a row, got N"; the cell limit; "Invalid strip
// width bounds: min=… max=…" unless 0 < bridge_min < bridge_max and
// bridge_max is finite; the pocket depth; "Feed must be positive, got …";
// the depth of cut; the speed against the machine. Then the project
// "<material> — Bridge tune grid", the preset "<material> — tuning
// (BRIDGES)", one part "<material> (bridge tune)" of the pocket paths
// "bridge_<axis>_c<c>_<a|b>" and two pockets a cell, "Bridge <axis> <width
// to 2 decimals> mm <a|b>".
[[nodiscard]] CamResult<BridgeGrid> build_bridge_grid(const project::Machine& machine,
                                                      const tool::SharedTool& tool,
                                                      const std::string& material,
                                                      const BridgeGridValues& values);

}  // namespace rid_uri::gcode::tuning
