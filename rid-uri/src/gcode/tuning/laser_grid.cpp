/*
 * Builds a project holding a grid of square laser test cells, one operation per cell, either all
 * engraved or all cut. Columns vary the feed; rows vary the power when engraving and the number of
 * passes when cutting. The input is checked first, then the project, its stock and one shared
 * preset are made, and only then are the cells computed, sorted and turned into operations. The
 * sorted list feeds the part, the project's operations and the returned cells, so all three follow
 * one order. The first failure ends the build and is returned in place of a grid.
 */
#include "rid_uri/gcode/tuning/laser_grid.hpp"

#include <algorithm>
#include <compare>
#include <string>
#include <utility>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::gcode::tuning {

using lib_base::Uuid;

namespace {

using property::PropertyValue;

CamError refused(std::string message) {
    return CamError::invalid_argument(std::move(message));
}

// A cell with the square it burns, while the grid is built.
struct BuildCell {
    // Cell and square move together through the sort, so a square cannot end up with another
    // cell's settings.
    LaserGridCell cell;
    path::PathPtr square;
};

// Checks only the fields the chosen mode uses: pass bounds and thickness are ignored when
// engraving, power bounds when cutting.
CamResult<void> check_values(bool engrave, const LaserGridValues& values) {
    if (engrave) {
        // Zero is a valid lowest power, but the bounds must differ: 0 to 80 passes, 50 to 50 is
        // refused.
        if (!(values.power_min >= 0 && values.power_min < values.power_max)) {
            return std::unexpected(
                refused("Invalid power bounds: min=" + std::to_string(values.power_min) +
                        " max=" + std::to_string(values.power_max)));
        }
        return {};
    }
    // Unlike the power bounds, equal pass bounds are accepted: 2 to 2 gives a grid where only the
    // feed varies.
    if (!(values.passes_min >= 1 && values.passes_max >= values.passes_min)) {
        return std::unexpected(
            refused("Invalid pass bounds: min=" + std::to_string(values.passes_min) +
                    " max=" + std::to_string(values.passes_max)));
    }
    // The negated comparison refuses NaN as well as zero and negative thicknesses.
    if (!(values.material_thickness > 0.0)) {
        return std::unexpected(refused("materialThickness must be positive"));
    }
    return {};
}

// Relies on check_values having passed: when engraving, the lowest power is then known to be below
// the highest, so only the highest is compared with the tool's limit.
CamResult<void> check_power(bool engrave, const LaserGridValues& values, int32_t max_power) {
    if (engrave) {
        if (values.power_max > max_power) {
            return std::unexpected(refused("powerMax " + std::to_string(values.power_max) +
                                           " exceeds tool maxPower " + std::to_string(max_power)));
        }
        return {};
    }
    // Both ends are allowed. With a limit of 100, powers 1 and 100 pass while 0 and 101 are
    // refused.
    if (values.power < 1 || values.power > max_power) {
        return std::unexpected(refused("power " + std::to_string(values.power) +
                                       " out of range [1, " + std::to_string(max_power) + "]"));
    }
    return {};
}

// Works out power, passes and step once per row and the feed per column, then sorts the cells into
// the order in which the caller adds their operations. After the sort, row and col still name the
// place on the grid, not the place in the list.
std::vector<BuildCell> build_cells(bool engrave, const LaserGridValues& values,
                                   const TuningGridGeometry& geometry) {
    std::vector<BuildCell> cells;
    cells.reserve(geometry.rows * geometry.cols);
    // Distance between the same corners of neighbouring cells: size 10 with gap 2 gives 12, so
    // column 3 starts 36 from the origin.
    const double pitch = geometry.cell_size + geometry.cell_gap;
    for (uint64_t r = 0; r < geometry.rows; ++r) {
        // These values stand for whatever the mode does not vary: cutting keeps this power in
        // every row, engraving keeps one pass and no step.
        int32_t power = values.power;
        int32_t passes = 1;
        double z_step = 0.0;
        if (engrave) {
            power = round_half_up(spread(values.power_min, values.power_max, r, geometry.rows), 0);
        } else {
            passes =
                round_half_up(spread(values.passes_min, values.passes_max, r, geometry.rows), 1);
            // The first pass at the top, the last at the bottom of the material.
            z_step = passes < 2 ? 0.0 : values.material_thickness / (passes - 1);
        }
        for (uint64_t c = 0; c < geometry.cols; ++c) {
            const double x = geometry.origin_x + static_cast<double>(c) * pitch;
            const double y = geometry.origin_y + static_cast<double>(r) * pitch;
            LaserGridCell cell{r,
                               c,
                               spread(values.feed_max, values.feed_min, c, geometry.cols),
                               z_step,
                               Point3D{x, y, 0.0},
                               power,
                               passes};
            cells.push_back(
                BuildCell{cell, cell_square_path(cell_path_name(r, c), x, y, geometry.cell_size)});
        }
    }
    // Engrave by power up, cut by passes up; then the faster cell first.
    std::stable_sort(cells.begin(), cells.end(), [engrave](const BuildCell& a, const BuildCell& b) {
        // Rounding can give several rows the same key, as with 1 to 2 passes over four rows. Their
        // cells are then ordered by feed across those rows, not row by row.
        const int32_t ka = engrave ? a.cell.power : a.cell.num_passes;
        const int32_t kb = engrave ? b.cell.power : b.cell.num_passes;
        if (ka != kb) {
            return ka < kb;
        }
        // The swapped arguments put the higher feed first. strong_order ranks every double, NaN
        // included, so the comparison stays consistent as the sort requires. Equal feeds keep the
        // lower row first, because cells were pushed row by row.
        return std::strong_order(b.cell.feed_rate, a.cell.feed_rate) < 0;
    });
    return cells;
}

// Points the new operation at the shared preset, then gives it the cell's own feed and settings.
// The caller still has to add it to the project.
CamResult<operation::SharedNode> cell_operation(bool engrave, const BuildCell& built,
                                                const std::shared_ptr<project::Project>& project,
                                                const Uuid& preset_id) {
    const LaserGridCell& cell = built.cell;
    const std::string where = "r" + std::to_string(cell.row) + " c" + std::to_string(cell.col);
    if (engrave) {
        auto op = operation::LaserEngraveOperation::create(Uuid::new_v4(), "Engrave " + where,
                                                           built.square.get());
        op->core().set_tool_preset_id(preset_id);
        op->core().set_project(project);
        op->core().set_h_feed_rate(cell.feed_rate);
        if (auto set = op->settings()->set("power", PropertyValue::of_int(cell.power)); !set) {
            return std::unexpected(std::move(set.error()));
        }
        return op;
    }
    auto op = operation::LaserContourOperation::create(Uuid::new_v4(), "Cut " + where,
                                                       built.square.get());
    op->core().set_tool_preset_id(preset_id);
    op->core().set_project(project);
    const std::pair<const char*, PropertyValue> settings[] = {
        {"side", PropertyValue::of_enum("ON_LINE")},
        {"power", PropertyValue::of_int(cell.power)},
        {"numPasses", PropertyValue::of_int(cell.num_passes)},
        {"zStep", PropertyValue::of_double(cell.z_step)},
    };
    op->core().set_h_feed_rate(cell.feed_rate);
    // The first refused setting ends the loop, and the partly configured operation is not
    // returned.
    for (const auto& [key, value] : settings) {
        if (auto set = op->settings()->set(key, value); !set) {
            return std::unexpected(std::move(set.error()));
        }
    }
    return op;
}

}  // namespace

CamResult<LaserGrid> build_laser_tuning_grid(const project::Machine& machine,
                                             const tool::SharedTool& tool,
                                             const std::string& material, bool engrave,
                                             const LaserGridValues& values,
                                             const TuningGridGeometry& geometry) {
    if (auto size = check_tuning_grid_size(geometry, values.feed_min, values.feed_max); !size) {
        return std::unexpected(std::move(size.error()));
    }
    if (auto checked = check_values(engrave, values); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // A missing tool and a tool of another kind both end up as null here, so one test refuses
    // both.
    const auto* laser = tool ? tool->as<tool::LaserTool>() : nullptr;
    if (laser == nullptr) {
        return std::unexpected(refused("A tuning grid needs a laser tool"));
    }
    if (auto power = check_power(engrave, values, laser->spec().max_power); !power) {
        return std::unexpected(std::move(power.error()));
    }

    auto made =
        create_tuning_project(machine, tool, material, engrave ? "Engrave tune" : "Cut tune",
                              tuning_stock(geometry, kLaserStockHeight));
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    const auto& project = made->project;
    // Cutting goes through the whole material, so the stock must be at least the material's
    // thickness plus kLaserStockHeight. Width and length stay as they were, and a stock that is
    // already higher is not lowered.
    if (!engrave) {
        const project::Vec3 stock = project->stock();
        project->set_stock(project::Vec3{
            stock.x, stock.y, std::max(stock.z, values.material_thickness + kLaserStockHeight)});
    }
    // The preset takes the fastest feed and, when engraving, the highest power. It is added to the
    // tool held by the new project's result, not to the one passed in.
    auto preset = add_laser_tuning_preset(*project, made->tool, material, engrave, values.feed_max,
                                          engrave ? values.power_max : values.power);
    if (!preset) {
        return std::unexpected(std::move(preset.error()));
    }

    const std::vector<BuildCell> cells = build_cells(engrave, values, geometry);
    std::vector<path::PathPtr> squares;
    squares.reserve(cells.size());
    for (const auto& built : cells) {
        squares.push_back(built.square);
    }
    add_cells_part(*project, material + (engrave ? " (engrave tune)" : " (cut tune)"), squares);

    LaserGrid grid{project, {}, engrave};
    grid.cells.reserve(cells.size());
    for (const auto& built : cells) {
        // Every cell refers to the same preset; the cells differ through the values set on their
        // operations.
        auto op = cell_operation(engrave, built, project, (*preset)->id());
        if (!op) {
            return std::unexpected(std::move(op.error()));
        }
        if (auto added = project->add_operation(*op); !added) {
            return std::unexpected(std::move(added.error()));
        }
        // Recorded only after the project accepted the operation, so entry i of the grid describes
        // the i-th operation added here.
        grid.cells.push_back(built.cell);
    }
    return grid;
}

}  // namespace rid_uri::gcode::tuning
