#include "rid_uri/toolpath/plan/move_time.hpp"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace rid_uri::toolpath::plan::move_time_test {
namespace {

ToolMove motion(MoveType type, Point3D target, double feed = 0.0) {
    ToolMove move;
    move.type = type;
    move.target = target;
    move.feed_rate = feed;
    return move;
}

ToolMove linear(Point3D target, double feed) {
    return motion(MoveType::Linear, target, feed);
}

ToolMove arc(MoveType type, Point3D target, Point3D center, double feed) {
    ToolMove move = motion(type, target, feed);
    move.arc_center = center;
    return move;
}

ToolMove marker(MoveType type, uint32_t number = 0, int64_t dwell_ms = 0) {
    ToolMove move;
    move.type = type;
    move.number = number;
    move.dwell_time_ms = dwell_ms;
    return move;
}

MotionLimits limits(double acceleration, double max_feed = 6000.0, uint32_t window = 15) {
    return MotionLimits{max_feed, acceleration, acceleration, acceleration, window};
}

TEST(MoveTime, EmptyListIsAllZeros) {
    EXPECT_EQ(estimate_move_times({}, limits(100)), MoveTimeEstimate{});
}

TEST(MoveTime, StraightMoveAcceleratesCruisesAndStops) {
    const std::vector<ToolMove> moves{linear({100, 0, 0}, 600)};
    std::vector<double> per_move(1, 0.0);
    const MoveTimeEstimate e = estimate_move_times(moves, limits(100), per_move);
    EXPECT_NEAR(e.estimated_cutting_time_seconds, 10.1, 1e-12);
    EXPECT_NEAR(per_move[0], 10.1, 1e-12);
    EXPECT_EQ(e.total_cutting_distance_mm, 100.0);
    EXPECT_EQ(e.cutting_moves, 1u);
    EXPECT_EQ(e.total_moves, 1u);
    EXPECT_EQ(e.estimated_rapid_time_seconds, 0.0);
}

TEST(MoveTime, RightAngleCornerJunctionSpeed) {
    // Two 10 mm pieces at 10 mm/s, +X then +Y, accelerations 100: the
    // corner is taken at the square root of 2 + √2 (3.414) mm/s.
    const MotionLimits l = limits(100);
    const std::vector<MotionSegment> run{{0, 10, 1, 0, 0, 10, 100}, {1, 10, 0, 1, 0, 10, 100}};
    std::vector<double> seconds(2, 0.0);
    profile_motion_run(run, l, seconds);
    const double junction = 2.0 + std::sqrt(2.0);
    const double v_corner = std::sqrt(junction);
    // Accelerate from rest, cruise, slow down to the corner speed.
    const double expected = 0.1 + (10 - v_corner) / 100 + (10 - 0.5 - (100 - junction) / 200) / 10;
    EXPECT_NEAR(seconds[0], expected, 1e-12);
    EXPECT_NEAR(seconds[1], expected, 1e-12);

    // A reversal stops the tool; collinear pieces keep the slower cruise.
    const std::vector<MotionSegment> back{{0, 10, 1, 0, 0, 10, 100}, {1, 10, -1, 0, 0, 10, 100}};
    std::fill(seconds.begin(), seconds.end(), 0.0);
    profile_motion_run(back, l, seconds);
    EXPECT_NEAR(seconds[0], 1.1, 1e-12);
    const std::vector<MotionSegment> on{{0, 10, 1, 0, 0, 10, 100}, {1, 10, 1, 0, 0, 5, 100}};
    std::fill(seconds.begin(), seconds.end(), 0.0);
    profile_motion_run(on, l, seconds);
    // The first piece only slows from 10 to 5 mm/s before the joint.
    EXPECT_NEAR(seconds[0], 0.1 + 0.05 + (10 - 0.5 - 0.375) / 10, 1e-12);
}

TEST(MoveTime, LookAheadWindowCapsShortPieces) {
    // 0.1 mm pieces at a feed far beyond reach: a window of 15 pieces
    // allows at most √(15 · 2 · 100 · 0.1) ≈ 17.3 mm/s at every joint. The
    // run is long enough to be settled in several chunks.
    std::vector<ToolMove> moves;
    for (int i = 1; i <= 10000; ++i) {
        moves.push_back(linear({0.1 * i, 0, 0}, 60000));
    }
    std::vector<double> grbl(moves.size(), 0.0);
    std::vector<double> haas(moves.size(), 0.0);
    estimate_move_times(moves, limits(100, 60000, 15), grbl);
    estimate_move_times(moves, limits(100, 60000, 80), haas);
    // Entered and left at √300, peaking at √310 halfway.
    const double middle = 2 * (std::sqrt(310.0) - std::sqrt(300.0)) / 100;
    for (size_t i = 20; i + 20 < grbl.size(); ++i) {
        ASSERT_NEAR(grbl[i], middle, 1e-9) << i;
    }
    for (size_t i = 0; i < grbl.size(); ++i) {
        ASSERT_GE(grbl[i], middle - 1e-9) << i;
    }
    EXPECT_LT(haas[1000], grbl[1000]);
}

TEST(MoveTime, DwellsTimeAndToolChanges) {
    std::vector<double> per_move(3, 0.0);
    const std::vector<ToolMove> dwells{marker(MoveType::Dwell, 0, 1500),
                                       marker(MoveType::Dwell, 0, int64_t{1} << 40),
                                       marker(MoveType::Comment)};
    const MoveTimeEstimate d = estimate_move_times(dwells, limits(100), per_move);
    EXPECT_NEAR(d.estimated_rapid_time_seconds, 1.5 + 2147483.647, 1e-6);
    EXPECT_EQ(per_move, (std::vector<double>{1.5, 2147483.647, 0.0}));
    EXPECT_EQ(d.total_moves, 3u);

    struct Case {
        std::vector<uint32_t> tools;
        uint64_t changes;
    };
    for (const Case& c : {Case{{1, 1, 2}, 1}, Case{{1, 2, 1}, 2}, Case{{5}, 0}}) {
        std::vector<ToolMove> moves;
        for (uint32_t t : c.tools) {
            moves.push_back(marker(MoveType::ToolChange, t));
        }
        EXPECT_EQ(estimate_move_times(moves, limits(100)).tool_changes, c.changes);
    }
}

TEST(MoveTime, RunsBreakOnMachineCommandsNotComments) {
    auto corner = [](MoveType between) {
        const std::vector<ToolMove> moves{linear({50, 0, 0}, 600), marker(between),
                                          linear({100, 0, 0}, 600)};
        return estimate_move_times(moves, limits(100)).estimated_cutting_time_seconds;
    };
    EXPECT_NEAR(corner(MoveType::Comment), 10.1, 1e-9);       // one straight run
    EXPECT_NEAR(corner(MoveType::SpindleSpeed), 10.2, 1e-9);  // stops halfway
}

TEST(MoveTime, RapidsFeedsAndStiffAxes) {
    // A rapid ignores its own feed; no machine feed means 5000 mm/min. The
    // first move starts at the origin.
    ToolMove rapid = motion(MoveType::Rapid, {0, 0, 10}, 10);
    std::vector<double> per_move(1, 0.0);
    MotionLimits no_feed = limits(0, 0);
    const MoveTimeEstimate r = estimate_move_times({&rapid, 1}, no_feed, per_move);
    EXPECT_NEAR(r.estimated_rapid_time_seconds, 10.0 / (5000.0 / 60.0), 1e-12);
    EXPECT_EQ(r.total_rapid_distance_mm, 10.0);
    EXPECT_EQ(r.rapid_moves, 1u);

    // With no X acceleration an X move runs at constant speed; the Y move
    // after it is still profiled.
    MotionLimits stiff = limits(100);
    stiff.x_acceleration = 0;
    const std::vector<ToolMove> moves{linear({100, 0, 0}, 600), linear({100, 100, 0}, 600),
                                      marker(MoveType::Coolant),
                                      motion(MoveType::Traverse, {100, 100, 5}, 600)};
    per_move.assign(4, 0.0);
    const MoveTimeEstimate s = estimate_move_times(moves, stiff, per_move);
    EXPECT_NEAR(per_move[0], 10.0, 1e-12);
    EXPECT_NEAR(per_move[1], 10.1, 1e-12);
    EXPECT_EQ(s.total_traverse_distance_mm, 5.0);
    EXPECT_EQ(s.rapid_moves, 1u);
}

TEST(MoveTime, ArcsAndZeroLengthMoves) {
    // A clockwise arc back to its start is a whole circle.
    const std::vector<ToolMove> circle{motion(MoveType::Rapid, {10, 0, 0}),
                                       arc(MoveType::ArcCw, {10, 0, 0}, {0, 0, 0}, 600)};
    const MoveTimeEstimate c = estimate_move_times(circle, limits(1000));
    EXPECT_NEAR(c.total_cutting_distance_mm, 20 * std::numbers::pi, 1e-9);
    // Pieces a little shorter than the circle, cornering gently.
    EXPECT_GT(c.estimated_cutting_time_seconds, 2 * std::numbers::pi * 0.99);
    EXPECT_LT(c.estimated_cutting_time_seconds, 2 * std::numbers::pi * 1.05);

    // A tiny arc is timed as one chord, a half turn of radius 0.001.
    const std::vector<ToolMove> tiny{motion(MoveType::Rapid, {0.001, 0, 0}),
                                     arc(MoveType::ArcCcw, {-0.001, 0, 0}, {0, 0, 0}, 600)};
    std::vector<double> per_move(2, 0.0);
    estimate_move_times(tiny, limits(0), per_move);
    EXPECT_NEAR(per_move[1], 0.002 / 10.0, 1e-15);

    // Zero-length moves count but leave their entries alone.
    const std::vector<ToolMove> still{linear({0, 0, 0}, 600), motion(MoveType::Rapid, {0, 0, 0})};
    per_move.assign(2, 7.0);
    const MoveTimeEstimate z = estimate_move_times(still, limits(100), per_move);
    EXPECT_EQ(z.cutting_moves, 1u);
    EXPECT_EQ(z.rapid_moves, 1u);
    EXPECT_EQ(z.total_seconds(), 0.0);
    EXPECT_EQ(per_move, (std::vector<double>{7.0, 7.0}));
}

// Random programs of every move kind: a longer look-ahead never makes a job
// slower, and the per-move times add up to the totals.
TEST(MoveTime, RandomProgramsProperties) {
    std::mt19937 rng(113);
    std::uniform_real_distribution<double> coord(-50, 50);
    std::uniform_real_distribution<double> feed(-100, 3000);
    std::uniform_int_distribution<int> kind(0, 10);
    std::uniform_real_distribution<double> accel(0, 800);
    int checked = 0;
    for (int program = 0; program < 60; ++program) {
        std::vector<ToolMove> moves;
        Point3D at;
        for (int i = 0; i < 200; ++i) {
            const auto type = static_cast<MoveType>(kind(rng));
            ToolMove move = marker(type, static_cast<uint32_t>(i % 3), 250);
            if (type <= MoveType::ArcCcw) {
                // Short steps as well as long ones.
                const double scale = i % 4 == 0 ? 1.0 : 0.01;
                move.target = {at.x + scale * coord(rng), at.y + scale * coord(rng),
                               at.z + scale * coord(rng) / 10};
                move.feed_rate = feed(rng);
                if (type >= MoveType::ArcCw && i % 5 != 0) {
                    move.arc_center = Point3D{at.x + scale * coord(rng), at.y, at.z};
                }
                at = move.target;
            }
            moves.push_back(move);
        }
        MotionLimits grbl{coord(rng) * 100, accel(rng), accel(rng), accel(rng), 15};
        MotionLimits haas = grbl;
        haas.lookahead_window = 80;
        std::vector<double> per_grbl(moves.size(), 0.0);
        std::vector<double> per_haas(moves.size(), 0.0);
        const MoveTimeEstimate g = estimate_move_times(moves, grbl, per_grbl);
        const MoveTimeEstimate h = estimate_move_times(moves, haas, per_haas);
        EXPECT_LE(h.total_seconds(), g.total_seconds() * (1 + 1e-12));
        double sum = 0;
        for (double t : per_grbl) {
            sum += t;
        }
        EXPECT_NEAR(sum, g.total_seconds(), 1e-9 * g.total_seconds());
        EXPECT_EQ(g.total_moves, moves.size());
        EXPECT_EQ(g.total_cutting_distance_mm, h.total_cutting_distance_mm);
        checked += g.total_seconds() > 0 ? 1 : 0;
    }
    EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::move_time_test
