/*
 * Builds a project that cuts a test grid of thin strips, each left standing between two pockets:
 * one row along X, one along Y and one at 45°, with the strip width falling along the row. The
 * values are checked before anything is created; then cell pitch and stock are worked out, and the
 * project and its preset are made. Cells and pocket paths are filled in the same loop, two paths
 * to a cell, and the operations are made from them afterwards by index, so the two lists must keep
 * the same order.
 */
#include "rid_uri/gcode/tuning/bridge_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "lib_base/number_text.hpp"
#include "rid_uri/gcode/tuning/grid_blocks.hpp"

namespace rid_uri::gcode::tuning {

namespace {

using lib_base::format_fixed_half_up;
using lib_base::format_short;

// cos 45° = sin 45°, as written in every grid.
constexpr double kHalfRoot2 = 0.7071067811865476;

CamError refused(std::string message) {
    return CamError::invalid_argument(std::move(message));
}

// The lower-case form goes into path names, while to_string gives the upper-case one for operation
// names.
std::string_view lower_axis_name(BridgeAxis axis) {
    switch (axis) {
        case BridgeAxis::X:
            return "x";
        case BridgeAxis::Y:
            return "y";
        case BridgeAxis::XY:
            break;
    }
    return "xy";
}

CamResult<void> check_values(const project::Machine& machine, const tool::SharedTool& tool,
                             const BridgeGridValues& values) {
    // The null test must come first, as the tool's class is read through the pointer.
    if (!tool || tool->tool_class() != tool::ToolClass::Spindle) {
        return std::unexpected(refused("A bridge grid needs a rotary tool"));
    }
    // With a single strip spread would return the maximum alone, and the minimum would never be
    // cut.
    if (values.cols < 2) {
        return std::unexpected(refused("A bridge grid needs at least 2 strips a row, got " +
                                       std::to_string(values.cols)));
    }
    // Three rows, one for each axis, so the limit is tested on three times the columns.
    if (auto cells = check_tuning_grid_cells(3 * values.cols, "use fewer strips a row"); !cells) {
        return cells;
    }
    // Stated as what must hold, so a NaN in either bound is refused. The minimum needs no finite
    // test of its own, being below a finite maximum.
    if (!(values.bridge_min > 0.0 && std::isfinite(values.bridge_max) &&
          values.bridge_min < values.bridge_max)) {
        return std::unexpected(
            refused("Invalid strip width bounds: min=" + format_short(values.bridge_min) +
                    " max=" + format_short(values.bridge_max)));
    }
    if (auto depth = check_pocket_depth(values.pocket_depth); !depth) {
        return depth;
    }
    if (!(values.feed > 0.0 && std::isfinite(values.feed))) {
        return std::unexpected(refused("Feed must be positive, got " + format_short(values.feed)));
    }
    if (auto depth = check_depth_of_cut(values.depth_of_cut); !depth) {
        return depth;
    }
    return check_rpm_in_machine_range(values.rpm, machine.min_rpm, machine.max_rpm);
}

// The two pockets of a cell centred on (cx, cy) around a strip of width
// `width`, each `across` wide: row 0 along X, row 1 along Y, row 2 row 0's
// turned 45° counter-clockwise about the centre.
std::array<std::vector<Point3D>, 2> pocket_corners(BridgeAxis axis, double cx, double cy,
                                                   double width, double across) {
    // The strip's edges lie h either side of the centre line, and the pockets reach outwards from
    // there. For a strip 2 wide and pockets 18 across, h is 1 and the pockets span -19 to -1 and 1
    // to 19.
    const double h = width / 2.0;
    const double l = kBridgePocketLength / 2.0;
    // As offsets (u, v) from the centre.
    using Offsets = std::vector<std::pair<double, double>>;
    Offsets a;
    Offsets b;
    if (axis == BridgeAxis::Y) {
        // All four corner lists run counter-clockwise, and the 45° turn keeps that sense, so the
        // pockets are wound alike in each row.
        a = {{h + across, -l}, {h + across, l}, {h, l}, {h, -l}};
        b = {{-h, -l}, {-h, l}, {-h - across, l}, {-h - across, -l}};
    } else {
        a = {{-l, -h - across}, {l, -h - across}, {l, -h}, {-l, -h}};
        b = {{-l, h}, {l, h}, {l, h + across}, {-l, h + across}};
    }
    const auto place = [&](const Offsets& offsets) {
        std::vector<Point3D> points;
        for (const auto& [u, v] : offsets) {
            if (axis == BridgeAxis::XY) {
                // A turn by 45° about the centre: the offset (1, 0) goes to about (0.707, 0.707).
                points.push_back(
                    Point3D{cx + (u - v) * kHalfRoot2, cy + (u + v) * kHalfRoot2, 0.0});
            } else {
                points.push_back(Point3D{cx + u, cy + v, 0.0});
            }
        }
        return points;
    };
    return {place(a), place(b)};
}

}  // namespace

std::string_view to_string(BridgeAxis axis) {
    switch (axis) {
        case BridgeAxis::X:
            return "X";
        case BridgeAxis::Y:
            return "Y";
        case BridgeAxis::XY:
            break;
    }
    return "XY";
}

CamResult<BridgeGrid> build_bridge_grid(const project::Machine& machine,
                                        const tool::SharedTool& tool, const std::string& material,
                                        const BridgeGridValues& values) {
    if (auto checked = check_values(machine, tool, values); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Taken at the pocket's depth, since a tool's diameter may change along its length.
    const double d = tool->diameter_at(values.pocket_depth);
    const double across = 3.0 * d;
    // The size across the widest strip and its two pockets: a 6 mm diameter and a 2 mm maximum
    // give pockets 18 across and an extent of 38.
    const double extent = 2.0 * across + values.bridge_max;
    // One square pitch has to hold a cell in all three directions. A block turned 45° fills a
    // square of side (length + width) × cos 45°, so 38 by 20 needs about 41.0, more than either
    // side.
    const double pitch =
        std::max({extent, kBridgePocketLength, (extent + kBridgePocketLength) * kHalfRoot2});
    const auto cols = static_cast<double>(values.cols);
    // There is one gap fewer than there are cells, both ways. The origin is counted in because the
    // grid starts that far into the stock.
    const project::Vec3 stock{
        values.origin_x + cols * pitch + kBridgeCellGap * (cols - 1.0) + kTuningStockMargin,
        values.origin_y + 3.0 * pitch + 2.0 * kBridgeCellGap + kTuningStockMargin,
        values.pocket_depth + kPocketStockAllowance};

    auto made = create_tuning_project(machine, tool, material, "Bridge tune", stock);
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    const auto& project = made->project;
    const TuningPocketCut cut{values.pocket_depth, values.feed, kPlungeFeedFactor * values.feed,
                              values.depth_of_cut, values.rpm};
    // Built on the tool the project adopted, not on the one passed in.
    auto preset = add_router_tuning_preset(*project, made->tool, material + " — tuning (BRIDGES)",
                                           material, cut);
    if (!preset) {
        return std::unexpected(std::move(preset.error()));
    }

    BridgeGrid grid{{}, project};
    grid.cells.reserve(3 * values.cols);
    std::vector<path::PathPtr> pockets;
    pockets.reserve(6 * values.cols);
    for (uint64_t r = 0; r < 3; ++r) {
        // The row number is cast to the axis, so the enumerators must stay numbered 0 to 2 in the
        // order X, Y, XY.
        const auto axis = static_cast<BridgeAxis>(r);
        for (uint64_t c = 0; c < values.cols; ++c) {
            // The maximum comes first, so column 0 has the widest strip: 3 down to 1 over five
            // columns gives 3, 2.5, 2, 1.5, 1.
            const double width = spread(values.bridge_max, values.bridge_min, c, values.cols);
            const double x = values.origin_x + static_cast<double>(c) * (pitch + kBridgeCellGap);
            const double y = values.origin_y + static_cast<double>(r) * (pitch + kBridgeCellGap);
            // Centred in its square, so a narrower strip draws both pockets inwards by the same
            // amount and leaves their size alone.
            const auto corners =
                pocket_corners(axis, x + pitch / 2.0, y + pitch / 2.0, width, across);
            const std::string stem =
                "bridge_" + std::string(lower_axis_name(axis)) + "_c" + std::to_string(c) + "_";
            pockets.push_back(closed_polyline_path(stem + "a", corners[0]));
            pockets.push_back(closed_polyline_path(stem + "b", corners[1]));
            // The point stored is the cell's lower left corner, not the centre used for the
            // pockets.
            grid.cells.push_back(BridgeGridCell{r, c, width, Point3D{x, y, 0.0}, axis});
        }
    }
    add_cells_part(*project, material + " (bridge tune)", pockets);

    for (size_t i = 0; i < pockets.size(); ++i) {
        // Pockets 2k and 2k + 1 belong to cell k: pocket 7 is side b of cell 3.
        const BridgeGridCell& cell = grid.cells[i / 2];
        const std::string name = "Bridge " + std::string(to_string(cell.axis)) + " " +
                                 format_fixed_half_up(cell.bridge_width, 2) + " mm " +
                                 (i % 2 == 0 ? "a" : "b");
        auto op = tuning_pocket(name, pockets[i], project, (*preset)->id(), cut);
        if (auto added = project->add_operation(op); !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return grid;
}

}  // namespace rid_uri::gcode::tuning
