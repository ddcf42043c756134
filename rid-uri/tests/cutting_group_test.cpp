#include "rid_uri/toolpath/plan/cutting_group.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace rid_uri::toolpath::plan::cutting_group_test {
namespace {

Point3D pt(double x, double y, double z = 0) {
    return {x, y, z};
}

CuttingLoop square() {
    auto loop = CuttingLoop::from_vertices(
        std::vector<Point3D>{pt(0, 0, -1), pt(10, 0, -1), pt(10, 10, -1), pt(0, 10, -1)},
        std::nullopt);
    EXPECT_TRUE(loop);
    return *loop;
}

TEST(PlanRecords, RunPoints) {
    const std::vector<CutSegment> three{CutSegment::line(pt(0, 0), pt(1, 0)),
                                        CutSegment::line(pt(1, 0), pt(1, 1)),
                                        CutSegment::line(pt(1, 1), pt(0, 1))};
    EXPECT_EQ(plan_segments_points(three),
              (std::vector<Point3D>{pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 1)}));
    EXPECT_TRUE(plan_segments_points({}).empty());
    // A whole-turn arc: its start twice.
    const std::vector<CutSegment> circle{CutSegment::arc(pt(1, 0), pt(1, 0), pt(0, 0), true)};
    EXPECT_EQ(plan_segments_points(circle), (std::vector<Point3D>{pt(1, 0), pt(1, 0)}));
}

TEST(PlanRecords, CuttingPathTellsLoopsFromLines) {
    const CuttingLoop loop = square();
    const CuttingPath as_path = loop;
    EXPECT_TRUE(as_path.is_loop());
    EXPECT_EQ(as_path.compensation_side(), std::nullopt);
    EXPECT_EQ(as_path.run().get(), loop.run().get());
    ASSERT_TRUE(as_path.as_loop());
    EXPECT_EQ(as_path.as_loop()->run().get(), loop.run().get());
    EXPECT_FALSE(as_path.as_line());

    auto line = CuttingLine::create({CutSegment::line(pt(0, 0), pt(5, 0))});
    ASSERT_TRUE(line);
    EXPECT_EQ(CuttingPath(*line).compensation_side(), 2);
    line->compensation_side = 0;
    const CuttingPath compensated = *line;
    EXPECT_FALSE(compensated.is_loop());
    EXPECT_EQ(compensated.compensation_side(), 0);
    ASSERT_TRUE(compensated.as_line());
    EXPECT_EQ(compensated.as_line()->compensation_side, 0);
    EXPECT_FALSE(compensated.as_loop());
}

TEST(PlanRecords, ToolShapeRadiusGrowsBelowTheTop) {
    const ToolShape vbit{0.1, 0.5, 0.0};
    EXPECT_DOUBLE_EQ(vbit.radius_at(-2.0), 1.1);
    EXPECT_DOUBLE_EQ(vbit.radius_at(0.0), 0.1);
    EXPECT_DOUBLE_EQ(vbit.radius_at(3.0), 0.1);
}

TEST(PlanRecords, NewGroupDefaults) {
    EXPECT_EQ(CuttingGroup::create({}).error(),
              CamError::invalid_argument("CuttingGroup requires at least one path"));
    auto made = CuttingGroup::create({square()});
    ASSERT_TRUE(made);
    const CuttingGroup& g = *made;
    EXPECT_EQ(g.paths.size(), 1u);
    EXPECT_FALSE(g.tool_shape || g.flute_length || g.entry_strategy || g.comment || g.tool_label ||
                 g.stay_down_region || g.operation_name || g.pause_message || g.pulses || g.rpm ||
                 g.power || g.tool_id || g.operation_id || g.order_mode || g.coolant ||
                 g.clearing_order);
    EXPECT_TRUE(g.text.empty() && g.labels.empty() && g.inside_flags.empty());
    EXPECT_EQ(g.h_feed_rate + g.v_feed_rate + g.link_lift + g.overscan + g.engagement_reference,
              0.0);
    EXPECT_EQ(g.tool_number, 0u);
    EXPECT_FALSE(g.manual_tool_change || g.keep_order || g.entries_in_waste);
    EXPECT_EQ(g.laser_speed, 0);
    EXPECT_EQ(g.pass_kind, kNormalPass);
    EXPECT_EQ(g.kind(), CuttingGroup::Kind::Path);
    EXPECT_FALSE(g.has_cut_settings());
}

TEST(PlanRecords, PulseGroups) {
    const CamError refused =
        CamError::invalid_argument("Pulses need at least one point and a positive time for each");
    const std::vector<Point3D> three{pt(0, 0), pt(1, 0), pt(2, 0)};
    struct Case {
        std::vector<Point3D> points;
        std::vector<int64_t> times;
        bool ok;
    };
    const std::vector<Case> cases{
        {three, {5, 0, 5}, false}, {three, {1, 1, -1}, false}, {{pt(0, 0), pt(1, 0)}, {1}, false},
        {{}, {}, false},           {three, {1, 1, 1}, true},   {{pt(0, 0)}, {1}, true},
    };
    for (const Case& c : cases) {
        auto group = CuttingGroup::from_pulses(c.points, c.times);
        ASSERT_EQ(group.has_value(), c.ok) << c.times.size();
        if (!c.ok) {
            EXPECT_EQ(group.error(), refused);
            continue;
        }
        EXPECT_TRUE(group->paths.empty());
        EXPECT_EQ(group->pulses, (PulseSet{c.points, c.times}));
        EXPECT_EQ(group->power, std::nullopt);
        EXPECT_EQ(group->kind(), CuttingGroup::Kind::Pulse);
    }
    EXPECT_EQ(CuttingGroup::from_uniform_pulses(three, 0).error(), refused);
    EXPECT_EQ(CuttingGroup::from_uniform_pulses({}, 5).error(), refused);
    auto uniform = CuttingGroup::from_uniform_pulses(three, 7);
    ASSERT_TRUE(uniform);
    EXPECT_EQ(uniform->pulses->times, (std::vector<int64_t>{7, 7, 7}));
    // A time past the signed range stays positive.
    auto long_burn = CuttingGroup::from_uniform_pulses({pt(0, 0)}, UINT64_MAX);
    ASSERT_TRUE(long_burn);
    EXPECT_GT(long_burn->pulses->times[0], 0);
}

TEST(PlanRecords, GroupKindsAndCloning) {
    auto made = CuttingGroup::create({square(), square()});
    ASSERT_TRUE(made);
    CuttingGroup g = *made;
    g.entry_strategy = property::EntryStrategy::plunge();
    g.h_feed_rate = 1000.0;
    g.v_feed_rate = 300.0;
    g.comment = "Pocket 1";
    g.inside_flags = {true, false};
    g.clearing_order = ClearingOrder::OutsideIn;
    EXPECT_TRUE(g.has_cut_settings());
    g.v_feed_rate = std::nan("");
    EXPECT_FALSE(g.has_cut_settings());
    g.v_feed_rate = 300.0;

    // A clone copies every field and shares every run.
    const CuttingGroup clone = g;
    EXPECT_EQ(clone.comment, g.comment);
    EXPECT_EQ(clone.inside_flags, g.inside_flags);
    EXPECT_EQ(clone.clearing_order, ClearingOrder::OutsideIn);
    ASSERT_EQ(clone.paths.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(clone.paths[i].run().get(), g.paths[i].run().get());
    }

    // A pause message makes a pause whatever else the group holds.
    CuttingGroup pause = g;
    pause.pause_message = "Turn the stock";
    EXPECT_EQ(pause.kind(), CuttingGroup::Kind::Pause);
    CuttingGroup empty;
    EXPECT_EQ(empty.kind(), CuttingGroup::Kind::Empty);
}

TEST(PlanRecords, ClearingOrderNames) {
    for (ClearingOrder order :
         {ClearingOrder::InsideOut, ClearingOrder::OutsideIn, ClearingOrder::Optimal}) {
        EXPECT_EQ(parse_clearing_order(to_string(order)), order);
    }
    EXPECT_EQ(to_string(ClearingOrder::OutsideIn), "OUTSIDE_IN");
    EXPECT_EQ(parse_clearing_order("inside_out"), std::nullopt);
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::cutting_group_test
