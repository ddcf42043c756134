/*
 * Supplies the steps that tuning grids are put together from: checks on the values, the spacing
 * and stock arithmetic, and the making of projects, presets, paths and pocket operations. The
 * checks build nothing and answer a bad value with an invalid-argument error that quotes it. The
 * project has to be created first, because presets are adopted into it, and a pocket operation
 * then refers to an adopted preset by id. Router presets and pocket operations are filled from the
 * same cut values, so the two agree.
 */
#include "rid_uri/gcode/tuning/grid_blocks.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path_segment.hpp"

namespace rid_uri::gcode::tuning {

using lib_base::Uuid;

namespace {

using lib_base::format_short;

CamError refused(std::string message) {
    return CamError::invalid_argument(std::move(message));
}

// Zero, negative numbers, infinity and NaN all fail; NaN does so because every comparison with it
// is false.
bool positive_finite(double value) {
    return value > 0.0 && std::isfinite(value);
}

}  // namespace

CamResult<void> check_tuning_grid_size(const TuningGridGeometry& geometry, double feed_min,
                                       double feed_max) {
    // Tested before the product below, so a zero count never reaches the cell limit.
    if (geometry.rows < 2 || geometry.cols < 2) {
        return std::unexpected(refused("Grid must be at least 2×2; got " +
                                       std::to_string(geometry.rows) + "×" +
                                       std::to_string(geometry.cols)));
    }
    // Both counts fit 32 bits, so the product cannot overflow.
    if (auto cells =
            check_tuning_grid_cells(geometry.rows * geometry.cols, "use fewer rows or columns");
        !cells) {
        return cells;
    }
    // Written as what must hold, so that a NaN is refused too.
    if (!(feed_min > 0.0 && feed_min < feed_max)) {
        return std::unexpected(refused("Invalid feed bounds: min=" + format_short(feed_min) +
                                       " max=" + format_short(feed_max)));
    }
    // A gap of zero is allowed and makes the cells touch, while a cell must have some size.
    if (!(geometry.cell_size > 0.0 && geometry.cell_gap >= 0.0)) {
        return std::unexpected(
            refused("Invalid cell geometry: size=" + format_short(geometry.cell_size) +
                    " gap=" + format_short(geometry.cell_gap)));
    }
    return {};
}

// A count equal to the limit still passes. The advice ends the message, so each caller can name
// the count its user is able to lower.
CamResult<void> check_tuning_grid_cells(uint64_t cells, std::string_view advice) {
    if (cells <= kMaxTuningGridCells) {
        return {};
    }
    return std::unexpected(
        refused("A tuning grid of " + std::to_string(cells) + " cells is more than the limit of " +
                std::to_string(kMaxTuningGridCells) + "; " + std::string(advice)));
}

CamResult<void> check_depth_of_cut(double value) {
    if (positive_finite(value)) {
        return {};
    }
    return std::unexpected(refused("Depth of cut must be positive, got " + format_short(value)));
}

CamResult<void> check_pocket_depth(double value) {
    if (positive_finite(value)) {
        return {};
    }
    return std::unexpected(refused("Pocket depth must be positive, got " + format_short(value)));
}

CamResult<void> check_rpm_in_machine_range(int32_t rpm, int32_t machine_min, int32_t machine_max) {
    // A maximum of zero or less switches the whole range off, the minimum included, and leaves
    // only the floor of 1. For 5000 to 24000 both ends pass and 4999 fails; with a maximum of 0,
    // 300 passes whatever the minimum.
    const bool fits = rpm >= 1 && (machine_max <= 0 || (rpm >= machine_min && rpm <= machine_max));
    if (fits) {
        return {};
    }
    return std::unexpected(
        refused("RPM " + std::to_string(rpm) + " is outside the machine's range [" +
                std::to_string(machine_min) + ", " + std::to_string(machine_max) + "]"));
}

double spread(double a, double b, uint64_t index, uint64_t count) {
    // Protects the division below: a count of 1 would divide by zero, and 0 would wrap round in
    // the unsigned subtraction.
    if (count < 2) {
        return a;
    }
    // Index 0 gives a and the last index gives b, in even steps, and b may be the smaller. From
    // 100 to 500 over five values, index 1 has t = 0.25 and gives 200.
    const double t = static_cast<double>(index) / static_cast<double>(count - 1);
    return a + t * (b - a);
}

int32_t round_half_up(double value, int32_t fallback) {
    // Halves go towards positive infinity, not away from zero: 2.5 gives 3 and -2.5 gives -2.
    const double rounded = std::floor(value + 0.5);
    // Both bounds are exact doubles; a NaN fails both tests.
    constexpr double kLow = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<int32_t>::max());
    // The range must be tested before the cast, since converting a double that does not fit an
    // int32_t is undefined behaviour.
    if (!(rounded >= kLow && rounded <= kHigh)) {
        return fallback;
    }
    return static_cast<int32_t>(rounded);
}

project::Vec3 tuning_stock(const TuningGridGeometry& geometry, double height) {
    // Measured from the stock's own corner, so the origin counts as well. Five cells of 10 with
    // gaps of 2 from an origin of 5 end at 5 + 50 + 8 = 63, and the margin comes on top.
    const auto extent = [&](double origin, uint64_t count) {
        const auto n = static_cast<double>(count);
        return origin + n * geometry.cell_size + (n - 1.0) * geometry.cell_gap + kTuningStockMargin;
    };
    // Columns run along X and rows along Y, so the counts must not be swapped here.
    return project::Vec3{extent(geometry.origin_x, geometry.cols),
                         extent(geometry.origin_y, geometry.rows), height};
}

std::shared_ptr<project::Project> new_grid_project(std::string name, std::string material,
                                                   project::Machine machine, project::Vec3 stock) {
    return project::Project::create(std::move(name), std::move(material), stock,
                                    std::move(machine));
}

CamResult<TuningProject> create_tuning_project(const project::Machine& machine,
                                               const tool::SharedTool& tool,
                                               const std::string& material, std::string_view title,
                                               project::Vec3 stock) {
    auto project =
        new_grid_project(material + " — " + std::string(title) + " grid", material, machine, stock);
    project->set_safe_z(kTuningSafeZ);
    // The result carries the adopted tool, and later steps should use that one, not the argument.
    auto adopted = project::Project::adopt_tool(project->downgrade(), tool);
    if (!adopted) {
        return std::unexpected(std::move(adopted.error()));
    }
    return TuningProject{std::move(project), std::move(*adopted)};
}

// Each call draws a fresh id, so presets made from equal arguments are still distinct. The preset
// belongs to no project until it is adopted.
tool::SharedToolPreset new_tuning_preset(std::string name, const tool::SharedTool& tool,
                                         const std::string& material) {
    return tool::ToolPreset::create(lib_base::Uuid::new_v4(), std::move(name), std::nullopt, tool,
                                    material);
}

CamResult<tool::SharedToolPreset> add_laser_tuning_preset(project::Project& project,
                                                          const tool::SharedTool& tool,
                                                          const std::string& material, bool engrave,
                                                          double feed, int32_t power) {
    auto preset = new_tuning_preset(material + " — tuning (" + (engrave ? "ENGRAVE" : "CUT") + ")",
                                    tool, material);
    // Works on a copy of the fields and sets it back whole, so whatever is not assigned here keeps
    // the value the new preset came with.
    tool::PresetFields fields = preset->fields();
    fields.laser_mode = engrave ? property::LaserMode::Engrave : property::LaserMode::Cut;
    fields.h_feed_rate = feed;
    fields.power = power;
    preset->set_fields(std::move(fields));
    // Adopted last, so the project receives the preset with its values already in place.
    return project::Project::adopt_tool_preset(project.downgrade(), std::move(preset));
}

CamResult<tool::SharedToolPreset> add_router_tuning_preset(project::Project& project,
                                                           const tool::SharedTool& tool,
                                                           std::string name,
                                                           const std::string& material,
                                                           const TuningPocketCut& cut) {
    auto preset = new_tuning_preset(std::move(name), tool, material);
    // The same copy, change and set back as for the laser preset, with the plunge feed, depth of
    // cut, stepover and speed that a pocket needs.
    tool::PresetFields fields = preset->fields();
    fields.h_feed_rate = cut.feed;
    fields.v_feed_rate = cut.plunge;
    fields.depth_of_cut = cut.depth_of_cut;
    fields.stepover = kTuningStepover;
    fields.rpm = cut.rpm;
    preset->set_fields(std::move(fields));
    return project::Project::adopt_tool_preset(project.downgrade(), std::move(preset));
}

// Makes the operation and ties it to the project and the preset, but does not add it to the
// project's tree; the caller does that with add_operation and handles its failure.
operation::SharedNode tuning_pocket(std::string name, const path::PathPtr& edge,
                                    const std::shared_ptr<project::Project>& project,
                                    const Uuid& preset_id, const TuningPocketCut& cut) {
    auto op = operation::pocket::PocketOperation::create(operation::pocket::PocketKind::Pocket,
                                                         Uuid::new_v4(), std::move(name), edge, {});
    auto& core = op->core();
    core.set_tool_preset_id(preset_id);
    core.set_project(project);
    // The cut holds its depth as a positive number, while the operation's end depth is a height
    // below zero: a 6 mm pocket ends at -6.
    core.set_end_depth(-cut.pocket_depth);
    core.set_h_feed_rate(cut.feed);
    core.set_v_feed_rate(cut.plunge);
    core.set_depth_of_cut(cut.depth_of_cut);
    core.set_stepover(kTuningStepover);
    core.set_rpm(cut.rpm);
    return op;
}

// The points should not repeat the first one at the end, as the closing segment is added here and
// a repeat would make it zero length.
path::PathPtr closed_polyline_path(std::string name, const std::vector<Point3D>& points) {
    path::SegmentList segments;
    segments.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // The remainder brings the last segment back to the start: of four points, segment 3 runs
        // from point 3 to point 0. An empty list never enters the loop, so there is no remainder
        // by zero.
        segments.push_back(path::PathSegment::line(points[i], points[(i + 1) % points.size()]));
    }
    return std::make_shared<path::BasePath>(
        path::BasePath::create(std::move(name), std::move(segments), true));
}

// (x, y) is the lower left corner, and the corners run counter-clockwise from it.
path::PathPtr cell_square_path(std::string name, double x, double y, double size) {
    return closed_polyline_path(std::move(name),
                                {Point3D{x, y, 0.0}, Point3D{x + size, y, 0.0},
                                 Point3D{x + size, y + size, 0.0}, Point3D{x, y + size, 0.0}});
}

// The numbers go in as passed, without adding one: row 2, column 0 gives "cell_r2_c0".
std::string cell_path_name(uint64_t row, uint64_t col) {
    return "cell_r" + std::to_string(row) + "_c" + std::to_string(col);
}

void add_cells_part(project::Project& project, std::string name,
                    const std::vector<path::PathPtr>& paths) {
    part::PathMap map;
    for (const auto& path : paths) {
        // Keyed by path id, and emplace keeps the entry already there, so a path listed twice
        // enters the part once.
        map.emplace(path->id(), path);
    }
    auto part = part::BasePart::from_paths(std::move(name), map);
    if (part) {
        project.add_part(std::move(*part));
    }
}

}  // namespace rid_uri::gcode::tuning
