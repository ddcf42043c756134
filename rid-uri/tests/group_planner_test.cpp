#include "rid_uri/toolpath/planner/group_planner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "planner_test_support.hpp"
#include "rid_uri/toolpath/plan/keep_out_check.hpp"

namespace rid_uri::toolpath::planner::group_planner_test {
namespace {

using lib_voxel::VoxelGrid;
using plan::CutSegment;
using plan::CuttingLine;
using plan::CuttingLoop;
using plan::CuttingPath;
using plan::MoveType;
using plan::ToolMove;
using plan::ToolShape;
using property::EntryStrategy;

std::shared_ptr<VoxelGrid> grid_of(const testing::VoxelState& state) {
    return testing::painted_grid({-20, -20, -10, 60, 40, 0}, 0.5, state);
}

uint8_t marked(int32_t, int32_t, int32_t) {
    return 3;
}
uint8_t air(int32_t, int32_t, int32_t) {
    return 0;
}

PlannerState state_on(int32_t kind, const testing::VoxelState& stock = marked) {
    PlannerState state;
    state.batch_kind = kind;
    state.stock = plan::PlanningStock::create(grid_of(stock), static_cast<uint8_t>(kind), 5.0);
    state.safe_z = 5.0;
    state.travel_height = 5.0;
    state.clearance = kind == plan::kLaserBatch ? 0.0 : 1.0;
    state.position = {0, 0, 5};
    state.merge_collinear = true;
    state.collinear_tolerance = 0.001;
    return state;
}

CuttingPath line_through(std::vector<Point3D> points, uint8_t side = CuttingLine::kNoCompensation) {
    auto segments = CuttingLine::from_vertices(points, std::nullopt, std::nullopt);
    EXPECT_TRUE(segments.has_value());
    auto line = CuttingLine::create(std::move(*segments));
    EXPECT_TRUE(line.has_value());
    line->compensation_side = side;
    return *line;
}

CuttingPath loop_through(std::vector<Point3D> corners) {
    auto loop = CuttingLoop::from_vertices(corners, std::nullopt);
    EXPECT_TRUE(loop.has_value());
    return *loop;
}

CuttingGroup group_of(std::vector<CuttingPath> paths,
                      std::optional<ToolShape> tool = ToolShape{1.5, 0.0, 0.0}) {
    auto group = CuttingGroup::create(std::move(paths));
    EXPECT_TRUE(group.has_value());
    group->tool_shape = tool;
    group->entry_strategy = EntryStrategy::plunge();
    group->h_feed_rate = 1000.0;
    group->v_feed_rate = 300.0;
    group->link_lift = 0.5;
    return *group;
}

std::vector<MoveType> types_of(const std::vector<ToolMove>& moves, size_t from = 0) {
    std::vector<MoveType> out;
    for (size_t i = from; i < moves.size(); ++i) {
        out.push_back(moves[i].type);
    }
    return out;
}

TEST(GroupPlanner, PauseRetractsFirstAndMissingSettingsFail) {
    auto pause = CuttingGroup::create({line_through({{0, 0, -1}, {1, 0, -1}})});
    ASSERT_TRUE(pause.has_value());
    pause->pause_message = "Turn the stock over";
    for (const double z : {-2.0, 5.0}) {
        PlannerState state = state_on(plan::kSpindleBatch);
        state.position = {3, 4, z};
        ASSERT_TRUE(plan_cutting_group(state, *pause).has_value());
        std::vector<ToolMove> expected;
        if (z < 5.0) {
            ToolMove up;
            up.target = {3, 4, 5};
            expected.push_back(up);
        }
        ToolMove stop;
        stop.type = MoveType::Pause;
        stop.comment = "Turn the stock over";
        expected.push_back(stop);
        EXPECT_EQ(state.moves, expected);
        ASSERT_EQ(state.spans.size(), 1u);
        EXPECT_EQ(state.spans[0].pause_message, "Turn the stock over");
    }
    PlannerState state = state_on(plan::kSpindleBatch);
    CuttingGroup unset = group_of({line_through({{0, 0, -1}, {1, 0, -1}})});
    unset.h_feed_rate = 0.0;
    const auto failed = plan_cutting_group(state, unset);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "Group must have settings populated");
    EXPECT_TRUE(state.moves.empty());
    EXPECT_TRUE(state.spans.empty());
}

TEST(GroupPlanner, ToolSpindleAndCoolantChanges) {
    PlannerState state = state_on(plan::kSpindleBatch);
    CuttingGroup first = group_of({line_through({{0, 0, -1}, {10, 0, -1}})});
    first.tool_id = lib_base::Uuid::new_v4();
    first.tool_number = 3;
    first.tool_label = "6 mm flat";
    first.rpm = 18000;
    first.coolant = property::Coolant::Mist;
    ASSERT_TRUE(plan_cutting_group(state, first).has_value());
    // The first tool is in the holder already on a machine without a changer.
    EXPECT_EQ(types_of(state.moves, 0).front(), MoveType::ToolChange);
    EXPECT_TRUE(state.moves[0].silent);
    EXPECT_EQ(state.moves[0].number, 3u);
    EXPECT_EQ(state.moves[0].comment, "6 mm flat");
    EXPECT_EQ(state.moves[1].type, MoveType::SpindleSpeed);
    EXPECT_EQ(state.moves[1].number, 18000u);
    EXPECT_EQ(state.moves[2].type, MoveType::Coolant);
    EXPECT_EQ(state.moves[2].coolant, property::Coolant::Mist);

    // The same tool, speed and coolant: nothing of the kind, no retract.
    size_t mark = state.moves.size();
    CuttingGroup same = first;
    same.paths = {line_through({{0, 5, -1}, {10, 5, -1}})};
    ASSERT_TRUE(plan_cutting_group(state, same).has_value());
    for (size_t i = mark; i < state.moves.size(); ++i) {
        EXPECT_NE(state.moves[i].type, MoveType::ToolChange);
        EXPECT_NE(state.moves[i].type, MoveType::SpindleSpeed);
        EXPECT_NE(state.moves[i].type, MoveType::Coolant);
        EXPECT_LT(state.moves[i].target.z, 5.0);
    }

    // Another tool: retract to safe Z, then a tool change that is no longer
    // silent, then the speed again.
    mark = state.moves.size();
    CuttingGroup other = same;
    other.tool_id = lib_base::Uuid::new_v4();
    ASSERT_TRUE(plan_cutting_group(state, other).has_value());
    EXPECT_EQ(state.moves[mark].type, MoveType::Rapid);
    EXPECT_EQ(state.moves[mark].target.z, 5.0);
    EXPECT_EQ(state.moves[mark + 1].type, MoveType::ToolChange);
    EXPECT_FALSE(state.moves[mark + 1].silent);
    EXPECT_EQ(state.moves[mark + 2].type, MoveType::SpindleSpeed);
    EXPECT_EQ(state.spans.size(), 3u);
    EXPECT_EQ(state.spans[2].first_move, mark + 1);

    // A laser segment never writes coolant.
    PlannerState laser = state_on(plan::kLaserBatch, air);
    CuttingGroup burn = group_of({line_through({{0, 0, 0}, {10, 0, 0}})});
    burn.coolant = property::Coolant::Mist;
    burn.power = 500;
    ASSERT_TRUE(plan_cutting_group(laser, burn).has_value());
    for (const ToolMove& m : laser.moves) {
        EXPECT_NE(m.type, MoveType::Coolant);
    }
    EXPECT_FALSE(laser.spans[0].coolant.has_value());
}

TEST(GroupPlanner, CompensationCodesAndProgrammedPoints) {
    // Four straight segments, compensated on side 0 (G42).
    const CuttingPath cut =
        line_through({{0, 0, -1}, {5, 0, -1}, {10, 0, -1}, {10, 5, -1}, {15, 5, -1}}, 0);
    struct Case {
        plan::CutterCompensation mode;
        std::vector<uint8_t> codes;
        bool programmed;
    };
    for (const Case& c : {Case{plan::CutterCompensation::Wear, {1, 255, 255, 2}, false},
                          Case{plan::CutterCompensation::Control, {1, 255, 255, 2}, true},
                          Case{plan::CutterCompensation::Off, {}, false}}) {
        PlannerState state = state_on(plan::kSpindleBatch);
        state.cutter_comp = c.mode;
        ASSERT_TRUE(plan_cutting_group(state, group_of({cut})).has_value());
        std::vector<uint8_t> codes;
        std::vector<Point3D> programmed;
        for (const ToolMove& m : state.moves) {
            if (m.compensation != 255 || (!codes.empty() && m.type == MoveType::Linear)) {
                codes.push_back(m.compensation);
            }
            if (m.programmed_point) {
                programmed.push_back(*m.programmed_point);
            }
        }
        if (c.mode == plan::CutterCompensation::Off) {
            EXPECT_TRUE(codes.empty());
        } else {
            EXPECT_EQ(codes, c.codes);
        }
        if (c.programmed) {
            // The part edge lies 1.5 mm to the left of travel: the tool runs
            // right of it (G42).
            ASSERT_EQ(programmed.size(), 3u);
            EXPECT_NEAR(programmed[0].x, 5.0, 1e-9);
            EXPECT_NEAR(programmed[0].y, 1.5, 1e-9);
            EXPECT_NEAR(programmed[1].x, 8.5, 1e-9);
            EXPECT_NEAR(programmed[1].y, 1.5, 1e-9);
        } else {
            EXPECT_TRUE(programmed.empty());
        }
    }
}

TEST(GroupPlanner, ACompensatedWholeCircleIsProgrammedInHalves) {
    // A lead in, a whole circle round (10, 0) and a lead out, compensated
    // by the controller: the part edge of the circle is programmed as arcs
    // that each go somewhere, never one arc from an edge point to itself.
    const CuttingPath cut = [] {
        std::vector<CutSegment> run{
            CutSegment::line({-3, 0, -1}, {0, 0, -1}),
            CutSegment::arc({0, 0, -1}, {0, 0, -1}, {10, 0, -1}, false),
            CutSegment::line({0, 0, -1}, {-3, 0, -1}),
        };
        auto line = CuttingLine::create(std::move(run));
        EXPECT_TRUE(line.has_value());
        line->compensation_side = 0;
        return CuttingPath(*line);
    }();
    PlannerState state = state_on(plan::kSpindleBatch);
    state.cutter_comp = plan::CutterCompensation::Control;
    ASSERT_TRUE(plan_cutting_group(state, group_of({cut})).has_value());
    std::optional<Point3D> edge;
    double turned = 0.0;
    for (const ToolMove& m : state.moves) {
        const bool arc = m.type == MoveType::ArcCw || m.type == MoveType::ArcCcw;
        if (arc && m.programmed_point && edge) {
            ASSERT_TRUE(m.arc_center.has_value());
            const double a0 = std::atan2(edge->y - m.arc_center->y, edge->x - m.arc_center->x);
            const double a1 = std::atan2(m.programmed_point->y - m.arc_center->y,
                                         m.programmed_point->x - m.arc_center->x);
            EXPECT_GT(std::hypot(m.programmed_point->x - edge->x, m.programmed_point->y - edge->y),
                      1.0);
            turned += std::remainder(a1 - a0, 2.0 * std::numbers::pi) == 0.0
                          ? 0.0
                          : std::fabs(std::remainder(a1 - a0, 2.0 * std::numbers::pi));
        }
        if (m.programmed_point) {
            edge = m.programmed_point;
        }
    }
    EXPECT_NEAR(turned, 2.0 * std::numbers::pi, 1e-9);
}

TEST(GroupPlanner, LaserOverscanRunsPastBothEnds) {
    PlannerState state = state_on(plan::kLaserBatch, air);
    CuttingGroup burn = group_of({line_through({{0, 0, 0}, {10, 0, 0}})}, ToolShape{0.1, 0, 0});
    burn.entry_strategy = EntryStrategy::laser();
    burn.power = 800;
    burn.overscan = 2.0;
    ASSERT_TRUE(plan_cutting_group(state, burn).has_value());
    std::vector<Point3D> targets;
    for (const ToolMove& m : state.moves) {
        targets.push_back(m.target);
    }
    EXPECT_EQ(targets,
              (std::vector<Point3D>{{-2, 0, 5}, {-2, 0, 0}, {0, 0, 0}, {10, 0, 0}, {12, 0, 0}}));
    EXPECT_EQ(state.moves[3].type, MoveType::Linear);
    EXPECT_EQ(state.moves[3].power, 800u);
    EXPECT_EQ(state.moves.back().type, MoveType::Rapid);
    EXPECT_EQ(state.position, (Point3D{12, 0, 0}));
}

TEST(GroupPlanner, LoopStartsAtTheNearestLowestVertexAndLinksStayOrFeed) {
    PlannerState state = state_on(plan::kSpindleBatch);
    state.position = {22, 12, 5};
    const CuttingPath square = loop_through({{0, 0, -3}, {20, 0, -3}, {20, 10, -3}, {0, 10, -3}});
    ASSERT_TRUE(plan_cutting_group(state, group_of({square})).has_value());
    // The plunge at (20, 10), the vertex nearest the tool.
    bool plunged = false;
    for (const ToolMove& m : state.moves) {
        if (m.type == MoveType::Linear && m.target.z == -3.0) {
            EXPECT_EQ(m.target, (Point3D{20, 10, -3}));
            plunged = true;
            break;
        }
    }
    EXPECT_TRUE(plunged);
    EXPECT_EQ(state.position, (Point3D{20, 10, -3}));

    // A drag segment with no link lift joins two cuts with one traverse at
    // the horizontal feed; a laser segment with one rapid.
    for (const int32_t kind : {plan::kDragBatch, plan::kLaserBatch}) {
        PlannerState s = state_on(kind, air);
        CuttingGroup two = group_of({line_through({{0, 0, -0.2}, {10, 0, -0.2}}),
                                     line_through({{10, 5, -0.2}, {0, 5, -0.2}})});
        two.keep_order = true;
        two.link_lift = 0.0;
        two.entry_strategy = EntryStrategy::none();
        ASSERT_TRUE(plan_cutting_group(s, two).has_value());
        size_t joins = 0;
        for (size_t i = 1; i < s.moves.size(); ++i) {
            if (s.moves[i].target == Point3D{10, 5, -0.2} &&
                s.moves[i - 1].target == Point3D{10, 0, -0.2}) {
                ++joins;
                EXPECT_EQ(s.moves[i].type,
                          kind == plan::kLaserBatch ? MoveType::Rapid : MoveType::Traverse);
                EXPECT_EQ(s.moves[i].feed_rate, kind == plan::kLaserBatch ? 0.0 : 1000.0);
            }
        }
        EXPECT_EQ(joins, 1u) << kind;
    }
}

TEST(GroupPlanner, NoLinkLiftJoinsCutsOfOneGroupOnly) {
    // Unmarked material everywhere below the top: nothing may be fed through.
    PlannerState state =
        state_on(plan::kSpindleBatch, [](int32_t, int32_t, int32_t) { return uint8_t{1}; });
    const auto group = [](std::vector<CuttingPath> cuts) {
        CuttingGroup g = group_of(std::move(cuts));
        g.keep_order = true;
        g.link_lift = 0.0;
        return g;
    };
    ASSERT_TRUE(plan_cutting_group(state, group({line_through({{0, 0, -3}, {10, 0, -3}})})));
    const size_t first_end = state.moves.size();
    ASSERT_TRUE(plan_cutting_group(state, group({line_through({{30, 0, -3}, {40, 0, -3}}),
                                                 line_through({{40, 5, -3}, {30, 5, -3}})})));

    // From the first group's cut the tool leaves the stock before it moves
    // across; the two cuts of the second group are joined by one traverse.
    Point3D at{10, 0, -3};
    size_t joins = 0;
    for (size_t i = first_end; i < state.moves.size(); ++i) {
        const ToolMove& m = state.moves[i];
        if (!plan::is_positional(m.type)) {
            continue;
        }
        const bool across = std::hypot(m.target.x - at.x, m.target.y - at.y) > 1e-9;
        if (across && at == Point3D{40, 0, -3}) {
            EXPECT_EQ(m.type, MoveType::Traverse);
            EXPECT_EQ(m.target, (Point3D{40, 5, -3}));
            ++joins;
        } else if (across && m.target.y == 0.0 && m.target.x < 30.0 + 1e-9) {
            EXPECT_GE(std::fmin(at.z, m.target.z), 0.0) << i;
        }
        at = m.target;
    }
    EXPECT_EQ(joins, 1u);
}

TEST(GroupPlanner, NoLinkLiftStaysDownOnlyInsideWhatTheGroupCuts) {
    // An engraving of a square edge and a square island inside it, 1 mm
    // deep in unmarked stock: the group cuts the bands round the two loops
    // only. Its link lift of 0 may not join the edge to the island through
    // the face between them; the two loops at one level share their band.
    const auto ring = [](double x0, double y0, double x1, double y1) {
        return lib_polygon::Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}).value();
    };
    const lib_polygon::PolygonSet bands({ring(-1.5, -1.5, 21.5, 21.5), ring(1.5, 1.5, 18.5, 18.5),
                                         ring(6.5, 6.5, 13.5, 13.5), ring(9.5, 9.5, 10.5, 10.5)});
    PlannerState state =
        state_on(plan::kSpindleBatch, [](int32_t, int32_t, int32_t) { return uint8_t{1}; });
    CuttingGroup g = group_of({loop_through({{0, 0, -1}, {20, 0, -1}, {20, 20, -1}, {0, 20, -1}}),
                               loop_through({{0, 0, -2}, {20, 0, -2}, {20, 20, -2}, {0, 20, -2}}),
                               loop_through({{8, 8, -1}, {8, 12, -1}, {12, 12, -1}, {12, 8, -1}})});
    g.keep_order = true;
    g.link_lift = 0.0;
    g.stay_down_region = bands;
    ASSERT_TRUE(plan_cutting_group(state, g).has_value());

    // From the edge's loops to the island the tool leaves the stock; from
    // the first level to the second it stays down on the edge.
    Point3D at = state_on(plan::kSpindleBatch).position;
    bool crossed = false;
    size_t down_on_edge = 0;
    for (const ToolMove& m : state.moves) {
        if (!plan::is_positional(m.type)) {
            continue;
        }
        const auto on_island = [](const Point3D& p) {
            return p.x > 7.0 && p.x < 13.0 && p.y > 7.0 && p.y < 13.0;
        };
        if (std::hypot(m.target.x - at.x, m.target.y - at.y) > 1e-9 && on_island(m.target) &&
            !on_island(at)) {
            crossed = true;
            EXPECT_GE(std::fmin(at.z, m.target.z), 0.0)
                << at.x << " " << at.y << " " << at.z << " -> " << m.target.x << " " << m.target.y
                << " " << m.target.z;
        }
        if (at.z == -1.0 && m.target.z == -2.0 && !on_island(at)) {
            ++down_on_edge;
        }
        at = m.target;
    }
    EXPECT_TRUE(crossed);
    EXPECT_EQ(down_on_edge, 1u);
}

TEST(GroupPlanner, ClearingOrderIsKept) {
    // Three rings, inside out: the order the clearing gave, even with an
    // order mode that would let the planner reverse it.
    std::vector<CuttingPath> rings;
    for (const double r : {2.0, 6.0, 10.0}) {
        rings.push_back(loop_through({{20 - r, 10 - r, -1},
                                      {20 + r, 10 - r, -1},
                                      {20 + r, 10 + r, -1},
                                      {20 - r, 10 + r, -1}}));
    }
    CuttingGroup clearing = group_of(rings);
    clearing.clearing_order = plan::ClearingOrder::InsideOut;
    clearing.order_mode = plan::kReversibleOrder;
    PlannerState state = state_on(plan::kSpindleBatch);
    state.position = {40, 25, 5};
    ASSERT_TRUE(plan_cutting_group(state, clearing).has_value());
    std::vector<double> extents;
    for (const ToolMove& m : state.moves) {
        if (m.type == MoveType::Linear && m.target.z == -1.0) {
            const double e = std::max(std::fabs(m.target.x - 20), std::fabs(m.target.y - 10));
            if (extents.empty() || extents.back() != e) {
                extents.push_back(e);
            }
        }
    }
    EXPECT_EQ(extents, (std::vector<double>{2.0, 6.0, 10.0}));
}

TEST(GroupPlanner, RapidsAreRoutedRoundAClampWithoutACollet) {
    PlannerState state = state_on(plan::kSpindleBatch, air);
    state.position = {-15, 10, 2};
    state.travel_height = 2.0;
    state.safe_z = 20.0;
    state.obstacles.push_back(
        {"Clamp", testing::rectangle(5, 0, 15, 20), lib_base::Uuid::new_v4(), 0.0, 10.0});
    // No collet setting on the machine: the bit alone is kept out.
    ASSERT_FALSE(state.collet.has_value());
    CuttingGroup group = group_of({line_through({{30, 10, -1}, {40, 10, -1}})});
    ASSERT_TRUE(plan_cutting_group(state, group).has_value());
    EXPECT_TRUE(state.intrusions.empty());
    Point3D at{-15, 10, 2};
    for (const ToolMove& m : state.moves) {
        if (plan::is_positional(m.type)) {
            // No move's straight line crosses the clamp below its top.
            for (int i = 0; i <= 100; ++i) {
                const double f = i / 100.0;
                const double x = at.x + (m.target.x - at.x) * f;
                const double y = at.y + (m.target.y - at.y) * f;
                const double z = at.z + (m.target.z - at.z) * f;
                const bool inside = x > 5 - 1.5 && x < 15 + 1.5 && y > -1.5 && y < 21.5;
                EXPECT_FALSE(inside && z < 10.0) << x << "," << y << "," << z;
            }
            at = m.target;
        }
    }
}

// A 1.6 mm bit with 3 mm flutes on a 6.35 mm shank beside a clamp 10 mm
// tall: above the flutes the shank, not the bit, must stay out of it. The
// rapid to the cut goes round the clamp at the shank's distance; a cut that
// passes 2 mm from the clamp brings the shank into it and is recorded.
TEST(GroupPlanner, TheShankAboveTheFlutesIsKeptOutOfAClamp) {
    const double shank = 3.175;
    struct Case {
        double cut_x;  // the clamp's right side is x = 15
        bool intrudes;
    } cases[] = {{19.0, false}, {17.0, true}};
    for (const Case& c : cases) {
        PlannerState state = state_on(plan::kSpindleBatch, air);
        state.position = {-15, 10, 2};
        state.travel_height = 2.0;
        state.safe_z = 20.0;
        state.obstacles.push_back(
            {"Clamp", testing::rectangle(5, 0, 15, 20), lib_base::Uuid::new_v4(), -10.0, 10.0});
        CuttingGroup group =
            group_of({line_through({{c.cut_x, -10, -1}, {c.cut_x, 30, -1}})}, ToolShape{0.8, 0, 0});
        group.flute_length = 3.0;
        group.shank_radius = shank;
        ASSERT_TRUE(plan_cutting_group(state, group).has_value());
        // The closest a rapid comes to the clamp while the shank is below
        // its top (the tip more than the flute length under it).
        double closest = std::numeric_limits<double>::infinity();
        Point3D at{-15, 10, 2};
        for (const ToolMove& m : state.moves) {
            if (!plan::is_positional(m.type)) {
                continue;
            }
            for (int i = 0; m.type == MoveType::Rapid && i <= 200; ++i) {
                const double f = i / 200.0;
                const lib_polygon::Vec2 p{at.x + (m.target.x - at.x) * f,
                                          at.y + (m.target.y - at.y) * f};
                if (at.z + (m.target.z - at.z) * f < 10.0 - 3.0) {
                    closest =
                        std::min(closest, plan::distance_to_region(state.obstacles[0].region, p));
                }
            }
            at = m.target;
        }
        EXPECT_GE(closest, shank - 1e-6) << "cut at x " << c.cut_x;
        ASSERT_EQ(state.intrusions.size(), c.intrudes ? 1u : 0u) << "cut at x " << c.cut_x;
        if (c.intrudes) {
            EXPECT_EQ(state.intrusions[0].keep_out_name, "Clamp");
            EXPECT_NEAR(state.intrusions[0].position.x, c.cut_x, 1e-9);
        }
    }
}

TEST(GroupPlanner, PlansIdenticallyTwiceOnARealStock) {
    // Uncut stock with a pocket marked for removal; two depth rings and an
    // open cut, ramped in, with links between them.
    const auto stock = [](int32_t x, int32_t y, int32_t z) {
        const bool pocket = x >= 0 && x < 60 && y >= 0 && y < 40 && z >= -8;
        return static_cast<uint8_t>(pocket ? 3 : 1);
    };
    std::vector<ToolMove> first_moves;
    for (int run = 0; run < 2; ++run) {
        PlannerState state = state_on(plan::kSpindleBatch, stock);
        state.drop_air_cuts = true;
        CuttingGroup group =
            group_of({loop_through({{3, 3, -2}, {27, 3, -2}, {27, 17, -2}, {3, 17, -2}}),
                      loop_through({{3, 3, -4}, {27, 3, -4}, {27, 17, -4}, {3, 17, -4}}),
                      line_through({{5, 10, -4}, {25, 10, -4}})});
        group.entry_strategy = EntryStrategy::ramp(5.0);
        group.engagement_reference = 0.4;
        ASSERT_TRUE(plan_cutting_group(state, group).has_value());
        ASSERT_FALSE(state.moves.empty());
        if (run == 0) {
            first_moves = state.moves;
        } else {
            EXPECT_EQ(state.moves, first_moves);
        }
        // Every rapid that crosses ground stays above the stock, the ring's
        // band being all that is cut below it.
        Point3D at = state_on(plan::kSpindleBatch).position;
        for (const ToolMove& m : state.moves) {
            if (m.type == MoveType::Rapid &&
                std::hypot(m.target.x - at.x, m.target.y - at.y) > 1e-6) {
                EXPECT_GE(std::min(at.z, m.target.z), -1e-9)
                    << at.x << "," << at.y << "," << at.z << " -> " << m.target.x << ","
                    << m.target.y << "," << m.target.z;
            }
            if (plan::is_positional(m.type)) {
                at = m.target;
            }
        }
    }
}

// The feed that follows the tool's engagement and the shank check read the
// stock as the cut's earlier segments left it: the way back along the slot
// the cut has just made is in air, at the full feed and clear of the shank,
// and the step aside into fresh stock meets the shank again.
TEST(GroupPlanner, EngagementAndShankChecksSeeWhatTheCutsEarlierSegmentsRemoved) {
    const auto target_feed = [](const PlannerState& state, const Point3D& to) {
        const auto it = std::find_if(state.moves.begin(), state.moves.end(), [&](const auto& m) {
            return m.type == MoveType::Linear &&
                   std::hypot(m.target.x - to.x, m.target.y - to.y, m.target.z - to.z) < 1e-9;
        });
        EXPECT_NE(it, state.moves.end()) << to.x << "," << to.y << "," << to.z;
        return it == state.moves.end() ? 0.0 : it->feed_rate;
    };
    {
        PlannerState state = state_on(plan::kSpindleBatch);
        CuttingGroup group =
            group_of({line_through({{0, 10, -2}, {20, 10, -2}, {20, 10.5, -2}, {0, 10.5, -2}})});
        group.engagement_reference = 0.4;
        ASSERT_TRUE(plan_cutting_group(state, group).has_value());
        EXPECT_LT(target_feed(state, {20, 10, -2}), 0.5 * group.h_feed_rate);
        EXPECT_EQ(target_feed(state, {0, 10.5, -2}), group.h_feed_rate);
    }
    {
        PlannerState state = state_on(plan::kSpindleBatch);
        CuttingGroup group =
            group_of({line_through({{0, 10, -4}, {20, 10, -4}, {0, 10, -4}, {0, 16, -4}})});
        group.flute_length = 2.0;
        ASSERT_TRUE(plan_cutting_group(state, group).has_value());
        ASSERT_EQ(state.collision_events.size(), 2u);
        EXPECT_EQ(state.collision_events[0].position, (Point3D{20, 10, -4}));
        EXPECT_EQ(state.collision_events[1].position, (Point3D{0, 16, -4}));
    }
}

TEST(GroupPlanner, AGroupLeftWithNothingToCutWritesNoTitle) {
    // A clearing pass whose rings an earlier pass already took: every cut
    // is in air and dropped, and so is the pass's title; over stock still
    // to cut the pass keeps it.
    const struct {
        testing::VoxelState stock;
        size_t comments;
    } cases[] = {{air, 0}, {marked, 1}};
    for (const auto& c : cases) {
        PlannerState state = state_on(plan::kSpindleBatch, c.stock);
        state.drop_air_cuts = true;
        CuttingGroup group =
            group_of({loop_through({{3, 3, -2}, {9, 3, -2}, {9, 9, -2}, {3, 9, -2}})});
        group.comment = "Pocket — pass 2";
        ASSERT_TRUE(plan_cutting_group(state, group).has_value());
        const auto comments =
            std::count_if(state.moves.begin(), state.moves.end(),
                          [](const ToolMove& m) { return m.type == MoveType::Comment; });
        EXPECT_EQ(static_cast<size_t>(comments), c.comments);
        EXPECT_EQ(state.spans.size(), c.comments);
    }
}

TEST(GroupPlanner, PulseGroupPlansOnlyItsPulses) {
    PlannerState state = state_on(plan::kLaserBatch, air);
    auto pulses = CuttingGroup::from_pulses({{1, 1, 0}, {2, 1, 0}}, {5, 5});
    ASSERT_TRUE(pulses.has_value());
    pulses->entry_strategy = EntryStrategy::laser();
    pulses->h_feed_rate = 1000.0;
    pulses->v_feed_rate = 1000.0;
    pulses->power = 300;
    pulses->tool_shape = ToolShape{0.1, 0, 0};
    ASSERT_TRUE(plan_cutting_group(state, *pulses).has_value());
    size_t dwells = 0;
    for (const ToolMove& m : state.moves) {
        dwells += m.type == MoveType::Dwell ? 1 : 0;
        EXPECT_NE(m.type, MoveType::Linear);
    }
    EXPECT_EQ(dwells, 2u);
    EXPECT_EQ(state.spans.size(), 1u);
}

}  // namespace
}  // namespace rid_uri::toolpath::planner::group_planner_test
