#include "rid_uri/toolpath/plan/mirror.hpp"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/project/setup.hpp"

namespace rid_uri::toolpath::plan::mirror_test {
namespace {

using project::Turn;
using project::TwoSided;

Point3D pt(double x, double y, double z = 0) {
    return {x, y, z};
}

TwoSided turn(Turn kind, Point3D pin1, Point3D pin2) {
    TwoSided settings;
    settings.pins = {pin1, pin2};
    settings.hole_diameter = 6;
    settings.turn = kind;
    return settings;
}

PointMap mirror_with(const TwoSided& settings) {
    return [settings](const Point3D& p) { return project::mirror_point(settings, p); };
}

TEST(Mirror, PointAcrossThePinsMiddle) {
    const TwoSided end_for_end = turn(Turn::EndForEnd, pt(10, 50), pt(30, 50));
    const TwoSided side_over_side = turn(Turn::SideOverSide, pt(5, 20), pt(5, 60));
    EXPECT_EQ(project::mirror_point(end_for_end, pt(0, 5, -1)), pt(40, 5, -1));
    EXPECT_EQ(project::mirror_point(side_over_side, pt(0, 5, -1)), pt(0, 75, -1));
}

TEST(Mirror, ToolpathMovesEventsAndCodes) {
    const TwoSided settings = turn(Turn::EndForEnd, pt(10, 0), pt(30, 0));
    Toolpath segment;
    ToolMove rapid;
    rapid.type = MoveType::Rapid;
    rapid.target = pt(0, 5, -1);
    rapid.compensation = 0;
    ToolMove arc;
    arc.type = MoveType::ArcCw;
    arc.target = pt(5, 5, -1);
    arc.arc_center = pt(2, 5, -1);
    arc.programmed_point = pt(1, 1, -1);
    arc.compensation = 1;
    arc.power = 700;
    arc.feed_rate = 1200;
    ToolMove dwell;
    dwell.type = MoveType::Dwell;
    dwell.target = pt(3, 3, 3);
    dwell.dwell_time_ms = 250;
    ToolMove cancel;
    cancel.type = MoveType::Linear;
    cancel.target = pt(12, 0, 0);
    cancel.compensation = 2;
    ToolMove none;
    none.type = MoveType::ArcCcw;
    none.target = pt(20, 0, 0);
    none.compensation = 255;
    segment.moves = {rapid, arc, dwell, cancel, none};
    GroupSpan span;
    span.end_move = 5;
    segment.group_spans.push_back(span);
    CollisionEvent event;
    event.position = pt(1, 2, 3);
    segment.collision_events.push_back(event);
    KeepOutIntrusion intrusion;
    intrusion.position = pt(19, 2, 3);
    segment.keep_out_intrusions.push_back(intrusion);
    segment.kind = 1;
    segment.pass = 1;

    const Toolpath out = mirror_toolpath(segment, mirror_with(settings));
    ASSERT_EQ(out.moves.size(), 5u);
    EXPECT_EQ(out.moves[0].target, pt(40, 5, -1));
    EXPECT_EQ(out.moves[0].compensation, 1);
    EXPECT_EQ(out.moves[1].type, MoveType::ArcCcw);
    EXPECT_EQ(out.moves[1].target, pt(35, 5, -1));
    EXPECT_EQ(out.moves[1].arc_center, pt(38, 5, -1));
    EXPECT_EQ(out.moves[1].programmed_point, pt(39, 1, -1));
    EXPECT_EQ(out.moves[1].compensation, 0);
    EXPECT_EQ(out.moves[1].power, 700u);
    EXPECT_EQ(out.moves[1].feed_rate, 1200);
    EXPECT_EQ(out.moves[2], dwell);  // a dwell keeps its target
    EXPECT_EQ(out.moves[3].compensation, 2);
    EXPECT_EQ(out.moves[4].type, MoveType::ArcCw);
    EXPECT_EQ(out.moves[4].compensation, 255);
    EXPECT_EQ(out.group_spans, segment.group_spans);
    EXPECT_EQ(out.collision_events[0].position, pt(39, 2, 3));
    EXPECT_EQ(out.keep_out_intrusions[0].position, pt(21, 2, 3));
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.pass, std::optional<uint8_t>(1));
}

// Coordinates on a 1/64 mm grid reflect exactly, so twice is bit for bit
// the segment it started from.
TEST(Mirror, TwiceIsTheIdentity) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> grid(-64000, 64000);
    std::uniform_int_distribution<int> type(0, 10);
    std::uniform_int_distribution<int> code(0, 3);
    const uint8_t codes[] = {0, 1, 2, 255};
    auto coord = [&] { return grid(rng) / 64.0; };
    for (const Turn kind : {Turn::EndForEnd, Turn::SideOverSide}) {
        const TwoSided settings = turn(kind, pt(coord(), coord()), pt(coord(), coord()));
        Toolpath segment;
        for (int i = 0; i < 500; ++i) {
            ToolMove move;
            move.type = static_cast<MoveType>(type(rng));
            move.target = pt(coord(), coord(), coord());
            if (i % 3 == 0) {
                move.arc_center = pt(coord(), coord(), coord());
            }
            move.compensation = codes[code(rng)];
            segment.moves.push_back(move);
        }
        const Toolpath once = mirror_toolpath(segment, mirror_with(settings));
        EXPECT_NE(once, segment);
        EXPECT_EQ(mirror_toolpath(once, mirror_with(settings)), segment);
    }
}

TEST(Mirror, BackSideGroupReversesLoopsAndSharesLines) {
    auto loop = CuttingLoop::from_vertices(
        std::vector<Point3D>{pt(0, 0, -1), pt(10, 0, -1), pt(10, 10, -1), pt(0, 10, -1)},
        std::nullopt);
    ASSERT_TRUE(loop);
    auto rounded = CuttingLoop::create({CutSegment::arc(pt(1, 0), pt(-1, 0), pt(0, 0), false, 300),
                                        CutSegment::line(pt(-1, 0), pt(1, 0), 400)});
    ASSERT_TRUE(rounded);
    auto line = CuttingLine::create({CutSegment::line(pt(0, 0), pt(5, 5))});
    ASSERT_TRUE(line);
    line->compensation_side = 1;
    auto group = CuttingGroup::create({*loop, *line, *rounded});
    ASSERT_TRUE(group);
    group->power = 800;
    group->operation_name = "cut";

    const CuttingGroup back = back_side_group(*group);
    ASSERT_EQ(back.paths.size(), 3u);
    EXPECT_EQ(back.power, 800u);
    EXPECT_EQ(back.operation_name, "cut");
    ASSERT_TRUE(back.paths[0].is_loop());
    // The same corner first, then the square the other way round.
    EXPECT_EQ(plan_segments_points(back.paths[0].segments()),
              (std::vector<Point3D>{pt(0, 0, -1), pt(0, 10, -1), pt(10, 10, -1), pt(10, 0, -1),
                                    pt(0, 0, -1)}));
    EXPECT_EQ(back.paths[1].run().get(), group->paths[1].run().get());
    EXPECT_EQ(back.paths[1].compensation_side(), std::optional<uint8_t>(1));
    EXPECT_EQ(*back.paths[2].run(),
              (std::vector<CutSegment>{CutSegment::line(pt(1, 0), pt(-1, 0), 400),
                                       CutSegment::arc(pt(-1, 0), pt(1, 0), pt(0, 0), true, 300)}));
    // The source group is untouched.
    EXPECT_FALSE(group->paths[2].segments()[0].clockwise);
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::mirror_test
