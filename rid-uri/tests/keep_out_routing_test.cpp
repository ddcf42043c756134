#include "rid_uri/toolpath/plan/keep_out_routing.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lib_polygon/offset.hpp"
#include "rid_uri/toolpath/plan/keep_out_check.hpp"

namespace rid_uri::toolpath::plan::keep_out_routing_test {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

constexpr double kInf = std::numeric_limits<double>::infinity();

PolygonSet rect(double x0, double y0, double x1, double y1) {
    return PolygonSet({*Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})});
}

PolygonSet rounded(const PolygonSet& region, double margin) {
    auto grown = lib_polygon::polygon_offset(region, margin, lib_polygon::OffsetOptions{});
    EXPECT_TRUE(grown.has_value());
    return *grown;
}

KeepOutObstacle obstacle(PolygonSet region, double z_top, std::string name = "clamp") {
    return KeepOutObstacle{std::move(name), std::move(region), lib_base::Uuid::new_v4(), -20.0,
                           z_top};
}

ToolMove rapid(double x, double y, double z) {
    ToolMove m;
    m.type = MoveType::Rapid;
    m.target = {x, y, z};
    return m;
}

ToolEnvelope flat(double radius, double flute = kInf, std::optional<Collet> collet = {},
                  std::optional<double> shank = {}) {
    return ToolEnvelope{ToolShape{radius, 0.0, 0.0}, flute, collet, shank};
}

TEST(ToolAssemblyRadius, BitShankAndCollet) {
    const ToolShape vbit{0.0, 0.5, 0.0};
    const ToolShape vbit90{0.0, 1.0, 0.0};
    const double degree = std::numbers::pi / 180.0;
    const double tan15 = std::tan(15 * degree);
    const ToolShape engraver{0.1, tan15, 0.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ToolEnvelope envelope;
        double height;
        double radius;
    } cases[] = {
        {flat(3, 20), 5, 3},
        {flat(3, 20), 35, 3},                   // no collet: the bit alone
        {flat(3, 20, Collet{20, 0}), 35, 10},   // the collet is wider
        {flat(3, 20, Collet{6, 45}), 25, 8},    // its cone widens by tan 45°
        {flat(3, 20, Collet{2, 0}), 35, 3},     // narrower than the bit
        {{vbit, 10, Collet{4, 0}, {}}, 4, 2},   // growth inside the flutes
        {{vbit, 10, Collet{4, 0}, {}}, -1, 0},  // none below the tip
        {{vbit, 10, Collet{4, 0}, {}}, 12, 5},  // the bit at the top of its flutes
        {{vbit, kInf, {}, {}}, 1000, 500},      // no flute length: the bit all the way
        {{ToolShape{nan, 0, 0}, 10, Collet{6, 0}, {}}, 20, 3},  // a NaN bit gives the cone's
        // A 1/8" end mill on a 1/4" shank: the shank above the flutes only.
        {flat(1.5875, 12, {}, 3.175), 5, 1.5875},
        {flat(1.5875, 12, {}, 3.175), 20, 3.175},
        {flat(3, 20, {}, 2), 35, 3},                         // a shank narrower than the bit
        {flat(3, 20, {}, 0), 35, 3},                         // no shank width given
        {flat(3, 20, {}, nan), 35, 3},                       // nor a number
        {flat(1.5875, 12, Collet{20, 0}, 3.175), 20, 10},    // the collet wider than the shank
        {flat(1.5875, 12, Collet{4, 0}, 3.175), 20, 3.175},  // the shank wider than the collet
        {flat(1.5875, 12, Collet{4, 10}, 3.175), 2000, 2 + 1988 * std::tan(10 * degree)},  // cone
        // A 30° engraver with a 0.1 mm tip on a 1/8" shank.
        {{engraver, 2, std::nullopt, 1.5875}, 1, 0.1 + tan15},
        {{engraver, 2, std::nullopt, 1.5875}, 10, 1.5875},
        // A 90° V-bit 12 mm wide on a 1/4" shank: the cone's top is wider.
        {{vbit90, 6, std::nullopt, 3.175}, 25, 6},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(tool_assembly_radius(c.envelope, c.height), c.radius)
            << "height " << c.height;
    }
}

TEST(ToolEnvelopeOfGroup, PresentWheneverTheGroupHasAToolShape) {
    CuttingGroup group;
    EXPECT_FALSE(tool_envelope(group, Collet{10, 5}, true).has_value());
    group.tool_shape = ToolShape{3, 0, 0};
    group.flute_length = 12.0;
    // No collet on the machine still keeps the bit out of keep-outs.
    const auto bare = tool_envelope(group, std::nullopt, true);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->flute_length, 12.0);
    EXPECT_FALSE(bare->collet.has_value());
    EXPECT_EQ(tool_envelope(group, Collet{10, 5}, true)->collet, (Collet{10, 5}));
    EXPECT_FALSE(bare->shank_radius.has_value());
    group.shank_radius = 3.175;
    EXPECT_EQ(tool_envelope(group, std::nullopt, true)->shank_radius, 3.175);
    EXPECT_EQ(tool_envelope(group, std::nullopt, false)->flute_length, kInf);
    group.flute_length.reset();
    EXPECT_EQ(tool_envelope(group, std::nullopt, true)->flute_length, kInf);
}

TEST(SegmentMeetsRegion, CrossingsTouchesAndArcs) {
    const PolygonSet square = rect(0, 0, 10, 10);
    const PolygonSet round_square = rounded(square, 2.0);
    struct Case {
        const PolygonSet* region;
        Vec2 a, b;
        bool meets;
        const char* what;
    } cases[] = {
        {&square, {-5, 5}, {15, 5}, true, "through"},
        {&square, {-5, 5}, {3, 13}, false, "touches a corner"},
        {&square, {-5, 11}, {15, 11}, false, "beside"},
        {&square, {0, 5}, {10, 5}, true, "ends on the boundary, middle inside"},
        {&square, {-5, 12}, {12, -5}, true, "across a corner"},
        {&square, {2, 2}, {3, 3}, true, "inside"},
        // Clips the rounded corner about (10, 10) outside its chord.
        {&round_square, {7.7, 15}, {20, 2.7}, true, "through a rounded corner"},
        {&round_square, {7.9, 15}, {20, 2.9}, false, "past a rounded corner"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segment_meets_region(*c.region, c.a, c.b), c.meets) << c.what;
    }
    EXPECT_FALSE(segment_meets_region(PolygonSet{}, {0, 0}, {1, 1}));
}

TEST(RouteRapids, ALevelRapidGoesRoundATallSquare) {
    PlannerState state;
    state.obstacles = {obstacle(rect(0, 0, 20, 20), 40)};
    state.moves = {rapid(40, 5, 5)};
    // At 35 mm above the tip the collet (radius 10) is wider than the bit.
    const ToolEnvelope envelope = flat(3, 20, Collet{20, 0});
    ASSERT_TRUE(route_rapids_around_keep_outs(state, envelope, 0, {-20, 5, 5}));
    ASSERT_EQ(state.moves.size(), 3u);
    const Vec2 expected[] = {{-10.1, -10.1}, {30.1, -10.1}, {40, 5}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(state.moves[i].type, MoveType::Rapid);
        EXPECT_NEAR(state.moves[i].target.x, expected[i].x, 1e-9);
        EXPECT_NEAR(state.moves[i].target.y, expected[i].y, 1e-9);
        EXPECT_EQ(state.moves[i].target.z, 5.0);
        EXPECT_EQ(state.moves[i].feed_rate, 0.0);
    }
}

TEST(RouteRapids, RapidsThatStayStraight) {
    const ToolEnvelope envelope = flat(3);
    struct Case {
        Point3D from;
        ToolMove move;
        const char* what;
    } cases[] = {
        {{-20, -4, 5}, rapid(40, -4, 5), "beside the grown square"},
        {{-20, 5, 45}, rapid(40, 5, 45), "above its top"},
        {{-20, 5, 5}, rapid(40, 5, 6), "climbing"},
        {{1, 5, 5}, rapid(40, 5, 5), "starting inside"},
        {{-20, 5, 5}, rapid(-2, 5, 5), "ending inside the grown square"},
    };
    for (const Case& c : cases) {
        PlannerState state;
        state.obstacles = {obstacle(rect(0, 0, 20, 20), 40)};
        state.moves = {c.move};
        ASSERT_TRUE(route_rapids_around_keep_outs(state, envelope, 0, c.from));
        EXPECT_EQ(state.moves.size(), 1u) << c.what;
    }
    // Without an envelope nothing is routed.
    PlannerState state;
    state.obstacles = {obstacle(rect(0, 0, 20, 20), 40)};
    state.moves = {rapid(40, 5, 5)};
    ASSERT_TRUE(route_rapids_around_keep_outs(state, std::nullopt, 0, {-20, 5, 5}));
    EXPECT_EQ(state.moves.size(), 1u);
}

TEST(RouteRapids, GroupStartFollowsItsMove) {
    PlannerState state;
    state.obstacles = {obstacle(rect(0, 0, 20, 20), 40)};
    ToolMove change;
    change.type = MoveType::ToolChange;
    ToolMove cut;
    cut.type = MoveType::Linear;
    cut.target = {40, 5, -1};
    state.moves = {rapid(0, 0, 0), rapid(40, 5, 5), change, cut};
    state.group_start = 2;
    ASSERT_TRUE(route_rapids_around_keep_outs(state, flat(3), 1, {-20, 5, 5}));
    ASSERT_EQ(state.moves.size(), 6u);
    EXPECT_EQ(state.group_start, 4u);
    EXPECT_EQ(state.moves[4].type, MoveType::ToolChange);
    EXPECT_EQ(state.moves[0], rapid(0, 0, 0));  // before the group: untouched
}

// Random keep-outs with margins and random level rapids: every routed rapid
// keeps at least the tool assembly radius from every keep-out taller than
// the travel, measured to the exact arcs.
TEST(RouteRapids, RoutedRapidsKeepTheirDistance) {
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> coordinate(-60.0, 60.0);
    std::uniform_real_distribution<double> size(3.0, 25.0);
    std::uniform_real_distribution<double> margin(0.0, 4.0);
    const ToolEnvelope envelope = flat(2.5, 15, Collet{12, 10});
    int routed = 0;
    for (int trial = 0; trial < 250; ++trial) {
        PlannerState state;
        for (int k = 0; k < 3; ++k) {
            const double x = coordinate(random);
            const double y = coordinate(random);
            PolygonSet region = rect(x, y, x + size(random), y + size(random));
            if (k == 2) {
                region = PolygonSet({*Polygon::circle(x, y, size(random) / 2)});
            }
            state.obstacles.push_back(obstacle(rounded(region, margin(random)), 30));
        }
        const Point3D from{coordinate(random) * 1.5, coordinate(random) * 1.5, 3.0};
        state.moves = {rapid(coordinate(random) * 1.5, coordinate(random) * 1.5, 3.0)};
        ASSERT_TRUE(route_rapids_around_keep_outs(state, envelope, 0, from));
        if (state.moves.size() < 2) {
            continue;
        }
        ++routed;
        const double clearance = tool_assembly_radius(envelope, 27.0);
        Point3D at = from;
        for (const ToolMove& m : state.moves) {
            const double length = std::hypot(m.target.x - at.x, m.target.y - at.y);
            const int steps = std::max(1, static_cast<int>(length / 0.02));
            for (int s = 0; s <= steps; ++s) {
                const double f = static_cast<double>(s) / steps;
                const Vec2 p{at.x + (m.target.x - at.x) * f, at.y + (m.target.y - at.y) * f};
                for (const KeepOutObstacle& o : state.obstacles) {
                    ASSERT_GE(distance_to_region(o.region, p), clearance - 1e-6)
                        << "trial " << trial << " at " << p.x << ", " << p.y;
                }
            }
            at = m.target;
        }
        CuttingGroup group;
        check_keep_out_intrusions(state, group, envelope, 0, from);
        EXPECT_TRUE(state.intrusions.empty()) << "trial " << trial;
    }
    EXPECT_GT(routed, 30);
}

TEST(ReturnTravel, RoutedLiftedOrRecorded) {
    // The tool stands at (40, 5, 5) after its last cut and goes back to X0 Y0;
    // a 3 mm bit, the clamp 40 mm tall.
    const Polygon outer = *Polygon::create({{-30, -30}, {30, -30}, {30, 30}, {-30, 30}});
    const Polygon hole = *Polygon::create({{-10, -10}, {-10, 10}, {10, 10}, {10, -10}});
    struct Case {
        const char* name;
        PolygonSet clamp;
        // The moves appended, the last (to X0 Y0 at Z5) left to the program.
        std::vector<Point3D> appended;
        bool recorded;
    } cases[] = {
        {"clear of the way", rect(50, 20, 60, 30), {}, false},
        {"routed round", rect(15, -10, 25, 10), {{28.1, 13.1, 5}, {11.9, 13.1, 5}}, false},
        // Home lies in a hole of the clamp: no way round, over it instead.
        {"lifted over", PolygonSet({outer, hole}), {{40, 5, 40.1}, {0, 0, 40.1}}, false},
        // Home under the clamp: the way down there is recorded.
        {"recorded", rect(-5, -5, 5, 5), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlannerState state;
        state.obstacles = {obstacle(c.clamp, 40)};
        state.moves = {rapid(40, 5, 5)};
        state.position = {40, 5, 5};
        CuttingGroup group;
        group.operation_name = "Contour";
        ASSERT_TRUE(plan_return_travel(state, group, flat(3), {0, 0}));
        if (c.recorded) {
            ASSERT_EQ(state.intrusions.size(), 1u);
            EXPECT_EQ(state.intrusions[0].keep_out_name, "clamp");
            EXPECT_EQ(state.intrusions[0].operation_name, "Contour");
            continue;
        }
        EXPECT_TRUE(state.intrusions.empty());
        ASSERT_EQ(state.moves.size(), 1 + c.appended.size());
        for (std::size_t i = 0; i < c.appended.size(); ++i) {
            EXPECT_EQ(state.moves[1 + i].type, MoveType::Rapid);
            EXPECT_NEAR(state.moves[1 + i].target.x, c.appended[i].x, 1e-6);
            EXPECT_NEAR(state.moves[1 + i].target.y, c.appended[i].y, 1e-6);
            EXPECT_NEAR(state.moves[1 + i].target.z, c.appended[i].z, 1e-9);
        }
        EXPECT_EQ(state.position, state.moves.back().target);
    }
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::keep_out_routing_test
