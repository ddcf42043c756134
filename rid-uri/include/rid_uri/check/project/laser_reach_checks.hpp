#pragma once
// How far a laser operation's moves run past the stock, read from the job's
// programs. The beam overshoots each scan row and turns between rows with
// the beam off; beside an edge of the stock those moves leave it, further
// than the artwork's own outline says.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::check {

// The stock's outline in work coordinates.
struct StockOutline {
    double left = 0.0;
    double front = 0.0;
    double right = 0.0;
    double back = 0.0;
};

// The box of every positional move of the operation in the programs, arcs
// with their bulge, the back program of a two-sided job left out (it runs
// on the turned stock); none when no program holds a move of it.
struct MoveBox {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};
std::optional<MoveBox> operation_move_box(std::span<const toolpath::plan::Toolpath> programs,
                                          const std::array<uint8_t, 16>& operation_id);

// Whether the operation burns scan rows that overshoot their ends (fill,
// raster, halftone): before its job, its artwork's box falls short of its
// reach.
bool overshoots_rows(const operation::OperationNode& node);

// A warning naming how far the moves run past the stock and where, when
// they leave it by more than `slack` mm; none otherwise.
std::optional<ValidationIssue> laser_reach_issue(const std::string& name, const MoveBox& moves,
                                                 const StockOutline& stock, double slack);

}  // namespace rid_uri::check
