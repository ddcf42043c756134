#pragma once
// The building blocks every tuning grid shares: the layout of its cells, the
// size checks, the generated project with its one preset and its one part,
// the cell squares, the spread of a value over rows or columns, and the
// checks of a depth of cut and of a spindle speed against the machine.
//
// A tuning grid is a small project that tests one machine, tool and material
// on scrap: each cell is cut with its own feed and its own power, pass
// count, spindle speed, depth of cut or strip width. Every builder checks
// everything before it creates anything, so a refused grid leaves nothing.
// Refusals are InvalidArgument with the messages below; numbers in them are
// whole numbers for counts, powers and speeds and the short form
// (lib_base::format_short: "1500.0", "0.25", "1e-5") for lengths and feeds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"

namespace rid_uri::gcode::tuning {

// The most cells one grid may hold (50 × 50, far more than a sheet of scrap
// takes): each cell is a path and one or two operations with their change
// events, all made in one request, and each operation added scans the
// children of the group it joins.
inline constexpr uint64_t kMaxTuningGridCells = 2500;

// Safe Z of every generated project (mm).
inline constexpr double kTuningSafeZ = 5.0;
// Stock beyond the last cell in X and Y (mm), and the stock height of a
// laser grid (mm).
inline constexpr double kTuningStockMargin = 10.0;
inline constexpr double kLaserStockHeight = 5.0;
// Stock above the pockets' depth of a router grid (mm).
inline constexpr double kPocketStockAllowance = 5.0;
// A pocket's plunge feed as a share of its feed, and its stepover as a share
// of the bit diameter.
inline constexpr double kPlungeFeedFactor = 0.3;
inline constexpr double kTuningStepover = 0.4;

// The layout of a rows x cols grid of square cells. Cell (r, c) has its
// lower-left corner at origin + (c, r) x (cell_size + cell_gap): row 0 is
// the bottom row, column 0 the left one.
struct TuningGridGeometry {
    uint64_t rows = 0;
    uint64_t cols = 0;
    double origin_x = 20.0;
    double origin_y = 20.0;
    double cell_size = 0.0;
    double cell_gap = 0.0;
};

// The refusals, in this order: "Grid must be at least 2×2; got R×C"; more
// cells than kMaxTuningGridCells; "Invalid feed bounds: min=… max=…" unless
// 0 < feed_min < feed_max; "Invalid cell geometry: size=… gap=…" unless
// the size is above 0 and the gap at least 0.
[[nodiscard]] CamResult<void> check_tuning_grid_size(const TuningGridGeometry& geometry,
                                                     double feed_min, double feed_max);
// InvalidArgument "A tuning grid of N cells is more than the limit of L; "
// + `advice` when `cells` is above kMaxTuningGridCells.
[[nodiscard]] CamResult<void> check_tuning_grid_cells(uint64_t cells, std::string_view advice);
// "Depth of cut must be positive, got …" unless the value is above 0 and
// finite.
[[nodiscard]] CamResult<void> check_depth_of_cut(double value);
// "RPM s is outside the machine's range [min, max]" when s is below 1, or
// the machine's max is above 0 and s lies outside [min, max].
[[nodiscard]] CamResult<void> check_rpm_in_machine_range(int32_t rpm, int32_t machine_min,
                                                         int32_t machine_max);
// "Pocket depth must be positive, got …" unless above 0 and finite.
[[nodiscard]] CamResult<void> check_pocket_depth(double value);

// a + t (b − a) with t = index / (count − 1); a for a count below 2.
double spread(double a, double b, uint64_t index, uint64_t count);
// floor(value + 0.5), or `fallback` when that is no 32-bit integer.
int32_t round_half_up(double value, int32_t fallback);

// The stock of a grid: X = origin x + cols·size + (cols − 1)·gap + 10, Y the
// same over the rows, Z as given.
project::Vec3 tuning_stock(const TuningGridGeometry& geometry, double height);

// A new project for a grid: fresh id, the name, material, machine and stock,
// the model's defaults (Root group, generation state, safe Z 5, clearance 3,
// skim lifts on).
std::shared_ptr<project::Project> new_grid_project(std::string name, std::string material,
                                                   project::Machine machine, project::Vec3 stock);
// A grid's project and the project's own copy of the grid's tool.
struct TuningProject {
    std::shared_ptr<project::Project> project;
    tool::SharedTool tool;
};
// The project of a grid named "<material> — <title> grid" (U+2014) on a copy
// of the machine, with safe Z 5 set again and the tool adopted.
[[nodiscard]] CamResult<TuningProject> create_tuning_project(const project::Machine& machine,
                                                             const tool::SharedTool& tool,
                                                             const std::string& material,
                                                             std::string_view title,
                                                             project::Vec3 stock);

// A preset under a fresh id with the name, the tool and its id and the
// material; every field unset.
tool::SharedToolPreset new_tuning_preset(std::string name, const tool::SharedTool& tool,
                                         const std::string& material);
// The laser grid's preset "<material> — tuning (ENGRAVE)" (or CUT) with the
// laser mode, the feed and the power, adopted into the project.
[[nodiscard]] CamResult<tool::SharedToolPreset> add_laser_tuning_preset(
    project::Project& project, const tool::SharedTool& tool, const std::string& material,
    bool engrave, double feed, int32_t power);

// How every pocket of a router or bridge grid cuts.
struct TuningPocketCut {
    double pocket_depth = 0.0;
    double feed = 0.0;    // mm/min
    double plunge = 0.0;  // mm/min
    double depth_of_cut = 0.0;
    int32_t rpm = 0;
};
// A preset under a fresh id with the cut's feeds, depth of cut and speed and
// stepover 0.4, adopted into the project.
[[nodiscard]] CamResult<tool::SharedToolPreset> add_router_tuning_preset(
    project::Project& project, const tool::SharedTool& tool, std::string name,
    const std::string& material, const TuningPocketCut& cut);
// A pocket (pocket kind, no islands) of the edge under a fresh id, pointed
// at the preset and the project, cutting down to −pocket_depth with the
// cut's values and stepover 0.4; not yet added to the project.
operation::SharedNode tuning_pocket(std::string name, const path::PathPtr& edge,
                                    const std::shared_ptr<project::Project>& project,
                                    const lib_base::Uuid& preset_id, const TuningPocketCut& cut);

// A closed path through the points, one line per edge (the last back to the
// first), every Z 0, under a fresh id.
path::PathPtr closed_polyline_path(std::string name, const std::vector<Point3D>& points);
// The square of side `size` with its lower-left corner at (x, y),
// counter-clockwise from that corner.
path::PathPtr cell_square_path(std::string name, double x, double y, double size);
// "cell_r<row>_c<col>".
std::string cell_path_name(uint64_t row, uint64_t col);

// One part of the paths (cleaned as imported paths are) under a fresh id,
// added to the project; a part that cannot be built is left out.
void add_cells_part(project::Project& project, std::string name,
                    const std::vector<path::PathPtr>& paths);

}  // namespace rid_uri::gcode::tuning
