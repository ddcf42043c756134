/*
 * Tests two operations that depend on a project's two-sided setup: one makes the holes for the
 * alignment pins, the other marks circles and ticks around them and then stops the program. A Job
 * fixture puts an operation into a project with pins at known places and gives it a router tool, a
 * laser or no tool. The tests then call generate, plan, footprint, volume and issues and compare
 * radii, depths and messages with values worked out by hand. The tool decides much of the outcome:
 * a router bores level by level, while a laser traces at the stock top. Without the two-sided
 * setup generating is refused, but footprint and volume succeed with nothing in them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_circles.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/type_name.hpp"

namespace rid_uri::project::pin_operations_test {
namespace {

using check::Severity;
using check::ValidationIssue;
using lib_base::Uuid;
using operation::PinCheckOperation;
using operation::PinHolesOperation;
using property::PropertyValue;
using test_support::preset_for;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

// The same text is expected both as the error of a refused call and as the message of the critical
// issue.
constexpr std::string_view kNotTwoSided =
    "The project is not two-sided: set its turn and pin pair first";

// The default cutting height of 22 reaches past the 18 mm stock with a 0.2 overcut, so holes are
// cut short only in the test that passes a smaller height.
tool::SharedTool flat(double diameter, double cutting_height = 22) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                     tool::EndmillDims{diameter, cutting_height, 50, 6, 2})
        .value();
}

tool::SharedTool laser(double spot) {
    return tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                   tool::LaserSpec{"m", spot, spot, 1000, 2, 5});
}

// An operation of kind Op in a project of the given stock, two-sided on pins
// at (10, 50) and (190, 50) with holes of the given diameter, cutting with
// `cutter` through a preset that sets feeds.
template <typename Op>
struct Job {
    std::shared_ptr<Project> project;
    // Created with its name before the constructor body runs, so the body can add it to the
    // project at once.
    std::shared_ptr<Op> op = Op::create(Uuid::new_v4(), "Pins");

    Job(tool::SharedTool cutter, double hole = 10, double thickness = 18)
        : project(test_support::new_project(thickness)) {
        EXPECT_TRUE(project->root_group()->add_child(op));
        project->set_two_sided(
            TwoSided{{Point3D{10, 50, 0}, Point3D{190, 50, 0}}, hole, 180, Turn::EndForEnd});
        // A null cutter leaves the operation without a preset, which is how the tests get an
        // operation with no tool.
        if (cutter) {
            project->add_tool(cutter);
            op->core().set_tool_preset_id(preset_for(*project, cutter, "P")->id());
        }
        op->core().set_h_feed_rate(1000);
        op->core().set_v_feed_rate(300);
        op->core().set_rpm(18000);
    }
    // Called after construction, so the tool and its preset stay in place and only the two-sided
    // setup is missing.
    void one_sided() { project->set_two_sided(std::nullopt); }
};

// The radius of a loop made by circle_loop: its first segment's start lies
// east of the centre.
double loop_radius(const CuttingPath& cut) {
    // This holds only while the start has the same y as the centre: 13 - 10 = 3. For a loop that
    // starts elsewhere it would give too small a number.
    const auto& s = cut.segments().front();
    return s.start.x - s.center.x;
}

// The index is not checked, so the caller must first assert that the group has at least from +
// count paths.
std::vector<double> radii(const CuttingGroup& group, size_t from, size_t count) {
    std::vector<double> out;
    for (size_t i = from; i < from + count; ++i) {
        out.push_back(loop_radius(group.paths[i]));
    }
    return out;
}

void expect_near_list(const std::vector<double>& got, const std::vector<double>& want) {
    // A failed assertion returns from this helper only and the calling test goes on. It is needed
    // here because the loop indexes both lists by the length of one.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    }
}

TEST(CircleLoop, TwoCounterClockwiseHalvesFromTheEast) {
    const auto loop = operation::circle_loop(10, 50, 3, -2).value();
    // Each half has two distinct ends, 10 + 3 = 13 in the east and 10 - 3 = 7 in the west, and the
    // second ends exactly where the first began, which closes the loop.
    ASSERT_EQ(loop.segments().size(), 2u);
    const auto& a = loop.segments()[0];
    const auto& b = loop.segments()[1];
    EXPECT_EQ(a.start, (Point3D{13, 50, -2}));
    EXPECT_EQ(a.end, (Point3D{7, 50, -2}));
    EXPECT_EQ(b.start, a.end);
    EXPECT_EQ(b.end, a.start);
    for (const auto& s : loop.segments()) {
        EXPECT_TRUE(s.is_arc());
        EXPECT_FALSE(s.clockwise);
        EXPECT_EQ(s.center, (Point3D{10, 50, -2}));
    }
    // NaN needs its own case: a check for a radius of zero or less is false for NaN and would let
    // it through.
    for (const double bad : {0.0, -1.5, std::nan("")}) {
        const auto refused = operation::circle_loop(0, 0, bad, 0);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    }
    EXPECT_EQ(operation::circle_loop(0, 0, -1.5, 0).error().message(),
              "A circle needs a positive radius, got -1.5");
    EXPECT_EQ(operation::circle_loop(0, 0, 0, 0).error().message(),
              "A circle needs a positive radius, got 0.0");
}

TEST(PinHoleRings, InnermostFirstDownToTheToolRadius) {
    struct Case {
        double hole, tool, stepover;
        std::vector<double> rings;
    };
    // The outermost ring is (hole - tool) / 2 and each further one lies tool * stepover inside it.
    // For 10, 3 and 0.4 that is 3.5, then 2.3, then 1.1. The first ring at or below the tool
    // radius of 1.5 is the last, since the tool then reaches the centre. In the final case the
    // step of 2.85 would land on 0.65, which is raised to 0.75.
    const std::vector<Case> cases = {
        {10, 3, 0.4, {1.1, 2.3, 3.5}},
        {12, 3, 0.5, {1.5, 3, 4.5}},  // the ring equal to the tool radius ends the list
        {6, 3.175, 0.5, {1.4125}},
        {10, 3, 0.95, {0.75, 3.5}},  // held at half the tool radius
    };
    for (const Case& c : cases) {
        expect_near_list(operation::pin_hole_rings(c.hole, c.tool, c.stepover), c.rings);
    }
    // A tiny stepover steps by a tenth of the tool radius.
    const auto fine = operation::pin_hole_rings(10, 3, 1e-6);
    // The step is 0.15, and 3.5 - 14 * 0.15 = 1.4 is the first ring at or below 1.5, which makes
    // 15 rings. Taking the stepover literally would need several hundred thousand.
    ASSERT_EQ(fine.size(), 15u);
    EXPECT_NEAR(fine.front(), 1.4, 1e-9);
    EXPECT_NEAR(fine[2] - fine[1], 0.15, 1e-9);
    for (const double r : fine) {
        EXPECT_GE(r, 0.75);
    }
}

TEST(PinHolesRouter, OneOrderedGroupPerLevelPinOneThenPinTwo) {
    Job<PinHolesOperation> job(flat(3, 22));
    job.op->core().set_stepover(0.4);
    job.op->core().set_depth_of_cut(6);
    ASSERT_TRUE(job.op->set_property("overcut", PropertyValue::of_double(0.2)).has_value());
    const auto groups = job.op->generate().value();
    ASSERT_EQ(groups.size(), 4u);
    // The bottom is the 18 mm stock plus the 0.2 overcut. Steps of 6 reach -18, and a thin last
    // level takes the remaining 0.2.
    const std::vector<double> levels = {-6, -12, -18, -18.2};
    for (size_t i = 0; i < groups.size(); ++i) {
        const CuttingGroup& g = groups[i];
        // The order must be kept so that the rings run from the inside out and pin one is finished
        // before pin two on each level.
        EXPECT_TRUE(g.keep_order);
        // Three rings for each of two pins; the indexing below relies on this count.
        ASSERT_EQ(g.paths.size(), 6u);
        expect_near_list(radii(g, 0, 3), {1.1, 2.3, 3.5});
        expect_near_list(radii(g, 3, 3), {1.1, 2.3, 3.5});
        for (size_t k = 0; k < 6; ++k) {
            const auto& s = g.paths[k].segments().front();
            EXPECT_TRUE(g.paths[k].is_loop());
            EXPECT_DOUBLE_EQ(s.center.x, k < 3 ? 10.0 : 190.0);
            EXPECT_DOUBLE_EQ(s.center.y, 50.0);
            EXPECT_NEAR(s.start.z, levels[i], 1e-9);
        }
    }
    // A cutting height of 22 covers the full 18.2, so no shortened end is reported.
    EXPECT_EQ(job.op->shortened_hole_end(), std::nullopt);

    // A shorter tool stops the holes at its cutting height, and says so.
    Job<PinHolesOperation> short_tool(flat(3, 15));
    short_tool.op->core().set_depth_of_cut(6);
    ASSERT_TRUE(short_tool.op->set_property("overcut", PropertyValue::of_double(0.2)).has_value());
    const auto stopped = short_tool.op->generate().value();
    // The levels are now -6, -12 and -15: the last step is cut off at the tool's reach of 15.
    ASSERT_EQ(stopped.size(), 3u);
    EXPECT_DOUBLE_EQ(stopped.back().paths.front().segments().front().start.z, -15.0);
    const auto issues = short_tool.op->issues();
    // The list must not be empty before back() is called. Only the last issue is checked, so
    // others may come before it.
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues.back().severity, Severity::Warning);
    EXPECT_EQ(issues.back().message,
              "The tool cuts only 15.0 mm deep, so the pin holes stop at -15.0 mm, above their "
              "bottom at -18.2 mm");
}

TEST(PinHolesRouter, Refusals) {
    struct Case {
        std::string name;
        tool::SharedTool cutter;
        double hole;
        std::optional<double> depth_of_cut;
        CamError::Kind kind;
        std::string message;
    };
    const auto drag_without_width =
        tool::DragEngraver::create(std::nullopt, "Drag", tool::DragSpec{false, 0, 0, 0, 5, 5, 3})
            .value();
    // A tool exactly as wide as the hole is already refused, because (6.35 - 6.35) / 2 leaves a
    // ring of radius 0. A depth of cut that is missing is an invalid state, while one set to 0 is
    // an invalid argument, so the two must not be merged.
    const std::vector<Case> cases = {
        {"no tool", nullptr, 10, 6, CamError::Kind::InvalidState, "Pin holes need a tool"},
        {"too wide", flat(6.35), 6.35, 6, CamError::Kind::InvalidState,
         "The tool is too wide to bore a 6.35 mm pin hole"},
        {"too wide, whole mm", flat(6), 6, 6, CamError::Kind::InvalidState,
         "The tool is too wide to bore a 6 mm pin hole"},
        {"no depth of cut", flat(3), 10, std::nullopt, CamError::Kind::InvalidState,
         "Depth of cut must be specified"},
        {"zero depth of cut", flat(3), 10, 0.0, CamError::Kind::InvalidArgument,
         "Depth per pass must be positive"},
        {"no width", drag_without_width, 10, 6, CamError::Kind::InvalidState,
         "Pin holes need a tool of positive diameter, got 0.0"},
    };
    for (const Case& c : cases) {
        Job<PinHolesOperation> job(c.cutter, c.hole);
        job.op->core().set_depth_of_cut(c.depth_of_cut);
        const auto groups = job.op->generate();
        ASSERT_FALSE(groups.has_value()) << c.name;
        EXPECT_EQ(groups.error().kind(), c.kind) << c.name;
        EXPECT_EQ(groups.error().message(), c.message) << c.name;
    }

    // A hole bottom at the stock top leaves no depth to cut.
    Job<PinHolesOperation> job(flat(3), 10, 18);
    job.op->core().set_depth_of_cut(6);
    // A negative overcut raises the bottom: 18 - 18 leaves it at the stock top. The property
    // accepts the value, and the refusal comes only when generating.
    ASSERT_TRUE(job.op->set_property("overcut", PropertyValue::of_double(-18)).has_value());
    EXPECT_EQ(job.op->generate().error().message(),
              "End depth must be negative (below stock surface)");

    // So many rings that the plan would be unbounded.
    Job<PinHolesOperation> fine(flat(0.01, 30), 100, 18);
    // The stepover is held at a tenth of the tool radius, 0.0005, which still makes about 100000
    // rings for a hole of 100. With some 1800 levels of 0.01 and two pins the plan would run to
    // hundreds of millions of loops, so it has to be refused before it is built.
    fine.op->core().set_stepover(1e-9);
    fine.op->core().set_depth_of_cut(0.01);
    const auto refused = fine.op->generate();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_NE(refused.error().message().find("more than the limit of 1000000"), std::string::npos);
}

TEST(PinHolesLaser, OneGroupPerPassAtTheStockTop) {
    Job<PinHolesOperation> job(laser(0.2), 6);
    const auto one = job.op->generate().value();
    ASSERT_EQ(one.size(), 1u);
    // One trace for each pin. The beam is moved in by half its width so that the edge of the cut
    // lies on the hole: (6 - 0.2) / 2 = 2.9.
    ASSERT_EQ(one[0].paths.size(), 2u);
    EXPECT_TRUE(one[0].keep_order);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(loop_radius(one[0].paths[k]), 2.9, 1e-12);
        EXPECT_EQ(one[0].paths[k].segments().front().start.z, 0.0);
        EXPECT_EQ(one[0].paths[k].segments().front().center.x, k == 0 ? 10.0 : 190.0);
    }
    struct Case {
        std::optional<int32_t> passes;
        size_t groups;
    };
    // Zero and negative passes count as one, and 1000 is still allowed because the limit is
    // inclusive.
    for (const Case c : {Case{3, 3}, Case{0, 1}, Case{-2, 1}, Case{1, 1}, Case{1000, 1000}}) {
        ASSERT_TRUE(job.op
                        ->set_property("passes", c.passes ? property::OptionalValue(
                                                                PropertyValue::of_int(*c.passes))
                                                          : std::nullopt)
                        .has_value());
        const auto groups = job.op->generate().value();
        EXPECT_EQ(groups.size(), c.groups) << (c.passes ? *c.passes : 0);
    }
    // The property takes 1001 without complaint; the limit is applied when generating.
    ASSERT_TRUE(job.op->set_property("passes", PropertyValue::of_int(1001)).has_value());
    EXPECT_EQ(job.op->generate().error().message(),
              "passes is 1001, more than the limit of 1000 traces of each hole; lower passes");

    // The passes are cleared first, so the refusal that follows can only come from the power.
    ASSERT_TRUE(job.op->set_property("passes", std::nullopt).has_value());
    ASSERT_TRUE(job.op->set_property("power", PropertyValue::of_int(-5)).has_value());
    EXPECT_EQ(job.op->generate().error().message(), "power must not be negative, got -5");

    // The beam wider than the hole.
    Job<PinHolesOperation> wide(laser(7), 6);
    // The radius is (6 - 7) / 2 = -0.5, and the refusal of circle_loop is passed on with its own
    // message.
    EXPECT_EQ(wide.op->generate().error().message(), "A circle needs a positive radius, got -0.5");
}

TEST(PinHoles, OneSidedProjectAndNoProject) {
    Job<PinHolesOperation> job(flat(3));
    // The depth of cut is set so that the two-sided setup is the only thing left to refuse.
    job.op->core().set_depth_of_cut(6);
    job.one_sided();
    const auto groups = job.op->generate();
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(groups.error().message(), kNotTwoSided);
    const auto issues = job.op->issues();
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues.back(), ValidationIssue::create(Severity::Critical, "Pins", kNotTwoSided));
    // Unlike generate, footprint and volume do not fail here: they return an empty optional and a
    // null pointer, which callers must check for.
    EXPECT_FALSE(job.op->footprint().value().has_value());
    const auto grid = lib_voxel::VoxelGrid::create({0, 0, -20, 200, 100, 0}, 1.0).value();
    EXPECT_EQ(job.op->volume(grid).value(), nullptr);

    // An operation that belongs to no project is treated like one in a project that is not
    // two-sided.
    const auto loose = PinHolesOperation::create(Uuid::new_v4(), "");
    EXPECT_EQ(operation::two_sided_setup(*loose).error().message(), kNotTwoSided);
    // Negative and positive zero compare equal, so this accepts either sign.
    EXPECT_EQ(loose->pin_hole_bottom(), -0.0);
}

TEST(PinHoles, FootprintVolumeAndLaserPower) {
    Job<PinHolesOperation> job(flat(3), 6, 18);
    const auto region = job.op->footprint().value();
    ASSERT_TRUE(region.has_value());
    ASSERT_EQ(region->polygons().size(), 2u);
    // The area of a hole of radius 3. The sign is dropped, so the check does not depend on the
    // direction of the outline.
    EXPECT_NEAR(std::abs(region->polygons()[0].signed_area()), M_PI * 9, 1e-9);

    const auto grid = lib_voxel::VoxelGrid::create({0, 0, -20, 200, 100, 0}, 1.0).value();
    const auto volume = job.op->volume(grid).value();
    ASSERT_NE(volume, nullptr);
    const lib_voxel::VoxelBox box = volume->bounds();
    // Both bounds are inclusive, so the difference plus one counts the layers. With cells of 1.0 a
    // depth of 18 should fill about 18 of them, and one more or less is allowed for where the ends
    // fall.
    EXPECT_LE(box.max_z - box.min_z + 1, 19);
    EXPECT_GE(box.max_z - box.min_z + 1, 17);

    // Power counts only while the tool is a laser.
    ASSERT_TRUE(job.op->set_property("power", PropertyValue::of_int(300)).has_value());
    EXPECT_EQ(job.op->laser_power(), std::nullopt);
    Job<PinHolesOperation> burning(laser(0.2), 6);
    // A laser with no power set on the operation reports none, not zero.
    EXPECT_EQ(burning.op->laser_power(), std::nullopt);
    ASSERT_TRUE(burning.op->set_property("power", PropertyValue::of_int(300)).has_value());
    EXPECT_EQ(burning.op->laser_power(), 300);
}

TEST(PinHoles, IdentityDescriptorsAndCopy) {
    Job<PinHolesOperation> job(flat(3));
    EXPECT_EQ(operation::operation_type_name(*job.op), "pin_holes");
    ASSERT_TRUE(job.op->set_property("overcut", PropertyValue::of_int(1)).has_value());
    // An integer given for the overcut is stored as a double, whereas the passes below refuse a
    // fraction instead of rounding it.
    EXPECT_EQ(job.op->get_property("overcut"), PropertyValue::of_double(1.0));
    EXPECT_EQ(job.op->set_property("passes", PropertyValue::of_double(2.5)).error().message(),
              "passes must be an integer");
    std::vector<std::string> names;
    for (const auto& d : job.op->property_descriptors()) {
        names.push_back(d.name);
    }
    for (const auto& d : job.op->extra_property_descriptors()) {
        names.push_back(d.name);
    }
    // The order is part of the check: the descriptors of the first list come before the extra
    // ones, so moving an entry fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"hFeedRate", "overcut", "vFeedRate", "rpm",
                                               "depthOfCut", "power", "passes"}));
    const auto copy = job.op->duplicate();
    EXPECT_NE(copy->id(), job.op->id());
    EXPECT_EQ(copy->name(), "Pins (Copy)");
    EXPECT_EQ(copy->get_property("overcut"), PropertyValue::of_double(1.0));
    EXPECT_NE(job.op->fmt().find("Settings { overcut: Some(1.0), power: None, passes: None }"),
              std::string::npos);
    EXPECT_FALSE(job.op->capabilities().supports_selector);
}

TEST(PinCircles, ExactArcsAboutEachPin) {
    const auto circles = operation::pin_circles({lib_polygon::Vec2{10, 50}, {190, 50}}, 3);
    ASSERT_EQ(circles.polygons().size(), 2u);
    // Each row holds min x, max x, min y and max y: 10 - 3, 10 + 3, 50 - 3 and 50 + 3 for the
    // first pin.
    const double expected[2][4] = {{7, 13, 47, 53}, {187, 193, 47, 53}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& p = circles.polygons()[i];
        // Two vertices enclose no area when joined by straight edges. The circle exists only
        // through its two arcs, so code that reads the vertices alone would see a line.
        ASSERT_EQ(p.vertices().size(), 2u);
        ASSERT_EQ(p.edge_arcs().size(), 2u);
        for (const auto& arc : p.edge_arcs()) {
            EXPECT_TRUE(arc.is_active());
            EXPECT_FALSE(arc.clockwise);
        }
        EXPECT_GT(p.signed_area(), 0.0);
        const auto b = p.bounds();
        // The bounds have to include the bulge of the arcs, since the two vertices span only one
        // diameter.
        EXPECT_NEAR(b.min_x, expected[i][0], 1e-9);
        EXPECT_NEAR(b.max_x, expected[i][1], 1e-9);
        EXPECT_NEAR(b.min_y, expected[i][2], 1e-9);
        EXPECT_NEAR(b.max_y, expected[i][3], 1e-9);
    }
    Job<PinCheckOperation> bare(nullptr, 6);
    EXPECT_DOUBLE_EQ(operation::pin_check_clearance_radius(*bare.op, 6), 7.0);
    Job<PinCheckOperation> burning(laser(0.2), 6);
    // The ticks reach 10 mm from the pin, and half the 0.2 beam adds 0.1.
    EXPECT_DOUBLE_EQ(operation::pin_check_clearance_radius(*burning.op, 6), 10.1);
}

TEST(PinCheck, LaserMarksThenStops) {
    Job<PinCheckOperation> job(laser(0.2), 6);
    const auto marks = job.op->generate().value();
    ASSERT_EQ(marks.size(), 1u);
    const CuttingGroup& g = marks[0];
    EXPECT_TRUE(g.keep_order);
    // Each pin has five paths, a ring followed by four ticks. The ring of pin p is therefore at p
    // * 5 and its ticks at the four places after it.
    ASSERT_EQ(g.paths.size(), 10u);
    const double pins[2] = {10, 190};
    // The ticks run east, north, west, south, and the loop below relies on that order.
    const double dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (size_t p = 0; p < 2; ++p) {
        const CuttingPath& ring = g.paths[p * 5];
        ASSERT_TRUE(ring.is_loop());
        EXPECT_DOUBLE_EQ(loop_radius(ring), 6.0);
        EXPECT_EQ(ring.segments().front().center, (Point3D{pins[p], 50, 0}));
        for (size_t t = 0; t < 4; ++t) {
            const CuttingPath& tick = g.paths[p * 5 + 1 + t];
            ASSERT_FALSE(tick.is_loop());
            ASSERT_EQ(tick.segments().size(), 1u);
            const auto& s = tick.segments().front();
            // Each tick runs outwards from 7 to 10 mm off the pin centre: the first goes from (17,
            // 50) to (20, 50).
            EXPECT_EQ(s.start, (Point3D{pins[p] + 7 * dirs[t][0], 50 + 7 * dirs[t][1], 0}));
            EXPECT_EQ(s.end, (Point3D{pins[p] + 10 * dirs[t][0], 50 + 10 * dirs[t][1], 0}));
        }
    }

    // Here plan returns two groups where generate gave only the marks. The stop has to come last
    // so that the marks are there when the program halts.
    const auto planned = job.op->plan().value();
    ASSERT_EQ(planned.size(), 2u);
    EXPECT_EQ(planned[0].power, 60u);
    const CuttingGroup& stop = planned[1];
    EXPECT_TRUE(stop.paths.empty());
    EXPECT_EQ(stop.pause_message, std::string(operation::kPinCheckDefaultMessage));
    // Fixing the length makes any change to the default wording show up here, which the comparison
    // with the constant alone would not do.
    EXPECT_EQ(stop.pause_message->size(), 76u);
    EXPECT_EQ(stop.comment, "Pins");
    EXPECT_EQ(stop.operation_id, job.op->id());
    EXPECT_FALSE(stop.keep_order);
    EXPECT_EQ(stop.kind(), CuttingGroup::Kind::Pause);

    // A blank message is no message; a set one is shown as stored.
    ASSERT_TRUE(job.op->set_property("message", PropertyValue::of_text("   ")).has_value());
    EXPECT_EQ(job.op->stop_message(), operation::kPinCheckDefaultMessage);
    ASSERT_TRUE(job.op->set_property("message", PropertyValue::of_text(" Look ")).has_value());
    EXPECT_EQ(job.op->plan().value().back().pause_message, " Look ");

    // Zero is a valid power and must not be mistaken for an unset one.
    ASSERT_TRUE(job.op->set_property("power", PropertyValue::of_int(0)).has_value());
    EXPECT_EQ(job.op->laser_power(), 0);
    ASSERT_TRUE(job.op->set_property("power", PropertyValue::of_int(-1)).has_value());
    // The property stores a negative power, and planning then refuses it.
    EXPECT_EQ(job.op->plan().error().message(), "power must not be negative, got -1");

    const auto region = job.op->footprint().value();
    ASSERT_TRUE(region.has_value());
    ASSERT_EQ(region->polygons().size(), 2u);
    // The pin at x = 10 plus the clearance radius of 10.1.
    EXPECT_NEAR(region->polygons()[0].bounds().max_x, 20.1, 1e-9);
    const auto grid = lib_voxel::VoxelGrid::create({0, 0, -20, 200, 100, 0}, 0.5).value();
    const auto volume = job.op->volume(grid).value();
    ASSERT_NE(volume, nullptr);
    // The marks lie on the surface, so the volume may span no more than two layers of the grid.
    EXPECT_LE(volume->bounds().max_z - volume->bounds().min_z, 1);

    std::vector<ValidationIssue> own = job.op->issues();
    // Only warnings are ruled out, so issues of another severity may still be in the list.
    EXPECT_TRUE(std::none_of(own.begin(), own.end(), [](const ValidationIssue& i) {
        return i.severity == Severity::Warning;
    }));
}

TEST(PinCheck, PlansNothingWithoutALaser) {
    Job<PinCheckOperation> job(flat(3), 6);
    // With a router tool the plan is an empty success, not an error, so the rest of the program
    // can still be planned. The warning checked below is what tells the user.
    EXPECT_TRUE(job.op->plan().value().empty());
    EXPECT_EQ(job.op->laser_power(), std::nullopt);
    EXPECT_FALSE(job.op->footprint().value().has_value());
    const auto grid = lib_voxel::VoxelGrid::create({0, 0, -20, 200, 100, 0}, 1.0).value();
    EXPECT_EQ(job.op->volume(grid).value(), nullptr);
    const auto issues = job.op->issues();
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues.back(),
              ValidationIssue::create(
                  Severity::Warning, "Pins",
                  "A pin check marks only with a laser: with a router tool it plans nothing")
                  .with_suggestion("Delete it, or give it a laser tool"));
    // A router's marks sit at the end depth set on the operation, or 0.2 mm
    // deep: the stock bottom is no default for a pin check.
    EXPECT_DOUBLE_EQ(job.op->generate().value()[0].paths[0].segments()[0].start.z, -0.2);
    job.op->core().set_end_depth(-1.5);
    // A set end depth replaces the default of -0.2 as it is, sign included.
    EXPECT_DOUBLE_EQ(job.op->generate().value()[0].paths[0].segments()[0].start.z, -1.5);

    // Having no tool at all is handled like a router: an empty plan and no refusal.
    Job<PinCheckOperation> none(nullptr, 6);
    EXPECT_TRUE(none.op->plan().value().empty());
}

TEST(PinCheck, OneSidedWithALaser) {
    Job<PinCheckOperation> job(laser(0.2), 6);
    job.one_sided();
    // With a laser the missing setup makes plan fail, where a router or no tool would give an
    // empty plan.
    EXPECT_EQ(job.op->plan().error().message(), kNotTwoSided);
    const auto issues = job.op->issues();
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues.back(), ValidationIssue::create(Severity::Critical, "Pins", kNotTwoSided));
    // Even then the footprint is a success without a region, as for the pin holes.
    EXPECT_FALSE(job.op->footprint().value().has_value());
    EXPECT_EQ(operation::operation_type_name(*job.op), "pin_check");
    // Copying does not need the two-sided setup.
    const auto copy = job.op->duplicate();
    EXPECT_EQ(copy->name(), "Pins (Copy)");
}

}  // namespace
}  // namespace rid_uri::project::pin_operations_test
