#include "rid_uri/gcode/power_limit.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/tool/tool.hpp"

namespace rid_uri::gcode::power_limit_test {
namespace {

using lib_base::Uuid;
using toolpath::plan::CuttingGroup;
using toolpath::plan::GroupSpan;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// A laser of full power 1000 in the project's tool list, a group that uses
// it, and a machine whose estimate equals length / feed (no accelerations
// means constant speed).
struct LaserJob {
    project::ToolList tools;
    Uuid laser_id = Uuid::new_v4();
    Uuid operation = Uuid::new_v4();
    std::vector<CuttingGroup> groups;
    project::Machine machine = project::Machine::create("diode");

    explicit LaserJob(int32_t max_power = 1000) {
        tools.add(tool::LaserTool::create(laser_id, "L",
                                          tool::LaserSpec{"m", 0.1, 0.1, max_power, 2, 5}));
        auto group = CuttingGroup::from_uniform_pulses({Point3D{}}, 1);
        EXPECT_TRUE(group);
        group->tool_id = laser_id;
        group->operation_id = operation;
        groups.push_back(*group);
        machine.max_feed_rate = 6000;
    }

    Toolpath run(std::vector<ToolMove> moves) {
        Toolpath segment;
        segment.kind = 1;
        segment.moves = std::move(moves);
        apply_laser_power_limit(segment, groups, tools, machine);
        return segment;
    }
};

ToolMove cut(double x, double feed, uint32_t power, MoveType type = MoveType::Linear) {
    ToolMove move;
    move.type = type;
    move.target = Point3D{x, 0, 0};
    move.feed_rate = feed;
    move.power = power;
    return move;
}

TEST(LaserPowerLimit, LongFullPowerCutIsSlowed) {
    LaserJob job;
    // 1000 mm at 600 mm/min, 100 s at full power: power 909, feed 545.4,
    // leaving about 0.0088 s of credit. A 0.04 s cut after it fits that
    // credit (excess 0.008), a 0.06 s one (excess 0.012) does not.
    const Toolpath fits = job.run({cut(1000, 600, 1000), cut(1000.4, 600, 1000)});
    ASSERT_EQ(fits.moves.size(), 2u);
    EXPECT_EQ(fits.moves[0].power, 909u);
    EXPECT_NEAR(fits.moves[0].feed_rate, 545.4, 1e-9);
    EXPECT_EQ(fits.moves[1], cut(1000.4, 600, 1000));
    const Toolpath over = job.run({cut(1000, 600, 1000), cut(1000.6, 600, 1000)});
    EXPECT_LT(*over.moves[1].power, 1000u);
}

TEST(LaserPowerLimit, CreditIsSpentEarnedAndCapped) {
    LaserJob job;
    // A 60 s rapid would earn 48 s but the credit stays at the cap: six
    // 10 s full-power cuts spend 2 s each, the seventh is slowed.
    ToolMove rapid;
    rapid.type = MoveType::Rapid;
    rapid.target = Point3D{-5000, 0, 0};
    std::vector<ToolMove> moves{rapid};
    for (int i = 1; i <= 7; ++i) {
        moves.push_back(cut(-5000 + 100.0 * i, 600, 1000));
    }
    const Toolpath out = job.run(moves);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(out.moves[i], moves[i]) << i;
    }
    EXPECT_LT(*out.moves[7].power, 1000u);

    // Half power never heats above the allowance; a full-power dwell is not
    // slowed but spends the credit, so the short cut after it is.
    ToolMove dwell;
    dwell.type = MoveType::Dwell;
    dwell.dwell_time_ms = 100'000;
    dwell.power = 1000;
    const std::vector<ToolMove> spent{cut(10000, 600, 500), dwell, cut(10001, 600, 1000)};
    const Toolpath after = job.run(spent);
    EXPECT_EQ(after.moves[0], spent[0]);
    EXPECT_EQ(after.moves[1], dwell);
    EXPECT_LT(*after.moves[2].power, 1000u);
}

TEST(LaserPowerLimit, SlowFeedStopsAtTheMinimum) {
    LaserJob job;
    // At 21 mm/min the feed would fall under 20: the power that holds it at
    // 20 wins (ceil(1000 · 20 / 21) = 953) and the credit drops to 0.
    const Toolpath out = job.run({cut(350, 21, 1000), cut(350.01, 600, 1000)});
    EXPECT_EQ(out.moves[0].power, 953u);
    EXPECT_NEAR(out.moves[0].feed_rate, 21 * 0.953, 1e-12);
    EXPECT_LT(*out.moves[1].power, 1000u);
}

TEST(LaserPowerLimit, LeftAloneWithoutLimitOrLaser) {
    const std::vector<ToolMove> moves{cut(1000, 600, 1000)};
    LaserJob off;
    off.machine.laser_power_limit = false;
    off.groups[0].laser_speed = toolpath::plan::kFastestLaserSpeed;
    EXPECT_EQ(off.run(moves).moves, moves);

    LaserJob no_tool;
    no_tool.groups[0].tool_id = Uuid::new_v4();
    EXPECT_EQ(no_tool.run(moves).moves, moves);

    LaserJob spindle;
    Toolpath segment;
    segment.kind = 0;
    segment.moves = moves;
    apply_laser_power_limit(segment, spindle.groups, spindle.tools, spindle.machine);
    EXPECT_EQ(segment.moves, moves);
}

TEST(LaserPowerLimit, FastestRaisesPowerAndFeedTogether) {
    struct Case {
        double max_cutting_rate;
        double max_feed_rate;
        uint32_t power;
        double feed;
        std::optional<int32_t> span_power;
        uint32_t want_power;
        double want_feed;
    };
    const Case cases[] = {
        // k = min(1000 / 500, 1500 / 1000) = 1.5.
        {1500, 6000, 500, 1000, 500, 750, 1500},
        // No top cutting feed: the machine's top feed caps it.
        {0, 3000, 500, 1000, 500, 1000, 2000},
        // Already at full power: k = 1.
        {1500, 6000, 1000, 1000, 1000, 1000, 1000},
        // The span was planned above full power: left as planned.
        {1500, 6000, 500, 1000, 1200, 500, 1000},
    };
    for (const Case& c : cases) {
        LaserJob job;
        job.machine.max_cutting_rate = c.max_cutting_rate;
        job.machine.max_feed_rate = c.max_feed_rate;
        job.groups[0].laser_speed = toolpath::plan::kFastestLaserSpeed;
        Toolpath segment;
        segment.kind = 1;
        ToolMove rapid;
        rapid.type = MoveType::Rapid;
        segment.moves = {rapid, cut(1, c.feed, c.power), cut(2, c.feed, c.power)};
        GroupSpan span;
        span.first_move = 0;
        span.end_move = 3;
        span.operation_id = job.operation.bytes();
        span.power = c.span_power;
        span.h_feed_rate = c.feed;
        segment.group_spans = {span};
        apply_laser_power_limit(segment, job.groups, job.tools, job.machine);
        SCOPED_TRACE(c.max_feed_rate);
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(segment.moves[i].power, c.want_power);
            EXPECT_DOUBLE_EQ(segment.moves[i].feed_rate, c.want_feed);
        }
        const bool raised = c.want_power != c.power;
        EXPECT_EQ(segment.group_spans[0].power,
                  raised ? std::optional<int32_t>(c.want_power) : c.span_power);
        EXPECT_DOUBLE_EQ(segment.group_spans[0].h_feed_rate, c.want_feed);
    }
}

TEST(LaserPowerLimit, MachineMotionLimitsByDialect) {
    using project::GcodeDialect;
    project::Machine machine = project::Machine::create("m");
    machine.max_feed_rate = 8000;
    machine.x_acceleration = 300;
    machine.y_acceleration = 200;
    machine.z_acceleration = 50;
    const std::pair<std::optional<GcodeDialect>, uint32_t> windows[] = {
        {std::nullopt, 15},          {GcodeDialect::Grbl, 15},
        {GcodeDialect::GrblHal, 35}, {GcodeDialect::LinuxCnc, 200},
        {GcodeDialect::Haas, 80},
    };
    for (const auto& [dialect, window] : windows) {
        machine.gcode_dialect = dialect;
        EXPECT_EQ(project::motion_limits(machine),
                  (toolpath::plan::MotionLimits{8000, 300, 200, 50, window}));
    }
}

}  // namespace
}  // namespace rid_uri::gcode::power_limit_test
