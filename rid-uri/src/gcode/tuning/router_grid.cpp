/*
 * Builds a project holding a grid of square test pockets for a rotary tool, one operation per
 * cell. Columns vary the feed, and the plunge rate with it; rows vary the spindle speed or the
 * depth of cut, as the speed flag selects. Tool, pocket depth, cell size and row values are
 * checked before anything is created. The project then gets one preset, a part made of all the
 * squares, and the pockets in sorted order. The first failure is returned in place of a grid.
 */
#include "rid_uri/gcode/tuning/router_grid.hpp"

#include <algorithm>
#include <compare>
#include <string>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/uuid.hpp"

namespace rid_uri::gcode::tuning {

namespace {

using lib_base::format_fixed_half_up;
using lib_base::format_short;

CamError refused(std::string message) {
    return CamError::invalid_argument(std::move(message));
}

// Keeps each square with its cell while the list is sorted, since both are needed later to make
// the pocket.
struct BuildCell {
    RouterGridCell cell;
    path::PathPtr square;
};

// The bit must fit twice across a cell at the pocket's depth.
CamResult<void> check_cell_fits_bit(const tool::Tool& tool, double pocket_depth, double cell_size) {
    // The diameter is taken at the pocket's depth because it may depend on depth, so pocket_depth
    // has to be checked before this call.
    const double d = tool.diameter_at(pocket_depth);
    // An exact fit is accepted: a 4 mm bit needs 8 mm, so an 8 mm cell passes and a 7.5 mm cell is
    // refused with 8.0 mm as the minimum.
    if (!(2.0 * d > cell_size)) {
        return {};
    }
    return std::unexpected(refused("A " + format_fixed_half_up(cell_size, 1) +
                                   " mm cell is too small for a " + format_fixed_half_up(d, 2) +
                                   " mm bit: it needs at least " +
                                   format_fixed_half_up(2.0 * d, 1) + " mm"));
}

// Checks the value that varies by row as a pair of bounds and the other one as a single value.
// Fields of the mode not chosen are not looked at.
CamResult<void> check_row_values(bool speed, const project::Machine& machine,
                                 const RouterGridValues& values) {
    if (speed) {
        // Equal speeds are refused, since the rows would then not differ.
        if (values.rpm_min >= values.rpm_max) {
            return std::unexpected(
                refused("Invalid RPM bounds: min=" + std::to_string(values.rpm_min) +
                        " max=" + std::to_string(values.rpm_max)));
        }
        if (auto low = check_rpm_in_machine_range(values.rpm_min, machine.min_rpm, machine.max_rpm);
            !low) {
            return low;
        }
        // The upper speed is compared with the machine's range only when the machine gives a
        // positive maximum.
        if (machine.max_rpm > 0) {
            if (auto high =
                    check_rpm_in_machine_range(values.rpm_max, machine.min_rpm, machine.max_rpm);
                !high) {
                return high;
            }
        }
        return check_depth_of_cut(values.depth_of_cut);
    }
    if (auto low = check_depth_of_cut(values.depth_of_cut_min); !low) {
        return low;
    }
    // The lower depth has passed its own check by now. The negated comparison refuses equal bounds
    // and also a NaN upper bound.
    if (!(values.depth_of_cut_min < values.depth_of_cut_max)) {
        return std::unexpected(
            refused("Invalid depth of cut bounds: min=" + format_short(values.depth_of_cut_min) +
                    " max=" + format_short(values.depth_of_cut_max)));
    }
    return check_rpm_in_machine_range(values.rpm, machine.min_rpm, machine.max_rpm);
}

// Either speed or depth of cut is spread over the rows while the other stays fixed, and every row
// repeats the same feeds. The returned order is the order in which the pockets are added to the
// project.
std::vector<BuildCell> build_cells(bool speed, const RouterGridValues& values,
                                   const TuningGridGeometry& geometry) {
    std::vector<BuildCell> cells;
    cells.reserve(geometry.rows * geometry.cols);
    // Cell size plus gap, so size 20 with gap 5 puts row 2 at 50 above the origin.
    const double pitch = geometry.cell_size + geometry.cell_gap;
    for (uint64_t r = 0; r < geometry.rows; ++r) {
        // The speed is rounded to a whole number, so neighbouring rows can share one when the
        // bounds lie close together.
        const int32_t rpm =
            speed ? round_half_up(spread(values.rpm_min, values.rpm_max, r, geometry.rows),
                                  values.rpm_min)
                  : values.rpm;
        const double depth =
            speed ? values.depth_of_cut
                  : spread(values.depth_of_cut_min, values.depth_of_cut_max, r, geometry.rows);
        for (uint64_t c = 0; c < geometry.cols; ++c) {
            const double x = geometry.origin_x + static_cast<double>(c) * pitch;
            const double y = geometry.origin_y + static_cast<double>(r) * pitch;
            // The same column has the same feed in every row, so a column can be compared from row
            // to row with only the row's value changing.
            const double feed = spread(values.feed_max, values.feed_min, c, geometry.cols);
            RouterGridCell cell{r,  c, feed, kPlungeFeedFactor * feed, depth, Point3D{x, y, 0.0},
                                rpm};
            cells.push_back(
                BuildCell{cell, cell_square_path(cell_path_name(r, c), x, y, geometry.cell_size)});
        }
    }
    // Row up; within a row the slowest feed first.
    std::stable_sort(cells.begin(), cells.end(), [](const BuildCell& a, const BuildCell& b) {
        // Rows are compared by index and not by their speed or depth, so rows whose speeds round
        // to the same number still stay apart.
        if (a.cell.row != b.cell.row) {
            return a.cell.row < b.cell.row;
        }
        // strong_order ranks every double, NaN included, which keeps the comparison valid for the
        // sort. Equal feeds keep their column order because the sort is stable.
        return std::strong_order(a.cell.feed_rate, b.cell.feed_rate) < 0;
    });
    return cells;
}

}  // namespace

CamResult<RouterGrid> build_router_tuning_grid(const project::Machine& machine,
                                               const tool::SharedTool& tool,
                                               const std::string& material, bool speed,
                                               const RouterGridValues& values,
                                               const TuningGridGeometry& geometry) {
    if (auto size = check_tuning_grid_size(geometry, values.feed_min, values.feed_max); !size) {
        return std::unexpected(std::move(size.error()));
    }
    // The null test comes first, as the class test and the fit check below both dereference the
    // tool.
    if (!tool || tool->tool_class() != tool::ToolClass::Spindle) {
        return std::unexpected(refused("A router tuning grid needs a rotary tool"));
    }
    if (auto depth = check_pocket_depth(values.pocket_depth); !depth) {
        return std::unexpected(std::move(depth.error()));
    }
    // Runs after the depth check because the bit's diameter is looked up at that depth.
    if (auto fits = check_cell_fits_bit(*tool, values.pocket_depth, geometry.cell_size); !fits) {
        return std::unexpected(std::move(fits.error()));
    }
    if (auto rows = check_row_values(speed, machine, values); !rows) {
        return std::unexpected(std::move(rows.error()));
    }

    // The stock is made higher than the pocket is deep by kPocketStockAllowance: a 3 mm pocket
    // asks for 3 mm plus that allowance.
    auto made =
        create_tuning_project(machine, tool, material, "Router tune",
                              tuning_stock(geometry, values.pocket_depth + kPocketStockAllowance));
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    const auto& project = made->project;
    // The preset holds row 0's values at the fastest feed.
    auto adopted = add_router_tuning_preset(
        *project, made->tool, material + " — tuning (ROUTER)", material,
        TuningPocketCut{values.pocket_depth, values.feed_max, kPlungeFeedFactor * values.feed_max,
                        speed ? values.depth_of_cut : values.depth_of_cut_min,
                        speed ? values.rpm_min : values.rpm});
    // Each pocket below stores this preset's id, so the build cannot go on without it.
    if (!adopted) {
        return std::unexpected(std::move(adopted.error()));
    }

    // Squares and pockets are both taken from this sorted list, so the part and the operations
    // follow the same order.
    const std::vector<BuildCell> cells = build_cells(speed, values, geometry);
    std::vector<path::PathPtr> squares;
    squares.reserve(cells.size());
    for (const auto& built : cells) {
        squares.push_back(built.square);
    }
    add_cells_part(*project, material + " (router tune)", squares);

    RouterGrid grid{project, {}};
    grid.cells.reserve(cells.size());
    for (const auto& built : cells) {
        const RouterGridCell& cell = built.cell;
        // All pockets share the full depth and the preset, while feed, plunge rate, depth of cut
        // and speed come from the cell. The name uses zero-based indices, so the first cell is
        // Pocket r0 c0.
        auto op =
            tuning_pocket("Pocket r" + std::to_string(cell.row) + " c" + std::to_string(cell.col),
                          built.square, project, (*adopted)->id(),
                          TuningPocketCut{values.pocket_depth, cell.feed_rate, cell.plunge_rate,
                                          cell.depth_of_cut, cell.rpm});
        // A refused pocket ends the build, and the pockets added before it are not returned as a
        // partial grid.
        if (auto added = project->add_operation(op); !added) {
            return std::unexpected(std::move(added.error()));
        }
        // Added in step with the operations, so the position in grid.cells matches the order of
        // the pockets.
        grid.cells.push_back(cell);
    }
    return grid;
}

}  // namespace rid_uri::gcode::tuning
