#pragma once
// Stacks of scan rows turned into laser cuts. The joiner makes one block of
// rows into one serpentine line: each row overshoots its ends with the beam
// off, consecutive rows are linked by straight moves, half circles or turns
// the machine can follow at full feed, and on bidirectional scans the burnt
// spans move along the travel to make up for the marking latency. The block
// builder cuts a stack where its rows stop overlapping, joins each block and
// tours the lines nearest entry first.
//
// Scan frame: rows run along d = (cos θ, sin θ); a position s along a row at
// offset y across it is the work point (cos θ·s − sin θ·y, sin θ·s + cos θ·y).

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/laser/resolvable.hpp"
#include "rid_uri/operation/project_link.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation {

struct ScanParams {
    // The machine's accelerations and the feed are known and positive:
    // rows are visited interleaved, extended by their neighbours and linked
    // by turn curves. Off, the four turn fields are not read.
    bool accel_aware = false;
    // mm: v² / a_min, what the machine follows at full feed.
    double turn_radius = 0.0;
    // mm: a row's extension when it turns into a neighbour a quarter turn
    // or more away.
    double wide_turn_extension = 0.0;
    // mm: the radius and the extension of a turn into a closer neighbour.
    double tight_turn_radius = 0.0;
    double tight_turn_extension = 0.0;
    // (cos θ, sin θ).
    lib_polygon::Vec2 direction{1.0, 0.0};
    // mm: how far a row runs past its first and last sweep without a
    // neighbour (or without acceleration awareness); also the scale of the
    // block builder's tolerances.
    double overscan = 0.0;
    // Z of every vertex.
    double depth = 0.0;
    // mm: every sweep moves this far in its row's direction of travel.
    double scan_offset = 0.0;
    // Rows alternate direction; off, every row runs in +d.
    bool bidirectional = true;
};

// The acceleration (mm/s²) along (dx, dy) of a machine accelerating `ax`
// and `ay` on its axes; 0 when an axis the direction uses cannot move.
double scan_acceleration(double dx, double dy, double ax, double ay);

// The machine's laser scan offset; 0 without a project.
double machine_scan_offset(const ProjectLink* project);

// The block as one open line; none when it yields fewer than two vertices.
[[nodiscard]] CamResult<std::optional<toolpath::plan::CuttingLine>> join_rows(
    std::span<const Row> rows, const ScanParams& params);

// The rows of one pass cut into blocks, each joined, in touring order; the
// first error of a join ends the call.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingLine>> build_row_blocks(
    std::span<const Row> rows, double spacing, const ScanParams& params);

// Where a row's extension starts (low) or ends (high) along the row, given
// its neighbour in the visiting order.
double row_low_end(const Row& row, const Row* neighbour, const ScanParams& params);
double row_high_end(const Row& row, const Row* neighbour, const ScanParams& params);

// One piece of a turn curve: its curvature runs linearly from `k_start` to
// `k_end` along its length.
struct CurvePiece {
    double length = 0.0;
    double k_start = 0.0;
    double k_end = 0.0;
};

// One circular arc of an approximated curve, in the curve's own frame (it
// starts at the origin heading along +x). A curvature of 0 is a straight
// piece whose centre is not used.
struct CurveArc {
    lib_polygon::Vec2 end;
    lib_polygon::Vec2 center;
    double curvature = 0.0;
};

// The curve as arcs within `tolerance` mm: negligible pieces dropped, short
// ones merged into the next, varying ones split into at most 8 arcs.
std::vector<CurveArc> quarter_turn_arcs(std::span<const CurvePiece> pieces, double tolerance);

// The four pieces of a quarter turn of curvature `kappa` with a swerve of
// length `swerve` at curvature rate `rate` (the swerve pieces vanish at 0).
std::vector<CurvePiece> quarter_turn_pieces(double kappa, double swerve, double rate);

// The y of the end of a quarter turn approximated at `tolerance`.
double quarter_turn_lateral(double kappa, double swerve, double rate, double tolerance);

// The order in which the block's rows are visited: interleaved when the
// nominal quarter turn spans several rows, else 0, 1, ….
std::vector<size_t> row_visiting_order(std::span<const Row> rows, const ScanParams& params);

}  // namespace rid_uri::operation
