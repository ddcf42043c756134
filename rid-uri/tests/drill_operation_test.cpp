/*
 * Builds small drilling jobs and compares the Z values, error texts and check messages they give.
 * Drill wraps one operation with its tool, edge and stock; a test changes the depth, peck or edge
 * on it and then asks for a result. Its helpers run generate() or the checks anew on each call, so
 * a setting has to be made before the call that should see it. The slot test goes further and lets
 * a selector pick several paths, which are planned through plan_operation().
 */
#include "rid_uri/operation/drill/drill_operation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "hole_test_support.hpp"
#include "lib_base/number_text.hpp"
#include "lib_excellon/excellon.hpp"
#include "rid_uri/operation/plan_step.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/selector/path_selector.hpp"

namespace rid_uri::project::drill_operation_test {
namespace {

using operation::DrillOperation;
using test_support::cut_zs;
using test_support::flat_tool;
using test_support::HoleJob;
using toolpath::plan::CuttingGroup;

struct Drill : HoleJob<DrillOperation> {
    // A null edge is replaced by the default circle around (20, 10), so a job without an edge has
    // to clear it afterwards with set_edge(nullptr).
    explicit Drill(tool::SharedTool cutter, path::PathPtr edge = nullptr, double thickness = 12)
        : HoleJob(DrillOperation::create(Uuid::new_v4(), "Hole"),
                  edge ? edge : test_support::circle_edge(20, 10, 3), std::move(cutter),
                  thickness) {}
    // Passing nullopt clears the property, which brings back the step derived from the tool. A
    // failed assertion here leaves this helper but not the test that called it.
    void set_peck(std::optional<double> peck) {
        ASSERT_TRUE(op->set_property(
            "peckDepth", peck ? property::OptionalValue(property::PropertyValue::of_double(*peck))
                              : std::nullopt));
    }
    // Reads the Z values of the one expected path. A failed generate, or a result other than one
    // group with one path, gives an empty list.
    std::vector<double> zs() const {
        auto made = op->generate();
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message());
        if (!made || made->size() != 1 || (*made)[0].paths.size() != 1) {
            return {};
        }
        return cut_zs((*made)[0].paths[0]);
    }
    // Expects generate() to fail and returns its message, or an empty string if it succeeded, so
    // the caller's comparison fails as well.
    std::string failure() const {
        auto made = op->generate();
        EXPECT_FALSE(made.has_value());
        return made ? std::string() : made.error().message();
    }
    std::vector<std::string> issue_messages() const {
        std::vector<std::string> out;
        for (const auto& issue : op->issues()) {
            out.push_back(issue.message);
        }
        return out;
    }
};

// The angle is the full angle of the point; the tip length follows from half of it, 59 degrees for
// a 118 degree drill.
tool::SharedTool twist_drill(double diameter, double angle, double height = 30) {
    return tool::TwistDrill::create(Uuid::new_v4(), "Drill",
                                    tool::EndmillDims{diameter, height, 50, 6, 2}, angle)
        .value();
}

bool has(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

TEST(DrillOperation, PecksClimbBackToTheTopOfTheHole) {
    struct Case {
        std::optional<double> peck;
        double end;
        std::vector<double> zs;
    };
    // The expected lists alternate between the top and the next depth, with no climb after the
    // last peck. The last peck is cut to what is left: with 4 mm to a depth of 6 the drill goes to
    // -4, then to -6 and not -8. A peck deeper than the hole gives a single stroke.
    for (const Case& c : {
             Case{2.0, -6, {0, -2, 0, -4, 0, -6}},
             Case{4.0, -6, {0, -4, 0, -6}},
             Case{6.0, -6, {0, -6}},
             Case{9.0, -6, {0, -6}},
             // No peck depth: a 6 mm end mill steps its own width.
             Case{std::nullopt, -10, {0, -6, 0, -10}},
             // A peck of 0 or below is ignored (the checks report it).
             Case{0.0, -10, {0, -6, 0, -10}},
         }) {
        Drill drill(flat_tool(6));
        drill.set_peck(c.peck);
        drill.op->core().set_end_depth(c.end);
        // The -99 only labels the case without a peck in a failure message.
        EXPECT_EQ(drill.zs(), c.zs) << c.peck.value_or(-99);
    }
    Drill drill(flat_tool(6));
    drill.op->core().set_end_depth(-6);
    auto made = drill.op->generate();
    ASSERT_TRUE(made.has_value());
    const auto points = test_support::cut_points(made->at(0).paths.at(0));
    EXPECT_FALSE(made->at(0).paths[0].is_loop());
    // A circle of two half arcs drills at its centre.
    EXPECT_EQ(points.front(), (Point3D{20, 10, 0}));
}

TEST(DrillOperation, TwistDrillThroughTheStockAddsItsPoint) {
    Drill through(twist_drill(5, 118), nullptr, 10);
    through.op->core().set_end_depth(-10);
    // A peck longer than the hole keeps the line to one stroke, so the list holds just the top and
    // the bottom.
    through.set_peck(20);
    const auto zs = through.zs();
    ASSERT_EQ(zs.size(), 2u);
    // The end depth reaches the underside of the 10 mm stock, so the cone is pushed through as
    // well: 2.5 / tan(59 degrees) = 1.502 more, down to -11.502.
    EXPECT_NEAR(zs.back(), -11.502, 5e-4);
    EXPECT_NEAR(zs.back(), -10 - 2.5 / std::tan(59.0 * std::numbers::pi / 180.0), 1e-12);

    Drill blind(twist_drill(5, 118), nullptr, 10);
    // Stopping 0.5 mm above the underside makes a blind hole, and the depth is kept as given.
    blind.op->core().set_end_depth(-9.5);
    blind.set_peck(20);
    EXPECT_EQ(blind.zs(), (std::vector<double>{0, -9.5}));

    // A flat end mill has no point, so nothing is added even at full depth.
    Drill endmill(flat_tool(5), nullptr, 10);
    endmill.op->core().set_end_depth(-10);
    endmill.set_peck(20);
    EXPECT_EQ(endmill.zs(), (std::vector<double>{0, -10}));
}

TEST(DrillOperation, PeckStepOfEachToolKind) {
    Drill vbit(test_support::vbit_tool(90, 10));
    // With no peck set, the step comes from the tool passed in and the second argument, not from
    // the job's own tool. A set peck, as in the following checks, replaces it for the V-bit and
    // the end mill alike.
    EXPECT_NEAR(vbit.op->peck_step(*test_support::vbit_tool(90, 10), 5), 1.5, 1e-12);
    vbit.set_peck(0.7);
    EXPECT_EQ(vbit.op->peck_step(*test_support::vbit_tool(90, 10), 5), 0.7);
    const auto mill = flat_tool(6);
    EXPECT_EQ(vbit.op->peck_step(*mill, 4), 0.7);
    vbit.set_peck(std::nullopt);
    EXPECT_EQ(vbit.op->peck_step(*mill, 4), 4.0);
    // NaN gives no usable step, so the end mill falls back to its 6 mm diameter.
    EXPECT_EQ(vbit.op->peck_step(*mill, std::numeric_limits<double>::quiet_NaN()), 6.0);
}

TEST(DrillOperation, DrillPointOfOpenClosedAndDegenerateEdges) {
    Drill open(flat_tool(3),
               test_support::polygon_edge({{5, 7, 0}, {15, 7, 0}, {15, 17, 0}}, false));
    // An open edge is drilled at its first point. It encloses no area to fall outside of, so the
    // inside test accepts it.
    EXPECT_EQ(operation::drill_point(*open.op), (lib_polygon::Vec2{5, 7}));
    EXPECT_TRUE(operation::drill_point_inside(*open.op));

    Drill square(flat_tool(3), test_support::square_edge(10, 20, 4));
    const auto centre = operation::drill_point(*square.op);
    ASSERT_TRUE(centre.has_value());
    EXPECT_NEAR(centre->x, 12, 1e-12);
    EXPECT_NEAR(centre->y, 22, 1e-12);

    // Three collinear points: the centre of their box, without overflow.
    const double big = std::numeric_limits<double>::max();
    Drill line(flat_tool(3), test_support::polygon_edge({{-big, 0, 0}, {0, 0, 0}, {big, 0, 0}}));
    const auto mid = operation::drill_point(*line.op);
    ASSERT_TRUE(mid.has_value());
    EXPECT_EQ(mid->x, 0.0);
    EXPECT_EQ(mid->y, 0.0);
}

TEST(DrillOperation, PointOutsideACShapeFailsInBothWordings) {
    // A C open to the right: its centroid lies in the mouth.
    const path::PathPtr c_shape = test_support::polygon_edge({{0, 0, 0},
                                                              {10, 0, 0},
                                                              {10, 2, 0},
                                                              {2, 2, 0},
                                                              {2, 8, 0},
                                                              {10, 8, 0},
                                                              {10, 10, 0},
                                                              {0, 10, 0}});
    Drill drill(flat_tool(3), c_shape);
    drill.op->core().set_end_depth(-5);
    // The full 10 x 10 square minus the 8 x 6 mouth leaves an area of 52. The centroid's x is (100
    // * 5 - 48 * 6) / 52 = 4.077 and its y is 5 by symmetry, which is inside the mouth, where x
    // runs from 2 to 10 and y from 2 to 8.
    ASSERT_FALSE(operation::drill_point_inside(*drill.op));
    const auto p = operation::drill_point(*drill.op).value();
    const std::string xy =
        lib_base::format_fixed_half_up(p.x, 3) + ", " + lib_base::format_fixed_half_up(p.y, 3);
    EXPECT_EQ(xy, "4.077, 5.000");
    // generate() and the checks word the problem differently but have to name the same point.
    EXPECT_EQ(drill.failure(),
              "Drill point (centroid 4.077, 5.000) falls outside the edge polygon \u2014 typical "
              "of L/U/crescent shapes. Split the edge into convex sub-shapes or set an explicit "
              "drill location.");
    EXPECT_TRUE(has(drill.issue_messages(),
                    "Drill point (4.077, 5.000) falls outside the edge polygon (concave or "
                    "compound shape) \u2014 drill would punch through air. Split into convex "
                    "sub-shapes."));
}

TEST(DrillOperation, ChecksAndFailures) {
    Drill drill(flat_tool(6, 8));
    drill.op->core().set_end_depth(-8);
    drill.set_peck(-1);
    EXPECT_TRUE(has(drill.issue_messages(), "Peck depth must be greater than 0"));
    // The negative peck is reported but does not stop generate(), which steps by the tool's width
    // and still reaches the full 8 mm.
    EXPECT_EQ(drill.zs().back(), -8.0);

    // Deeper than the flutes by more than 1e-9.
    drill.op->core().set_end_depth(-8 - 1e-9);
    // An excess of 1e-9 is still within the tolerance and the depth is passed on unrounded; 0.01
    // mm more is refused.
    EXPECT_EQ(drill.zs().back(), -8 - 1e-9);
    drill.op->core().set_end_depth(-8.01);
    const std::string deep = "Drill depth 8.010mm exceeds tool 'Flat' cutting height 8.000mm";
    EXPECT_EQ(drill.failure(), deep);
    EXPECT_TRUE(has(drill.issue_messages(), deep));

    Drill edgeless(flat_tool(6), nullptr);
    edgeless.op->set_edge(nullptr);
    EXPECT_EQ(edgeless.failure(), "Drill operation has no edge to derive a drill point from");
    EXPECT_TRUE(has(edgeless.issue_messages(), "Drill operation requires an edge path"));

    Drill toolless(flat_tool(6));
    toolless.op->core().set_tool_preset_id(std::nullopt);
    EXPECT_EQ(toolless.failure(), "Drill operation requires a tool");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The start depth is 0, so the loop covers an end equal to it, one above it and NaN, which
    // fails every ordering comparison and has to be refused all the same.
    for (const double end : {0.0, 1.0, nan}) {
        Drill shallow(flat_tool(6));
        shallow.op->core().set_end_depth(end);
        EXPECT_EQ(shallow.failure(), "End depth must be below start depth") << end;
    }
    // Micrometre pecks are refused before the line is built.
    Drill fine(flat_tool(6));
    fine.op->core().set_end_depth(-6);
    fine.set_peck(1e-6);
    // 6 mm in steps of 0.000001 mm makes 6000000 pecks, and the message gives that count.
    EXPECT_EQ(fine.failure(),
              "The drill would need 6000000 pecks, more than the limit of 100000; raise the "
              "peck depth");
}

// A slot of a drill file: an open run tagged as the reader tags it.
path::PathPtr routed_slot(double x0, double x1, double y, const std::string& name) {
    path::SegmentList run{path::PathSegment::line({x0, y, 0}, {x1, y, 0})};
    const path::BasePath open(Uuid::new_v4(), name, std::move(run), false);
    // The role tag marks the path as a slot. Being open is not enough, as the untagged path in the
    // next test shows.
    return std::make_shared<path::BasePath>(
        open.with_attributes(lib_excellon::drill_attributes(lib_excellon::kSlotRole, "1", "T2")));
}

// A drill would make one hole at a slot's start and leave the slot uncut:
// the checks and generate refuse it, on its own edge and among the paths a
// selector picks, while an untagged open path still drills at its start.
TEST(DrillOperation, RefusesTheSlotsOfADrillFile) {
    // The ending shared by the check messages, generate() and plan_operation(), so the three
    // cannot drift apart unnoticed.
    const std::string advice =
        "a drill makes one round hole at the start of a slot, not the slot. Cut slots with an "
        "engrave operation along them and an end mill of the slot's width, and leave them out of "
        "the drill (exclude the tag role = slot)";
    Drill single(flat_tool(1), routed_slot(10, 12.5, 5, "slot-1mm-0"));
    single.op->core().set_end_depth(-1.6);
    const std::string one = "Edge 'slot-1mm-0' (2.500 mm long) is a slot: " + advice;
    EXPECT_EQ(single.failure(), one);
    EXPECT_TRUE(has(single.issue_messages(), one));

    Drill open(flat_tool(1), test_support::polygon_edge({{5, 7, 0}, {15, 7, 0}}, false));
    open.op->core().set_end_depth(-1.6);
    // The 1 mm tool steps its own width, so 1.6 mm takes a peck to -1 and a shorter one to -1.6.
    EXPECT_EQ(open.zs(), (std::vector<double>{0, -1, 0, -1.6}));
    for (const std::string& message : open.issue_messages()) {
        EXPECT_EQ(message.find("slot"), std::string::npos) << message;
    }

    // A hole and four slots in one file, all picked.
    Drill board(flat_tool(1));
    board.op->core().set_end_depth(-1.6);
    part::PathMap slots;
    // The slots are 1 to 4 mm long and 5 mm apart; their ids are random, so the checks below do
    // not rely on which one is named first.
    for (int i = 0; i < 4; ++i) {
        const path::PathPtr slot =
            routed_slot(30, 31 + i, 5 * i, "slot-1mm-" + std::to_string(i + 1));
        slots.emplace(slot->id(), slot);
    }
    board.project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Drills", slots));
    board.op->set_path_selector(selector::PathSelector{});
    std::vector<std::string> named;
    for (const std::string& message : board.issue_messages()) {
        if (message.find("slot") != std::string::npos) {
            named.push_back(message);
        }
    }
    // The four slots are gathered into one message instead of one each.
    ASSERT_EQ(named.size(), 1u);
    EXPECT_TRUE(named[0].starts_with("4 paths the selector picks are slots ('slot-1mm-"))
        << named[0];
    EXPECT_TRUE(named[0].ends_with(" mm long), …): " + advice)) << named[0];
    const auto planned = operation::plan_operation(*board.op);
    ASSERT_FALSE(planned.has_value());
    EXPECT_TRUE(planned.error().message().ends_with(" is a slot: " + advice))
        << planned.error().message();

    // Left out of the selector, the hole alone is drilled.
    selector::PathSelector holes;
    // Follows the advice in the message: paths tagged as slots are left out, and the circle
    // remains.
    holes.exclude_tags = {{"role", lib_excellon::kSlotRole}};
    board.op->set_path_selector(holes);
    for (const std::string& message : board.issue_messages()) {
        EXPECT_EQ(message.find("slot"), std::string::npos) << message;
    }
    const auto drilled = operation::plan_operation(*board.op);
    ASSERT_TRUE(drilled.has_value()) << drilled.error().message();
    EXPECT_EQ(drilled->size(), 1u);
}

TEST(DrillOperation, EntryFootprintAndSlots) {
    Drill drill(flat_tool(6));
    drill.op->core().set_end_depth(-5);
    // The helix is stored, but a drill goes straight down, so it reports a plunge whatever entry
    // was set.
    drill.op->core().set_entry_strategy(property::EntryStrategy::helix(3));
    EXPECT_EQ(drill.op->require_entry_strategy(), property::EntryStrategy::plunge());
    auto footprint = drill.op->footprint();
    // The outer layer tells whether the computation worked, the inner one whether there is a
    // footprint at all.
    ASSERT_TRUE(footprint.has_value() && footprint->has_value());
    // The area of the 6 mm tool's disc, pi * 3^2 = 28.27; the positive sign means a
    // counter-clockwise outline.
    EXPECT_NEAR((*footprint)->polygons().at(0).signed_area(), std::numbers::pi * 9, 1e-6);
    EXPECT_EQ(operation::operation_type_name(*drill.op), "drill");
    EXPECT_TRUE(drill.op->tool_requirement().accepts(*twist_drill(5, 118)));

    drill.set_peck(2.5);
    // duplicate() hands back a more general pointer, and the cast also proves that the copy is
    // still a drill. It keeps the peck depth and gets a suffix on its name.
    const auto copy = std::dynamic_pointer_cast<DrillOperation>(drill.op->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->drill().peck_depth(), 2.5);
    EXPECT_EQ(copy->name(), "Hole (Copy)");
}

}  // namespace
}  // namespace rid_uri::project::drill_operation_test
