/*
 * Measures how far a laser operation's planned moves reach in X and Y, and warns when they pass
 * the stock's edges. The moves are gathered from the programs' group spans into one box, with arcs
 * widened to their true extent, and that box is then compared with the four stock edges. An
 * operation without planned moves yields no box, which leaves the caller to judge it by other
 * means.
 */
#include "rid_uri/check/project/laser_reach_checks.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/toolpath/plan/program_stage.hpp"

namespace rid_uri::check {

namespace {

// The first point creates the box with no size, so no made-up origin gets into the extent; later
// points only widen it.
void take(std::optional<MoveBox>& box, double x, double y) {
    if (!box) {
        box = MoveBox{x, y, x, y};
        return;
    }
    box->min_x = std::min(box->min_x, x);
    box->min_y = std::min(box->min_y, y);
    box->max_x = std::max(box->max_x, x);
    box->max_y = std::max(box->max_y, y);
}

// An arc bulges past its end points where it crosses the directions of the
// axes: each of the four points at 0°, 90°, 180° and 270° about the centre
// that the sweep from `from` to `to` passes. An arc that ends where it
// starts is a whole circle.
void take_arc(std::optional<MoveBox>& box, const Point3D& from, const Point3D& to,
              const Point3D& centre, bool clockwise) {
    const double radius = std::hypot(from.x - centre.x, from.y - centre.y);
    const double two_pi = 2.0 * std::numbers::pi;
    // fmod keeps the sign of its input, so a turn is added and the remainder taken again: -90°
    // becomes 270°, never a negative angle.
    const auto ccw_angle = [&](double a) {
        return std::fmod(std::fmod(a, two_pi) + two_pi, two_pi);
    };
    const double start = std::atan2(from.y - centre.y, from.x - centre.x);
    const double end = std::atan2(to.y - centre.y, to.x - centre.x);
    // The sweep counter-clockwise from the arc's low end.
    const double low = clockwise ? end : start;
    const double high = clockwise ? start : end;
    double sweep = ccw_angle(high - low);
    if (sweep == 0.0) {
        sweep = two_pi;
    }
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double angle = quarter * std::numbers::pi / 2.0;
        // A counter-clockwise arc from (1, 0) to (-1, 0) about the origin has low 0° and sweep
        // 180°. The quarter at 90° passes and adds (0, 1), which neither end point shows; 270° is
        // beyond the sweep and adds nothing.
        if (ccw_angle(angle - low) <= sweep) {
            take(box, centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
        }
    }
}

}  // namespace

// One operation may have several spans across several programs; all that match its id widen the
// same box. The result is empty when no positional move was found.
std::optional<MoveBox> operation_move_box(std::span<const toolpath::plan::Toolpath> programs,
                                          const std::array<uint8_t, 16>& operation_id) {
    using toolpath::plan::MoveType;
    std::optional<MoveBox> box;
    for (const toolpath::plan::Toolpath& program : programs) {
        if (toolpath::plan::program_stage(program.pass) == toolpath::plan::ProgramStage::Back) {
            continue;
        }
        for (const toolpath::plan::GroupSpan& span : program.group_spans) {
            if (span.operation_id != operation_id) {
                continue;
            }
            // The span's end is clamped to the moves present, so the loops below cannot index past
            // them.
            const uint64_t end = std::min<uint64_t>(span.end_move, program.moves.size());
            // Where the tool stands before the group's first move: an arc
            // starts there.
            std::optional<Point3D> at;
            // The test reads i before lowering it, so the unsigned counter starts at the move
            // before the group and stops after index 0 without wrapping into the body.
            for (uint64_t i = std::min(span.first_move, end); i-- > 0;) {
                if (toolpath::plan::is_positional(program.moves[i].type)) {
                    at = program.moves[i].target;
                    break;
                }
            }
            for (uint64_t i = span.first_move; i < end; ++i) {
                const toolpath::plan::ToolMove& move = program.moves[i];
                if (!toolpath::plan::is_positional(move.type)) {
                    continue;
                }
                // The exchange hands back the previous position while storing the new one. An arc
                // with no known position before it adds just its end point.
                const std::optional<Point3D> from = std::exchange(at, move.target);
                take(box, move.target.x, move.target.y);
                if ((move.type == MoveType::ArcCw || move.type == MoveType::ArcCcw) &&
                    move.arc_center && from) {
                    take_arc(box, *from, move.target, *move.arc_center,
                             move.type == MoveType::ArcCw);
                }
            }
        }
    }
    return box;
}

// A node without a type name compares unequal to each of these and gives false.
bool overshoots_rows(const operation::OperationNode& node) {
    const std::optional<std::string_view> kind = operation::operation_type_name(node);
    return kind == "laser_fill" || kind == "laser_raster" || kind == "laser_halftone";
}

// Reports just the side that is passed furthest. With the right edge at 300 and moves up to
// 304.237, beyond is 4.237 and is shown as 4.24 mm.
std::optional<ValidationIssue> laser_reach_issue(const std::string& name, const MoveBox& moves,
                                                 const StockOutline& stock, double slack) {
    struct Side {
        char axis;
        double reach;
        double edge;
        double beyond;
    };
    // A positive beyond lies outside the stock, a negative one inside, so the four sides compare
    // directly whichever way they face.
    const Side sides[] = {
        {'X', moves.min_x, stock.left, stock.left - moves.min_x},
        {'X', moves.max_x, stock.right, moves.max_x - stock.right},
        {'Y', moves.min_y, stock.front, stock.front - moves.min_y},
        {'Y', moves.max_y, stock.back, moves.max_y - stock.back},
    };
    const Side* worst = &sides[0];
    for (const Side& side : sides) {
        if (side.beyond > worst->beyond) {
            worst = &side;
        }
    }
    // An overrun equal to the slack is still accepted.
    if (!(worst->beyond > slack)) {
        return std::nullopt;
    }
    // Rounded up to a hundredth, so that the distance said is never short
    // of the one the machine travels.
    const double shown = std::ceil(worst->beyond * 100.0 - 1e-9) / 100.0;
    // -0.0 + 0.0 is 0.0: an edge at zero reads "0".
    const double edge = worst->edge + 0.0;
    return ValidationIssue::create(
               Severity::Warning, name,
               fmt::format("{} runs {} mm past the stock: its moves, overscan and turns "
                           "included, reach {}{} where the stock ends at {}{}",
                           name, lib_base::format_plain(shown), worst->axis,
                           format_fixed(worst->reach, 2), worst->axis,
                           lib_base::format_plain(edge)))
        .with_suggestion(
            "Leave that much stock beside the artwork, or check the stock size and the X/Y zero");
}

}  // namespace rid_uri::check
