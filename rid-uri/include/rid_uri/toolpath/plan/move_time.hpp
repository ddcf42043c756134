#pragma once
// How long a program segment takes: a look-ahead motion planner of the kind
// motion controllers run. Moves are cut into straight pieces, consecutive
// pieces are planned together with junction speeds from their corners and
// the axis accelerations, limited by how far ahead the controller sees, and
// each piece is timed with a trapezoidal or triangular speed profile.
//
// Pure function of its arguments: safe to call from any thread.

#include <cstdint>
#include <span>

#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::toolpath::plan {

// What the estimate needs of the machine (the project's machine gives them
// through project::motion_limits).
struct MotionLimits {
    double max_feed_rate = 0.0;   // mm/min; 0 or less: 5000
    double x_acceleration = 0.0;  // mm/s²
    double y_acceleration = 0.0;
    double z_acceleration = 0.0;
    uint32_t lookahead_window = 15;  // pieces the controller plans ahead

    friend bool operator==(const MotionLimits&, const MotionLimits&) = default;
};

struct MoveTimeEstimate {
    double total_cutting_distance_mm = 0.0;   // LINEAR and arcs
    double total_rapid_distance_mm = 0.0;     // RAPID
    double total_traverse_distance_mm = 0.0;  // TRAVERSE
    double estimated_cutting_time_seconds = 0.0;
    double estimated_rapid_time_seconds = 0.0;  // RAPID, TRAVERSE and dwells
    uint64_t total_moves = 0;
    uint64_t cutting_moves = 0;
    uint64_t rapid_moves = 0;  // RAPID and TRAVERSE
    uint64_t tool_changes = 0;

    double total_seconds() const {
        return estimated_cutting_time_seconds + estimated_rapid_time_seconds;
    }

    friend bool operator==(const MoveTimeEstimate&, const MoveTimeEstimate&) = default;
};

// The circle an arc move runs on, from `start` to `target` about `center`
// in the XY plane: the radius is the mean of both ends' distances from the
// centre; the sweep (radians) is negative clockwise, and an arc whose target
// is its start is a whole turn.
struct ArcSweep {
    double radius = 0.0;
    double start_angle = 0.0;
    double sweep = 0.0;

    // hypot(radius · |sweep|, z change): a helix when Z changes.
    double length(double z_change) const;
};
ArcSweep arc_sweep(const Point3D& start, const Point3D& target, const Point3D& center,
                   bool clockwise);

// A dwell's time in seconds; a time beyond the signed 32-bit millisecond
// range counts as its largest value, 2147483.647 s.
double dwell_seconds(int64_t dwell_time_ms);

// One straight piece of a motion move, as the profile plans it.
struct MotionSegment {
    uint64_t move = 0;    // index of the move it belongs to
    double length = 0.0;  // mm
    double ux = 0.0;      // unit direction
    double uy = 0.0;
    double uz = 0.0;
    double speed = 0.0;         // cruise speed, mm/s
    double acceleration = 0.0;  // mm/s²
};

// Distances, counts, tool changes and machining time of the moves. When
// `per_move_seconds` is given, entry i (below its size) is set to the time of
// move i for every dwell and every motion move longer than 1e-9 mm; other
// entries keep what the caller put there.
MoveTimeEstimate estimate_move_times(std::span<const ToolMove> moves, const MotionLimits& limits,
                                     std::span<double> per_move_seconds = {});

// Plans one run of pieces from rest to rest and adds each piece's time to
// `move_seconds[piece.move]`.
void profile_motion_run(std::span<const MotionSegment> run, const MotionLimits& limits,
                        std::span<double> move_seconds);

}  // namespace rid_uri::toolpath::plan
