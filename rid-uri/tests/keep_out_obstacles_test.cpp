/*
 * Checks how keep-outs and fixtures turn into the obstacles that toolpaths must avoid, all in the
 * work frame with Z = 0 at the stock top. keep_out_polygon builds the outline of a single
 * keep-out, and fixture_keep_outs does the same for the solids of a fixture. keep_out_obstacles
 * gathers both from the project and its machine, shifts machine-frame shapes by the work zero, and
 * leaves out what cannot be built. The work zero comes from a set machine position or from the
 * vise that locates the stock, so the later tests set these up before asking for obstacles.
 */
#include "rid_uri/project/keep_out_obstacles.hpp"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project::keep_out_obstacles_test {
namespace {

using lib_polygon::Polygon;
using lib_polygon::Vec2;
using path::testing::pt;

KeepOut keep_out(KeepOutShape shape, double margin = 0.0, Frame frame = Frame::Work,
                 double bottom = 0.0, double top = 30.0, std::string name = "clamp") {
    // The real validator is used so that the tests hold only keep-outs it accepts. The default
    // heights of 0 to 30 are measured from the underside of the stock.
    auto k = validate_keep_out(lib_base::Uuid::new_v4(), std::move(name), shape, bottom, top,
                               margin, frame);
    EXPECT_TRUE(k.has_value());
    return *k;
}

std::shared_ptr<Project> project_on(Machine machine = Machine::create("Router"),
                                    Vec3 stock = {300, 200, 20}) {
    return Project::create("Sign", "Oak", stock, std::move(machine));
}

FixtureSolid rect_solid(std::string name, Xy min, Xy max, double bottom, double top,
                        bool moving = false) {
    return FixtureSolid{std::move(name), SolidRectangle{min, max}, bottom, top, moving};
}

Fixture fixture(FixtureKind kind, std::vector<FixtureSolid> solids, Xy at = {0, 0},
                uint8_t turns = 0, Frame frame = Frame::Work) {
    Fixture f;
    f.id = lib_base::Uuid::new_v4();
    f.frame = frame;
    f.at = at;
    f.quarter_turns = turns;
    f.definition.id = lib_base::Uuid::new_v4();
    f.definition.name = kind == FixtureKind::Vise ? "Vise" : "Clamp";
    f.definition.kind = kind;
    // Set for clamps too, though the tests only see its effect on a vise's moving jaw.
    f.definition.jaw_opening = 40.0;
    f.definition.solids = std::move(solids);
    return f;
}

const lib_polygon::BoundingBox& box_of(const KeepOutObstacle& o) {
    return o.region.bounds();
}

TEST(KeepOutPolygon, CircleIsACircumscribed72GonStartingOnPlusX) {
    auto project = project_on();
    auto region = keep_out_polygon(*project, keep_out(KeepOutCircle{5, -3, 10}));
    ASSERT_TRUE(region) << region.error().message();
    ASSERT_EQ(region->size(), 1u);
    const Polygon& ring = region->polygons()[0];
    ASSERT_EQ(ring.vertices().size(), 72u);
    EXPECT_FALSE(ring.has_active_arcs());
    // The divisor is the cosine of 2.5°, half of one 5° step. Moving the corners out to 10.0095
    // makes the edges touch the circle instead of cutting into it, so the keep-out is never
    // smaller than asked for.
    EXPECT_DOUBLE_EQ(ring.vertices()[0].x, 5 + 10 / 0.9990482215818578);
    EXPECT_DOUBLE_EQ(ring.vertices()[0].y, -3);
    for (const Vec2& v : ring.vertices()) {
        EXPECT_NEAR(std::hypot(v.x - 5, v.y + 3), 10.0095276, 1e-6);
    }
    // A positive area means that the ring runs counter-clockwise.
    EXPECT_GT(ring.signed_area(), 0.0);
}

TEST(KeepOutPolygon, MarginRoundsTheRectangleCornersWithArcs) {
    auto project = project_on();
    const KeepOutRectangle rect{0, 0, 20, 10};
    auto bare = keep_out_polygon(*project, keep_out(rect));
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->size(), 1u);
    // Without a margin the corners must come through exactly, with no offset step to disturb them.
    EXPECT_EQ(bare->polygons()[0].vertices(),
              (std::vector<Vec2>{{0, 0}, {20, 0}, {20, 10}, {0, 10}}));

    auto grown = keep_out_polygon(*project, keep_out(rect, 2.0));
    ASSERT_TRUE(grown) << grown.error().message();
    ASSERT_EQ(grown->size(), 1u);
    const Polygon& ring = grown->polygons()[0];
    int arcs = 0;
    for (std::size_t i = 0; i < ring.vertices().size(); ++i) {
        const auto arc = ring.edge_arc(i);
        if (!arc.is_active()) {
            continue;
        }
        ++arcs;
        const Vec2 c = arc.center;
        // Exact comparison is meant here: a rounded corner is centred on the original corner
        // itself, not on a point near it.
        const bool at_corner = (c.x == 0 || c.x == 20) && (c.y == 0 || c.y == 10);
        EXPECT_TRUE(at_corner) << c.x << ", " << c.y;
        // Edge i starts at vertex i, so the distance from that vertex to the centre is the arc's
        // radius and must equal the margin.
        EXPECT_NEAR(lib_polygon::length(ring.vertices()[i] - c), 2.0, 1e-9);
    }
    EXPECT_EQ(arcs, 4);
    // Straight sides move out by the full margin: 0 - 2 = -2.
    EXPECT_NEAR(grown->bounds().min_x, -2.0, 1e-9);
}

TEST(KeepOutPolygon, PathKeepOutsNeedAClosedPathOfTheProject) {
    auto project = project_on();
    const auto closed = std::make_shared<path::BasePath>(path::testing::square());
    const auto open = std::make_shared<path::BasePath>(path::testing::square(false, "wire"));
    part::PathMap paths{{closed->id(), closed}, {open->id(), open}};
    // Path keep-outs hold just an id, so the path has to be reachable through a part of the
    // project.
    project->add_part(std::make_shared<part::BasePart>(lib_base::Uuid::new_v4(), "P", paths));

    auto region = keep_out_polygon(*project, keep_out(KeepOutPath{closed->id()}));
    ASSERT_TRUE(region) << region.error().message();
    // The positive sign matters as well as the size: the outline must run counter-clockwise.
    EXPECT_NEAR(region->polygons()[0].signed_area(), 100.0, 1e-9);

    auto open_region = keep_out_polygon(*project, keep_out(KeepOutPath{open->id()}));
    ASSERT_FALSE(open_region);
    EXPECT_EQ(open_region.error().message(),
              "Path wire is open; a keep-out is the area of a closed path");

    const auto gone = lib_base::Uuid::new_v4();
    auto missing = keep_out_polygon(*project, keep_out(KeepOutPath{gone}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No path " + gone.to_string() + " in the project");

    // Keep-outs that cannot be built drop out of the obstacle set silently.
    const KeepOut kept = keep_out(KeepOutPath{closed->id()}, 0, Frame::Work, 0, 30, "kept");
    // The unusable keep-outs stand on both sides of the good one, so neither position may stop the
    // others from being gathered.
    project->set_keep_outs({keep_out(KeepOutPath{gone}), kept, keep_out(KeepOutPath{open->id()})});
    const auto obstacles = keep_out_obstacles(*project);
    ASSERT_EQ(obstacles.size(), 1u);
    EXPECT_EQ(obstacles[0].name, "kept");
    EXPECT_EQ(obstacles[0].keep_out_id, kept.id);
    // Heights given from the spoilboard are lowered by the stock thickness: 0 - 20 = -20 and 30 -
    // 20 = 10.
    EXPECT_EQ(obstacles[0].z_bottom, -20.0);
    EXPECT_EQ(obstacles[0].z_top, 10.0);
}

TEST(KeepOutObstacles, MachineFrameKeepOutsMoveByTheWorkZero) {
    auto project = project_on();
    project->set_keep_outs({keep_out(KeepOutRectangle{110, 60, 120, 70}, 0, Frame::Machine),
                            keep_out(KeepOutRectangle{110, 60, 120, 70}, 1.5, Frame::Machine)});
    // Until the work zero's place on the machine is known, machine coordinates cannot be
    // converted, so both keep-outs are left out.
    EXPECT_TRUE(keep_out_obstacles(*project).empty());

    project->set_machine_position(Xy{100, 50});
    const auto obstacles = keep_out_obstacles(*project);
    ASSERT_EQ(obstacles.size(), 2u);
    // Subtracting the work zero gives 110 - 100 = 10 and 60 - 50 = 10 for the first corner.
    EXPECT_EQ(obstacles[0].region.polygons()[0].vertices(),
              (std::vector<Vec2>{{10, 10}, {20, 10}, {20, 20}, {10, 20}}));
    // A margin's rounded corners stay arcs about the moved corners.
    const Polygon& rounded = obstacles[1].region.polygons()[0];
    int arcs = 0;
    for (std::size_t i = 0; i < rounded.vertices().size(); ++i) {
        if (rounded.edge_arc(i).is_active()) {
            ++arcs;
            const Vec2 c = rounded.edge_arc(i).center;
            // Arc centres must be shifted together with the vertices; a centre left at (110, 60)
            // would describe a different curve.
            EXPECT_TRUE((c.x == 10 || c.x == 20) && (c.y == 10 || c.y == 20));
        }
    }
    EXPECT_EQ(arcs, 4);
    // The margin is kept through the shift: 10 - 1.5 = 8.5 on the left and 20 + 1.5 = 21.5 at the
    // top.
    EXPECT_NEAR(rounded.bounds().min_x, 8.5, 1e-9);
    EXPECT_NEAR(rounded.bounds().max_y, 21.5, 1e-9);
}

TEST(KeepOutObstacles, FixtureSolidHeightsIdsAndOrder) {
    Fixture vise = fixture(FixtureKind::Vise, {rect_solid("jaw", {0, 0}, {10, 5}, 0, 15)});
    Fixture clamp = fixture(FixtureKind::Clamp, {rect_solid("foot", {0, 0}, {10, 5}, 0, 15),
                                                 rect_solid("bolt", {2, 2}, {3, 3}, 0, 30)});
    // A fixed id makes the ids of its solids predictable further down.
    clamp.id = *lib_base::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2bffff");
    Machine machine = Machine::create("Router");
    machine.fixtures = {vise};
    auto project = project_on(machine);
    project->set_fixtures({clamp});
    project->set_keep_outs({keep_out(KeepOutRectangle{0, 0, 1, 1}, 0, Frame::Work, 0, 30, "k")});

    const auto obstacles = keep_out_obstacles(*project);
    ASSERT_EQ(obstacles.size(), 4u);
    // The order is the project's keep-outs, its own fixtures with their solids in sequence, and
    // then the machine's fixtures. Solid names are prefixed with the fixture's name.
    EXPECT_EQ(obstacles[0].name, "k");
    EXPECT_EQ(obstacles[1].name, "Clamp foot");
    EXPECT_EQ(obstacles[2].name, "Clamp bolt");
    EXPECT_EQ(obstacles[3].name, "Vise jaw");
    // A clamp stands on the stock top; a vise on the spoilboard.
    EXPECT_EQ(obstacles[1].z_bottom, 0.0);
    EXPECT_EQ(obstacles[1].z_top, 15.0);
    // The same solid heights of 0 to 15 give -20 to -5 here, because a vise is measured from 20 mm
    // lower.
    EXPECT_EQ(obstacles[3].z_bottom, -20.0);
    EXPECT_EQ(obstacles[3].z_top, -5.0);
    // Each solid gets an id of its own that keeps the fixture id's leading digits and ends in the
    // solid's index, 0000 and then 0001, so obstacles of one fixture can be told apart.
    EXPECT_EQ(obstacles[1].keep_out_id.to_string(), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b0000");
    EXPECT_EQ(obstacles[2].keep_out_id.to_string(), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b0001");
}

TEST(KeepOutObstacles, AFixtureWithABadSolidContributesNothing) {
    Fixture clamp = fixture(FixtureKind::Clamp, {rect_solid("ok", {0, 0}, {10, 5}, 0, 15),
                                                 rect_solid("flat", {0, 0}, {10, 5}, 5, 5)});
    auto project = project_on();
    auto solids = fixture_keep_outs(clamp, 20, std::nullopt, *project);
    ASSERT_FALSE(solids);
    // The solid is 5 to 5, but the message gives 25 to 25: a clamp's heights have the 20 mm stock
    // thickness added before they are validated.
    EXPECT_EQ(solids.error().message(), "A keep-out's top must be above its bottom, got 25 to 25");
    project->set_fixtures({clamp});
    // The good solid is dropped along with the flat one, so a fixture is never represented by just
    // some of its solids.
    EXPECT_TRUE(keep_out_obstacles(*project).empty());
}

TEST(KeepOutObstacles, MovingJawsOfLocatedAndTurnedVises) {
    // Both jaws are drawn as if closed, meeting at y = 0. The moving one is shifted when the
    // obstacles are built.
    const std::vector<FixtureSolid> jaws = {rect_solid("fixed", {0, -10}, {100, 0}, 0, 30),
                                            rect_solid("moving", {0, 0}, {100, 10}, 0, 30, true)};
    Fixture located = fixture(FixtureKind::Vise, jaws, {200, 100}, 0, Frame::Machine);
    Fixture turned = fixture(FixtureKind::Vise, jaws, {500, 100}, 1, Frame::Machine);
    Machine machine = Machine::create("Router");
    machine.fixtures = {located, turned};
    // The stock's Y size of 80 differs from the jaw opening of 40, so the two ways of placing the
    // moving jaw give different results.
    auto project = project_on(machine, {300, 80, 20});
    project->set_located_by(located.id);
    project->set_xy_zero(5, 7);

    ASSERT_TRUE(project->locating_fixture().has_value());
    EXPECT_EQ(project->locating_fixture()->id, located.id);
    // The work zero is the vise's place plus the XY zero: 200 + 5 and 100 + 7.
    EXPECT_EQ(project->work_zero_machine_position(std::nullopt), (Xy{205, 107}));

    const auto obstacles = keep_out_obstacles(*project);
    ASSERT_EQ(obstacles.size(), 4u);
    // The located vise's moving jaw sits the stock's Y size from the fixed
    // jaw, in the work frame (work zero at machine (205, 107)).
    EXPECT_EQ(box_of(obstacles[0]).max_y, 100 - 107.0);
    // The moving jaw spans y 0 to 10. Shifted by 80 and by the vise's 100 it lies at machine 180
    // to 190, which is 73 to 83 in the work frame.
    EXPECT_EQ(box_of(obstacles[1]).min_y, 100 + 80 - 107.0);
    EXPECT_EQ(box_of(obstacles[1]).max_y, 100 + 90 - 107.0);
    // The turned one moves its jaw by its own opening (40) along -X.
    EXPECT_EQ(box_of(obstacles[3]).min_x, 500 - 50 - 205.0);
    EXPECT_EQ(box_of(obstacles[3]).max_x, 500 - 40 - 205.0);
    EXPECT_EQ(box_of(obstacles[3]).min_y, 100 - 107.0);
    EXPECT_EQ(box_of(obstacles[3]).max_y, 200 - 107.0);

    // A turned vise does not locate the stock: the machine position rules.
    project->set_located_by(turned.id);
    EXPECT_FALSE(project->locating_fixture().has_value());
    // The vise no longer gives a position and none has been set, so there is no work zero to
    // report.
    EXPECT_FALSE(project->work_zero_machine_position(std::nullopt).has_value());
    project->set_machine_position(Xy{1, 2});
    project->set_back_machine_position(Xy{3, 4});
    // Each side has a position of its own, and it is returned as set, without adding the XY zero
    // of (5, 7).
    EXPECT_EQ(project->work_zero_machine_position(operation::Side::Top), (Xy{1, 2}));
    EXPECT_EQ(project->work_zero_machine_position(operation::Side::Bottom), (Xy{3, 4}));
}

}  // namespace
}  // namespace rid_uri::project::keep_out_obstacles_test
