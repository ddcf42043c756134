/*
 * Exercises the step that turns an operation's generated cutting groups into a finished plan:
 * stamping them with names, speeds and tool data, merging the plans of copies, adding lead-ins and
 * resolving tool numbers. Tests either go through plan() or plan_operation on a Planned job, whose
 * TestOperation hands over whatever groups the test puts in `generated`, or call
 * combine_copy_plans, centre_tour and apply_lead_moves directly on hand-made geometry. The wall
 * passes tried directly against apply_lead_moves come back through plan(), to show which blocked
 * leads become errors. Machine settings must be complete before the project is created from them.
 */
#include "rid_uri/operation/plan_step.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/operation/lead_moves.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/selector/path_selector.hpp"

namespace rid_uri::project::plan_step_test {
namespace {

using lib_base::Uuid;
using operation::LeadSettings;
using test_support::preset_for;
using test_support::TestOperation;
using toolpath::plan::CutSegment;
using toolpath::plan::CutterCompensation;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;

// Makes one cut of length 1 along +X at depth -1, so its start x identifies the group after
// merging or reordering. Without a name the comment stays unset, which leaves the label to the
// planner.
CuttingGroup line_group(double x, std::optional<std::string> name = std::nullopt) {
    auto line = CuttingLine::create({CutSegment::line({x, 0, -1}, {x + 1, 0, -1})}).value();
    auto group = CuttingGroup::create({line}).value();
    group.comment = std::move(name);
    return group;
}

// A square pass of the given size, clockwise from (0, 0) along +X when
// `clockwise`, else counter-clockwise.
CuttingLoop square_pass(double size, bool clockwise) {
    // Travel starts along +X, so the sign of y alone decides the turn: size 10 clockwise goes (0,
    // 0), (10, 0), (10, -10), (0, -10), leaving +Y outside the square.
    const double y = clockwise ? -size : size;
    return CuttingLoop::from_vertices(
               std::vector<Point3D>{{0, 0, -1}, {size, 0, -1}, {size, y, -1}, {0, y, -1}},
               std::nullopt)
        .value();
}

// Every call draws a fresh id, so two end mills with equal dimensions are still different tools to
// a project or tool table.
tool::SharedTool endmill(double diameter = 6) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                     tool::EndmillDims{diameter, 20, 50, diameter, 2})
        .value();
}

// A project on a machine with the given dialect and compensation, holding
// one operation with a 6 mm end mill.
struct Planned {
    std::shared_ptr<Project> project;
    // The default initialisers of `op` and `tool` run before the constructor body, which relies on
    // both being there.
    std::shared_ptr<TestOperation> op = TestOperation::create("Op");
    tool::SharedTool tool = endmill();

    explicit Planned(std::optional<GcodeDialect> dialect = std::nullopt,
                     CutterCompensation comp = CutterCompensation::Off) {
        Machine machine = Machine::create("M");
        machine.gcode_dialect = dialect;
        machine.cutter_comp = comp;
        project = Project::create("P", "Oak", Vec3{300, 200, 12}, machine);
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(project->root_group()->add_child(op));
        project->add_tool(tool);
        // Without a preset id, plan() refuses an operation that generated groups, so no test using
        // this struct would reach the behaviour it is after.
        op->core().set_tool_preset_id(preset_for(*project, tool, "P")->id());
    }
};

TEST(PlanStep, StampsEveryGroup) {
    Planned job;
    job.tool->set_tool_number(7);
    job.op->core().set_rpm(16000);
    job.op->core().set_coolant(property::Coolant::Mist);
    // Only the middle group has a name. Pass numbers count positions in the whole list, not
    // unnamed groups, so the last one becomes pass 3 and not pass 2.
    job.op->generated = {line_group(0), line_group(5, "Named"), line_group(10)};
    job.op->generated[2].pass_kind = toolpath::plan::kSpringPass;

    const auto planned = job.op->plan();
    ASSERT_TRUE(planned) << planned.error().message();
    ASSERT_EQ(planned->size(), 3u);
    EXPECT_EQ((*planned)[0].comment, "Op — pass 1");
    EXPECT_EQ((*planned)[1].comment, "Named");
    EXPECT_EQ((*planned)[2].comment, "Op — pass 3 (spring)");
    for (const CuttingGroup& g : *planned) {
        EXPECT_EQ(g.operation_id, job.op->id());
        EXPECT_EQ(g.operation_name, "Op");
        EXPECT_EQ(g.h_feed_rate, 1000.0);
        EXPECT_EQ(g.v_feed_rate, 300.0);
        EXPECT_EQ(g.rpm, 16000u);
        EXPECT_EQ(g.coolant, property::Coolant::Mist);
        EXPECT_EQ(g.tool_number, 7u);
        EXPECT_EQ(g.tool_id, job.tool->id());
        EXPECT_EQ(g.tool_label, "Flat");
        EXPECT_EQ(g.flute_length, 20.0);
        // The 6 mm end mill gives both radii: 6 / 2 = 3 for the shank here and for the tip below.
        EXPECT_EQ(g.shank_radius, 3.0);
        EXPECT_EQ(g.tool_shape->tip_radius, 3.0);
        EXPECT_TRUE(g.entries_in_waste);
        EXPECT_FALSE(g.keep_order);
        EXPECT_TRUE(g.has_cut_settings());
    }

    // One unnamed group takes the operation's name alone; a speed of zero or
    // less is no speed.
    job.op->core().set_rpm(0);
    // Replaces the earlier three groups, since the pass number is dropped only when the plan holds
    // a single group.
    job.op->generated = {line_group(0)};
    const auto single = job.op->plan();
    ASSERT_TRUE(single);
    EXPECT_EQ(single->front().comment, "Op");
    EXPECT_EQ(single->front().rpm, std::nullopt);
}

TEST(PlanStep, EmptyPlansAndMissingTools) {
    // Belongs to no project and has no preset. That is no error while nothing is generated; the
    // same operation is refused as soon as it has one group to stamp.
    auto detached = TestOperation::create("Lonely");
    const auto nothing = detached->plan();
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());

    detached->generated = {line_group(0)};
    const auto refused = detached->plan();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "No tool preset assigned");
}

TEST(PlanStep, CopyPlansMergeByNameOrFollowTheirCentres) {
    const Uuid id = Uuid::new_v4();
    // One group per copy, all named alike: one group, cuts in match order.
    std::vector<std::vector<CuttingGroup>> singles = {
        {line_group(0, "Op")}, {}, {line_group(4, "Op")}, {line_group(8, "Op")}};
    // Set on one copy only, to show that the merged group does not inherit a fixed order from its
    // first member.
    singles[0][0].keep_order = true;
    const auto merged = operation::combine_copy_plans(std::move(singles), id);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].comment, "Op");
    EXPECT_FALSE(merged[0].keep_order);
    // Four copies give three paths because the empty one adds nothing; path 1 is therefore the
    // copy at x = 4.
    ASSERT_EQ(merged[0].paths.size(), 3u);
    EXPECT_EQ(merged[0].paths[1].segments()[0].start.x, 4.0);
    EXPECT_EQ(merged[0].operation_id, id);

    // Copies of two groups each are ordered by a tour of their centres.
    std::vector<std::vector<CuttingGroup>> pairs;
    // Each line is 1 long, so the centres lie at x = 10, 1 and 5. A tour from the origin visits 1,
    // 5, 10, and the two groups of a copy stay next to each other, giving the starts listed below.
    for (const double x : {9.5, 0.5, 4.5}) {
        pairs.push_back({line_group(x, "a"), line_group(x, "b")});
    }
    const auto toured = operation::combine_copy_plans(std::move(pairs), id);
    ASSERT_EQ(toured.size(), 6u);
    const std::vector<double> starts = {0.5, 0.5, 4.5, 4.5, 9.5, 9.5};
    for (size_t i = 0; i < toured.size(); ++i) {
        EXPECT_EQ(toured[i].paths[0].segments()[0].start.x, starts[i]);
        EXPECT_EQ(toured[i].operation_id, id);
    }
}

// With a selector the step plans one copy per matched path; copies of one
// unnamed group each merge into one group named after the operation, under
// the operation's own id.
TEST(PlanStep, SelectorPlansOneCopyPerMatch) {
    Planned planned;
    // The operation generates one line per copy, so the number of paths in the merged group equals
    // the number of squares matched.
    planned.op->generated = {line_group(0)};
    part::PathMap map;
    for (const double x : {0.0, 20.0, 40.0}) {
        const Point3D a{x, 0, 0}, b{x + 10, 0, 0}, c{x + 10, 10, 0}, d{x, 10, 0};
        auto square = std::make_shared<path::BasePath>(
            path::BasePath::create("square",
                                   {path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                                    path::PathSegment::line(c, d), path::PathSegment::line(d, a)},
                                   true));
        map.emplace(square->id(), square);
    }
    planned.project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
    // A default selector matches all three closed squares of the part.
    planned.op->set_path_selector(selector::PathSelector{});
    auto groups = operation::plan_operation(*planned.op);
    ASSERT_TRUE(groups) << groups.error().to_string();
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->front().comment, "Op");
    EXPECT_EQ(groups->front().paths.size(), 3u);
    EXPECT_EQ(groups->front().operation_id, planned.op->id());
}

// Measures an open tour: it starts at the origin and has no leg back. For points (3, 4) and (3,
// 0), order {0, 1} gives 5 + 4 = 9 and order {1, 0} gives 3 + 4 = 7.
double tour_length(const std::vector<lib_polygon::Vec2>& points, const std::vector<size_t>& order) {
    double total = 0.0;
    lib_polygon::Vec2 here{0, 0};
    for (const size_t i : order) {
        total += std::hypot(points[i].x - here.x, points[i].y - here.y);
        here = points[i];
    }
    return total;
}

TEST(PlanStepProperties, TourLiesBetweenTheOptimumAndNearestNeighbour) {
    // A fixed seed repeats the same points from run to run, so the count of improved tours checked
    // at the end does not vary by chance.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(-50.0, 50.0);
    int improved = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes cycle through 1 to 8, 25 trials each. Eight points already mean 40320 orders for
        // the exhaustive search below, so raising the limit gets expensive quickly.
        const size_t n = 1 + static_cast<size_t>(trial % 8);
        std::vector<lib_polygon::Vec2> points;
        for (size_t i = 0; i < n; ++i) {
            points.push_back({coord(rng), coord(rng)});
        }
        const auto tour = operation::centre_tour(points);
        std::vector<size_t> sorted = tour;
        std::sort(sorted.begin(), sorted.end());
        std::vector<size_t> all(n);
        std::iota(all.begin(), all.end(), 0);
        // Proves that the tour visits each point exactly once. It is fatal because tour_length
        // uses the entries as indices without checking them.
        ASSERT_EQ(sorted, all);

        // Nearest neighbour alone, and the best of every order.
        std::vector<size_t> greedy;
        std::vector<bool> used(n, false);
        lib_polygon::Vec2 here{0, 0};
        for (size_t step = 0; step < n; ++step) {
            // n stands for "none yet" and is replaced by the first unused point. The strict
            // comparison lets the lower index win a tie.
            size_t best = n;
            for (size_t i = 0; i < n; ++i) {
                if (!used[i] &&
                    (best == n ||
                     std::hypot(points[i].x - here.x, points[i].y - here.y) <
                         std::hypot(points[best].x - here.x, points[best].y - here.y))) {
                    best = i;
                }
            }
            used[best] = true;
            greedy.push_back(best);
            here = points[best];
        }
        // next_permutation advances before the loop body runs, so the ascending order has to be
        // measured here. Starting from sorted order also guarantees that all n! orders are seen:
        // for n = 3, this one plus five from the loop.
        double optimum = tour_length(points, all);
        std::vector<size_t> perm = all;
        while (std::next_permutation(perm.begin(), perm.end())) {
            optimum = std::min(optimum, tour_length(points, perm));
        }
        const double length = tour_length(points, tour);
        // The tolerance absorbs rounding, as the same legs added in another order can differ in
        // the last bits.
        EXPECT_GE(length, optimum - 1e-9);
        EXPECT_LE(length, tour_length(points, greedy) + 1e-9);
        improved += length < tour_length(points, greedy) - 1e-9 ? 1 : 0;
    }
    // The two bounds would also hold for plain nearest neighbour; this shows that the tour really
    // improves on it in some trials.
    EXPECT_GT(improved, 5);
}

TEST(LeadMoves, ArcAndTangentGeometry) {
    // An outside pass clockwise from (0, 0) along +X: its free side is +Y.
    auto group = CuttingGroup::create({square_pass(10, true)}).value();
    // One flag per cut, false for an outside pass. The count has to match the cuts or the group
    // gets no leads, as the end of this test shows.
    group.inside_flags = {false};
    const tool::TipProfile cutter{3.0, 0.0, 0.0};

    LeadSettings arc;
    arc.lead_type = property::LeadType::Arc;
    arc.radius = 2.0;
    // The quarter arc turns counter-clockwise about (0, 2) from (-2, 2) to (0, 0), where it heads
    // along +X and so joins the first side without a corner.
    auto result = operation::apply_lead_moves({group}, arc, cutter);
    EXPECT_EQ(result.blocked_passes, 0);
    EXPECT_EQ(result.shortened_passes, 0);
    // A lead gives the pass separate start and end points, so a closed loop comes back as an open
    // cut. Later checks use is_loop() to tell whether leads were added.
    ASSERT_FALSE(result.groups[0].paths[0].is_loop());
    const CutSegment in = result.groups[0].paths[0].segments().front();
    EXPECT_TRUE(in.is_arc());
    EXPECT_FALSE(in.clockwise);
    EXPECT_EQ(in.start, (Point3D{-2, 2, -1}));
    EXPECT_EQ(in.end, (Point3D{0, 0, -1}));
    EXPECT_EQ(in.center, (Point3D{0, 2, -1}));
    EXPECT_EQ(result.groups[0].paths[0].compensation_side(), 1);

    // The radius of 2 is still set, so the straight piece comes before the arc: 3 long, down from
    // (-2, 5) to the arc's start at (-2, 2).
    arc.length = 3.0;
    result = operation::apply_lead_moves({group}, arc, cutter);
    const CutSegment first = result.groups[0].paths[0].segments().front();
    EXPECT_FALSE(first.is_arc());
    EXPECT_EQ(first.start, (Point3D{-2, 5, -1}));
    EXPECT_EQ(first.end, (Point3D{-2, 2, -1}));

    LeadSettings tangent;
    tangent.lead_type = property::LeadType::Tangent;
    tangent.length = 3.0;
    result = operation::apply_lead_moves({group}, tangent, cutter);
    const CutSegment straight = result.groups[0].paths[0].segments().front();
    EXPECT_EQ(straight.start, (Point3D{-3, 0, -1}));
    EXPECT_EQ(straight.end, (Point3D{0, 0, -1}));

    // No lead type and no compensation: untouched.
    result = operation::apply_lead_moves({group}, LeadSettings{}, cutter);
    EXPECT_EQ(result.groups[0].paths[0].run(), group.paths[0].run());

    // A group whose inside flags do not match its cuts is left alone.
    auto unflagged = group;
    unflagged.inside_flags.clear();
    result = operation::apply_lead_moves({unflagged}, tangent, cutter);
    EXPECT_TRUE(result.groups[0].paths[0].is_loop());
}

TEST(LeadMoves, RoomUnderEachCompensation) {
    // A 2.5 mm pocket wall cut inside with a 6 mm end mill: a full-size lead (a
    // tool radius of 3 mm) leaves the pocket from every start; a half-size
    // one fits from the middle of a side.
    auto group = CuttingGroup::create({square_pass(2.5, false)}).value();
    group.inside_flags = {true};
    const tool::TipProfile cutter{3.0, 0.0, 0.0};

    LeadSettings wear;
    // No lead type is set; compensation alone is enough to ask for a lead.
    wear.compensation = CutterCompensation::Wear;
    auto result = operation::apply_lead_moves({group}, wear, cutter);
    EXPECT_EQ(result.blocked_passes, 0);
    EXPECT_EQ(result.shortened_passes, 1);
    ASSERT_FALSE(result.groups[0].paths[0].is_loop());
    // Started at a side's middle, not at the corner.
    const auto run = result.groups[0].paths[0].segments();
    // Segment 0 is the lead-in, so segment 1 begins where the tool meets the wall.
    EXPECT_NE(run[1].start, (Point3D{0, 0, -1}));

    LeadSettings control = wear;
    control.compensation = CutterCompensation::Control;
    result = operation::apply_lead_moves({group}, control, cutter);
    // Control does not accept the shortened lead that wear does: the pass counts as blocked and
    // keeps its closed loop.
    EXPECT_EQ(result.blocked_passes, 1);
    EXPECT_EQ(result.shortened_passes, 0);
    EXPECT_TRUE(result.groups[0].paths[0].is_loop());

    // With its own entry point the operation tries its generated start only.
    LeadSettings fixed = wear;
    fixed.has_entry_point = true;
    // The generated start is the corner, where even the half-size lead does not fit, so wear is
    // blocked as well.
    EXPECT_EQ(operation::apply_lead_moves({group}, fixed, cutter).blocked_passes, 1);
}

TEST(PlanStep, NoLeadRoomFailsOnlyUnderControllerCompensation) {
    const auto walled = [] {
        auto group = CuttingGroup::create({square_pass(2.5, false)}).value();
        group.inside_flags = {true};
        return group;
    };
    // apply_lead_moves only counts blocked passes; under controller compensation plan() turns that
    // count into an error and reports it in the message.
    Planned control(GcodeDialect::LinuxCnc, CutterCompensation::Control);
    control.op->generated = {walled()};
    const auto refused = control.op->plan();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(refused.error().message(),
              "Op: 1 wall pass(es) have no room for the straight lead-in and lead-out, a tool "
              "radius long, that cutter compensation turns on and off over; give the part more "
              "room, or set the machine's cutter compensation to wear or off");

    // GRBL has no controller compensation; wear compensation shortens.
    Planned grbl(GcodeDialect::Grbl, CutterCompensation::Control);
    grbl.op->generated = {walled()};
    ASSERT_TRUE(grbl.op->plan());
    // Still closed, so GRBL's plan has no lead at all rather than a shortened one. The temporary
    // plan lives until the end of the full expression, which makes the chained access valid.
    EXPECT_TRUE(grbl.op->plan()->front().paths[0].is_loop());
    Planned wear(GcodeDialect::LinuxCnc, CutterCompensation::Wear);
    wear.op->generated = {walled()};
    ASSERT_TRUE(wear.op->plan());
    EXPECT_FALSE(wear.op->plan()->front().paths[0].is_loop());
}

TEST(PlanStep, ToolNumbersFromTheToolTable) {
    Machine machine = Machine::create("M");
    // The optional table must hold a value before its pocket count can be set through the arrow.
    machine.tool_table = ToolTable{};
    machine.tool_table->pockets = 8;
    auto project = Project::create("P", "Oak", Vec3{100, 100, 10}, machine);
    // A library tool in pocket 4 and its project copy, which remembers it.
    auto library = endmill();
    auto copy = endmill();
    copy->add_origin_id(library->id());
    project->add_tool(copy);
    // A copy of the table: the assignments below reach the machine only when it is stored back,
    // after which a new project is created from that machine.
    auto table = *machine.tool_table;
    ASSERT_TRUE(table.assign(4, library->id()));
    EXPECT_EQ(table.pocket_of(*copy), 4);
    // Its own id in pocket 2 as well: the smaller tool id's pocket wins.
    ASSERT_TRUE(table.assign(2, copy->id()));
    // The ids are random, so either tool may have the smaller one and the expected pocket is
    // worked out from the comparison: 2 if the copy's id is smaller, else 4.
    EXPECT_EQ(table.pocket_of(*copy), copy->id() < library->id() ? 2 : 4);
    EXPECT_EQ(table.pocket_of(*endmill()), std::nullopt);

    machine.tool_table = table;
    project = Project::create("P", "Oak", Vec3{100, 100, 10}, machine);
    project->add_tool(copy);
    // Differs from both pockets, so the next check shows that the table overrides the tool's own
    // number. The same 9 comes back at the end from a project whose machine has no table.
    copy->set_tool_number(9);
    EXPECT_EQ(project->tool_number(*copy), copy->id() < library->id() ? 2 : 4);
    EXPECT_EQ(project->tool_number(*endmill()), 0);  // not in the project

    // A laser never takes a pocket; without a table a tool keeps its number.
    auto laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                         tool::LaserSpec{"m", 0.1, 0.2, 1000, 2, 5});
    laser->set_tool_number(3);
    project->add_tool(laser);
    EXPECT_EQ(project->tool_number(*laser), 3);
    auto plain = Project::create("P", "Oak", Vec3{100, 100, 10}, Machine::create("M"));
    plain->add_tool(copy);
    EXPECT_EQ(plain->tool_number(*copy), 9);
}

}  // namespace
}  // namespace rid_uri::project::plan_step_test
