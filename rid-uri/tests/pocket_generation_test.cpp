/*
 * Builds small pocket, facing and clear-outside operations and checks the cutting groups they
 * generate: depth levels, refusals and their wording, the order of wall, clearing and spring
 * passes, and the settings each group carries. Most tests start from a Job with working defaults,
 * change one or two settings, call generate() and reduce the groups to (what, depth, pass kind)
 * steps that are compared with a list built by hand. Tests that index into the groups rely on
 * walls coming before clearing at each level, which is what the default settings produce.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/operation/depth_levels.hpp"
#include "rid_uri/operation/pocket/clearing/clearing_entry.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/pocket/depth_groups.hpp"
#include "rid_uri/operation/pocket/pocket_generation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/part/base_part.hpp"

namespace rid_uri::operation::pocket::pocket_generation_test {
namespace {

using lib_base::Uuid;
using path::BasePath;
using path::PathSegment;
using toolpath::plan::CuttingGroup;

// Joins each corner to the next, and the modulo joins the last back to the first, so four corners
// give four lines. Callers list each corner once and do not repeat the first. The order of the
// corners sets the direction of the outline.
path::PathPtr outline(const std::vector<lib_polygon::Vec2>& corners) {
    path::SegmentList segments;
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto& a = corners[i];
        const auto& b = corners[(i + 1) % corners.size()];
        segments.push_back(PathSegment::line({a.x, a.y, 0}, {b.x, b.y, 0}));
    }
    return std::make_shared<BasePath>(BasePath::create("outline", std::move(segments), true));
}

path::PathPtr rect(double x0, double y0, double x1, double y1) {
    return outline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

tool::SharedTool endmill(double diameter) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "mill",
                                     tool::EndmillDims{diameter, 20, 50, diameter, 2})
        .value();
}

// A pocket-family operation cutting 0 to −10 by 3 with a 6 mm end mill.
struct Job {
    // Declared before op, so the project exists by the time the constructor body attaches the
    // operation to it.
    std::shared_ptr<project::Project> project = project::Project::create(
        "P", "Oak", project::Vec3{100, 100, 12}, project::Machine::create("M"));
    std::shared_ptr<PocketOperation> op;

    // With the defaults this is a 40 by 30 mm pocket without islands, which every test is free to
    // alter before generating. For ClearOutside the edge argument is the shape to keep, not the
    // limit of the pocket.
    explicit Job(PocketKind kind, const path::PathPtr& edge = rect(10, 10, 50, 40),
                 std::vector<path::PathPtr> islands = {}, tool::SharedTool t = endmill(6))
        : op(PocketOperation::create(kind, Uuid::new_v4(), "Op", edge, islands)) {
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(project->root_group()->add_child(op));
        part::PathMap map;
        for (const auto& p : islands) {
            map.emplace(p->id(), p);
        }
        // The edge may be null, and then it must not be dereferenced for its id; the part holds
        // just the islands in that case.
        if (edge) {
            map.emplace(edge->id(), edge);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
        project->add_tool(t);
        op->core().set_tool_preset_id(project::test_support::preset_for(*project, t, "p")->id());
        // 10 mm in steps of 3 leaves a last cut of 1 mm, so the defaults also exercise a shortened
        // final level.
        op->core().set_end_depth(-10.0);
        op->core().set_depth_of_cut(3.0);
        op->core().set_h_feed_rate(1000.0);
        op->core().set_v_feed_rate(300.0);
    }
};

// A group as (what it cuts, its depth, its pass kind).
using Step = std::tuple<std::string, double, int>;

// Turns each group into one comparable step. The depth is the z of the first point of the first
// path, so every group needs at least one path with one segment, and a change of depth later in
// the group would not show up here.
std::vector<Step> steps(const std::vector<CuttingGroup>& groups) {
    std::vector<Step> out;
    for (const CuttingGroup& g : groups) {
        // The pass kind is tested first, so a spring pass is reported as such whatever its other
        // fields hold. Among the rest, a group with a clearing order is clearing and one without
        // is a wall.
        const std::string what = g.pass_kind == toolpath::plan::kSpringPass ? "spring"
                                 : g.clearing_order                         ? "clear"
                                                                            : "wall";
        out.emplace_back(what, g.paths.front().segments().front().start.z, g.pass_kind);
    }
    return out;
}

// Builds the expected list level by level: two levels with {"wall", "clear"} give wall, clear,
// wall, clear. The optional spring step is added once at the end, at the deepest level and with
// pass kind 2, and needs levels to be non-empty.
std::vector<Step> level_steps(const std::vector<double>& levels,
                              const std::vector<std::string>& per_level, bool spring) {
    std::vector<Step> out;
    for (const double z : levels) {
        for (const auto& what : per_level) {
            out.emplace_back(what, z, 0);
        }
    }
    if (spring) {
        out.emplace_back("spring", levels.back(), 2);
    }
    return out;
}

// What the Job defaults should produce: three full steps of 3 mm, then a cut that stops at the end
// depth instead of running on to -12.
const std::vector<double> kLevels{-3, -6, -9, -10};

TEST(DepthLevels, LevelsAndFailures) {
    struct Case {
        double start, end, step, finish;
        std::vector<double> levels;
    };
    // A finish allowance of 0.5 inserts a level 0.5 mm above the end: -10 gains -9.5, and for -6
    // in steps of 2 the roughing stops at -5.5. An allowance as deep as the whole cut, or a
    // negative one, changes nothing. A step larger than the depth gives one level, and levels
    // count from the start depth, so -1 with a step of 1.5 begins at -2.5.
    const Case cases[] = {
        {0, -10, 3, 0, {-3, -6, -9, -10}},
        {0, -10, 3, 0.5, {-3, -6, -9, -9.5, -10}},
        {0, -10, 3, 10, {-3, -6, -9, -10}},
        {0, -10, 3, -1, {-3, -6, -9, -10}},
        {0, -6, 2, 0.5, {-2, -4, -5.5, -6}},
        {0, -5, 2, 0, {-2, -4, -5}},
        {0, -1, 5, 0, {-1}},
        {-1, -4, 1.5, 0, {-2.5, -4}},
    };
    for (const Case& c : cases) {
        // The vectors are compared exactly, without a tolerance, so a level that drifts through
        // repeated addition or a doubled end level would fail.
        EXPECT_EQ(depth_levels_with_finish(c.start, c.end, c.step, c.finish).value(), c.levels)
            << c.end << " " << c.finish;
    }
    struct Bad {
        double start, end, step;
        const char* message;
    };
    // The failures cover an end at the surface, a step of zero, a start below the end, and a level
    // count over the limit: 1000 mm at 0.001 mm would need 1000000 levels.
    const Bad bad[] = {
        {0, 0, 3, "End depth must be negative (below stock surface)"},
        {0, -5, 0, "Depth per pass must be positive"},
        {-6, -5, 1, "End depth must be below start depth"},
        {0, -1000, 0.001,
         "Cutting from 0 mm to -1000 mm at a depth of cut of 0.001 mm would need 1000000 levels, "
         "more than the limit of 100000; raise the depth of cut"},
    };
    for (const Bad& b : bad) {
        const auto levels = depth_levels(b.start, b.end, b.step);
        ASSERT_FALSE(levels);
        EXPECT_EQ(levels.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(levels.error().message(), b.message);
    }
    // The limit itself is still allowed: 100000 mm in steps of 1 gives exactly 100000 levels.
    EXPECT_EQ(depth_levels(0, -100000, 1).value().size(), 100000u);
}

TEST(PocketGeneration, SettingsChecksInOrder) {
    struct Case {
        std::function<void(PocketOperation&)> change;
        const char* message;
    };
    // Each entry spoils a working job, so the message shows which check answered. An unset depth
    // of cut and a zero one have different messages. These messages carry no operation name,
    // unlike the shape refusals tested further down.
    const Case cases[] = {
        {[](PocketOperation& op) { op.core().set_depth_of_cut(0.0); },
         "Depth of cut must be specified and positive"},
        {[](PocketOperation& op) { op.core().set_depth_of_cut(std::nullopt); },
         "Depth of cut must be specified"},
        {[](PocketOperation& op) { op.core().set_h_feed_rate(std::nullopt); },
         "Horizontal feed rate must be specified"},
        {[](PocketOperation& op) { op.core().set_v_feed_rate(std::nullopt); },
         "Vertical feed rate must be specified"},
        {[](PocketOperation& op) { op.core().set_stepover(0.0); },
         "Stepover must be positive, got 0 of the tool diameter (0 mm)"},
        {[](PocketOperation& op) {
             // Two settings are wrong at once here. The feed rate message must win, which pins the
             // feed checks ahead of the depth check.
             op.core().set_end_depth(0.0);
             op.core().set_v_feed_rate(std::nullopt);
         },
         "Vertical feed rate must be specified"},
        {[](PocketOperation& op) { op.core().set_end_depth(0.0); },
         "End depth must be negative (below stock surface)"},
        // Above the stock top the tool has no width to take a stepover from:
        // the depth is named, not the stepover.
        {[](PocketOperation& op) { op.core().set_end_depth(0.25); },
         "End depth must be negative (below stock surface)"},
        {[](PocketOperation& op) { op.core().set_tool_preset_id(std::nullopt); },
         "Pocket operation requires a tool preset"},
    };
    for (const Case& c : cases) {
        // A fresh job for each case keeps one case's broken setting out of the next.
        Job job(PocketKind::Pocket);
        c.change(*job.op);
        const auto groups = job.op->generate();
        ASSERT_FALSE(groups);
        EXPECT_EQ(groups.error().message(), c.message);
    }
}

// Like outline() but without the closing line, so four points give three segments and the closed
// flag is false. Writing the bound as i + 1 < size() avoids the unsigned wrap that size() - 1
// would have on an empty list. The name is a parameter because the expected messages quote it.
path::PathPtr open_path(const std::vector<lib_polygon::Vec2>& points, std::string name) {
    path::SegmentList segments;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        segments.push_back(PathSegment::line({points[i].x, points[i].y, 0},
                                             {points[i + 1].x, points[i + 1].y, 0}));
    }
    return std::make_shared<BasePath>(
        BasePath::create(std::move(name), std::move(segments), false));
}

// What generation would refuse the operation's own check reports first,
// under the operation's name; the generate step's error names the
// operation itself, as a failed generation reaches the user without it.
TEST(PocketGeneration, RefusalsAreCheckedFirstAndNameTheOperation) {
    // An open U would be closed by a straight line into a different shape.
    const auto u = [] { return open_path({{10, 40}, {10, 10}, {50, 10}, {50, 40}}, "U"); };
    struct Case {
        const char* name;
        std::function<Job()> make;
        std::string issue;  // the check's critical message; the error adds "Op: "
        CamError::Kind kind;
    };
    // A 5 mm square cannot hold a 6 mm tool, which is a failure of state; the open outlines are
    // failures of argument. The U is tried as edge and as island, and for pocketing as well as
    // facing.
    const Case cases[] = {
        {"tool wider than the pocket", [] { return Job(PocketKind::Pocket, rect(10, 10, 15, 15)); },
         "Shape is too small for the selected tool mill (6.00 mm)", CamError::Kind::InvalidState},
        {"open pocket edge", [&] { return Job(PocketKind::Pocket, u()); },
         "The edge U must be a closed path", CamError::Kind::InvalidArgument},
        {"open pocket island", [&] { return Job(PocketKind::Pocket, rect(0, 0, 60, 60), {u()}); },
         "The island U must be a closed path", CamError::Kind::InvalidArgument},
        {"open facing edge", [&] { return Job(PocketKind::Facing, u()); },
         "The edge U must be a closed path", CamError::Kind::InvalidArgument},
    };
    for (const Case& c : cases) {
        Job job = c.make();
        const auto groups = job.op->generate();
        ASSERT_FALSE(groups) << c.name;
        EXPECT_EQ(groups.error().kind(), c.kind) << c.name;
        // The same sentence must appear in both places: with the name in front in the generate
        // error, and bare in the issue, where the name travels separately in the source field.
        EXPECT_EQ(groups.error().message(), "Op: " + c.issue) << c.name;
        std::vector<std::string> critical;
        for (const check::ValidationIssue& issue : job.op->issues()) {
            if (issue.severity == check::Severity::Critical) {
                EXPECT_EQ(issue.source, "Op") << c.name;
                critical.push_back(issue.message);
            }
        }
        // Other critical issues may be present too; the expected one only has to be among them.
        EXPECT_NE(std::find(critical.begin(), critical.end(), c.issue), critical.end()) << c.name;
    }

    // Clear outside reports an open kept outline in its own words, and its
    // generation refuses it too.
    Job outside(PocketKind::ClearOutside, u());
    const auto groups = outside.op->generate();
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error().message(), "Op: The kept shape U must be a closed path");

    // Closed shapes the tool fits raise neither issue.
    Job fits(PocketKind::Pocket);
    // Guards against checks that fire too eagerly: the default pocket must generate, and neither
    // refusal may appear among its issues at any severity.
    ASSERT_TRUE(fits.op->generate());
    for (const check::ValidationIssue& issue : fits.op->issues()) {
        EXPECT_EQ(issue.message.find("must be a closed path"), std::string::npos);
        EXPECT_EQ(issue.message.find("too small"), std::string::npos);
    }
}

// With the line pattern, a level is finished before the next one starts, so walls and clearing
// alternate. wall_last swaps the two within each level, while the spring pass stays at the very
// end in both cases.
TEST(PocketGeneration, LevelRoadGroupOrder) {
    for (const bool wall_last : {false, true}) {
        Job job(PocketKind::Pocket);
        job.op->clearing().set_clearing_strategy(LineClearingStrategy{});
        job.op->clearing().set_wall_last(wall_last);
        const auto groups = job.op->generate().value();
        const std::vector<std::string> per_level = wall_last
                                                       ? std::vector<std::string>{"clear", "wall"}
                                                       : std::vector<std::string>{"wall", "clear"};
        EXPECT_EQ(steps(groups), level_steps(kLevels, per_level, true));
        // The first level occupies groups 0 and 1, and wall_last decides which of them is the
        // wall. Only the wall group carries inside flags, one for each wall path, true because the
        // tool runs inside the pocket's edge.
        EXPECT_EQ(groups[wall_last ? 1 : 0].inside_flags, std::vector<bool>{true});
        EXPECT_TRUE(groups[wall_last ? 0 : 1].inside_flags.empty());
    }

    // Without the spring pass, and with a finishing allowance.
    Job job(PocketKind::Pocket);
    job.op->clearing().set_clearing_strategy(ZigZagClearingStrategy{});
    job.op->core().set_spring_pass(false);
    // The allowance adds the level at -9.5, which gets both a wall and a clearing group like the
    // others.
    job.op->core().set_finish_pass(0.5);
    EXPECT_EQ(steps(job.op->generate().value()),
              level_steps({-3, -6, -9, -9.5, -10}, {"wall", "clear"}, false));
}

TEST(PocketGeneration, KindsCutTheirOwnWalls) {
    Job facing(PocketKind::Facing);
    facing.op->clearing().set_clearing_strategy(LineClearingStrategy{});
    // Facing has no walls to follow, so neither wall groups nor a spring pass are expected.
    EXPECT_EQ(steps(facing.op->generate().value()), level_steps(kLevels, {"clear"}, false));

    const auto island = rect(40, 40, 60, 60);
    Job outside(PocketKind::ClearOutside, island);
    outside.op->clearing().set_clearing_strategy(ZigZagClearingStrategy{});
    const auto groups = outside.op->generate().value();
    EXPECT_EQ(steps(groups), level_steps(kLevels, {"wall", "clear"}, true));
    // The tool goes round the kept shape on its outer side, hence false. The single path shows
    // that nothing but the kept shape is walled.
    EXPECT_EQ(groups.front().inside_flags, std::vector<bool>{false});
    EXPECT_EQ(groups.front().paths.size(), 1u);

    // A pocket with nothing beyond D/2 of its boundary: walls only.
    Job thin(PocketKind::Pocket, rect(10, 10, 21, 40));
    // The pocket is 11 mm wide. Keeping the tool centre 3 mm off each side leaves 5 mm, and a
    // second inset of 3 mm per side leaves nothing to clear.
    EXPECT_EQ(steps(thin.op->generate().value()), level_steps(kLevels, {"wall"}, true));
}

TEST(PocketGeneration, EveryLobeOfAPocketIsWalled) {
    // Two squares joined by a neck narrower than the tool: two outer rings.
    const auto hourglass = outline({{0, 0},
                                    {20, 0},
                                    {20, 9},
                                    {30, 9},
                                    {30, 0},
                                    {50, 0},
                                    {50, 20},
                                    {30, 20},
                                    {30, 11},
                                    {20, 11},
                                    {20, 20},
                                    {0, 20}});
    Job job(PocketKind::Pocket, hourglass);
    job.op->clearing().set_clearing_strategy(LineClearingStrategy{});
    const auto groups = job.op->generate().value();
    ASSERT_FALSE(groups.empty());
    // The neck is 2 mm wide, too narrow for the 6 mm tool, so the region splits in two. Both parts
    // must be walled in the same group, and the spring pass below must visit both as well.
    EXPECT_EQ(groups.front().inside_flags, (std::vector<bool>{true, true}));
    EXPECT_EQ(groups.back().pass_kind, toolpath::plan::kSpringPass);
    EXPECT_EQ(groups.back().paths.size(), 2u);

    const auto region = clearing_region(*job.op).value();
    const auto edges = region_edges(region).value();
    ASSERT_EQ(edges.size(), 2u);
    // The first edge has the plain name and the second a numbered suffix, so the paths of a split
    // region can be told apart.
    EXPECT_EQ(edges[0].name(), "clearing-edge");
    EXPECT_EQ(edges[1].name(), "clearing-edge-1");
}

TEST(PocketGeneration, StretchRoadCutsEachPieceThroughEveryDepth) {
    // Two rooms joined by a corridor: inside-out rings fall apart into pieces.
    const auto rooms = outline({{0, 0},
                                {30, 0},
                                {30, 12},
                                {45, 12},
                                {45, 0},
                                {75, 0},
                                {75, 30},
                                {45, 30},
                                {45, 18},
                                {30, 18},
                                {30, 30},
                                {0, 30}});
    for (const bool wall_last : {false, true}) {
        Job job(PocketKind::Pocket, rooms);
        job.op->clearing().set_wall_last(wall_last);
        const auto groups = job.op->generate().value();
        const auto got = steps(groups);
        // Walls at every level, then each stretch at every level (or the
        // other way round), then the spring pass.
        std::vector<Step> walls = level_steps(kLevels, {"wall"}, false);
        // What remains after four wall groups and one spring pass is clearing. It must divide
        // evenly by the four levels, and at least two stretches are required, since a single one
        // could not show the order between pieces.
        const size_t clearing = got.size() - walls.size() - 1;
        ASSERT_EQ(clearing % kLevels.size(), 0u);
        ASSERT_GE(clearing / kLevels.size(), 2u);
        std::vector<Step> stretches;
        // Each stretch goes down through all levels before the next begins: two stretches read -3,
        // -6, -9, -10, -3, -6, -9, -10.
        for (size_t s = 0; s < clearing / kLevels.size(); ++s) {
            auto one = level_steps(kLevels, {"clear"}, false);
            stretches.insert(stretches.end(), one.begin(), one.end());
        }
        // wall_last moves all the wall levels as one block behind all the stretches; here it does
        // not swap them level by level as it does with the line pattern.
        std::vector<Step> expected = wall_last ? stretches : walls;
        const auto& second = wall_last ? walls : stretches;
        expected.insert(expected.end(), second.begin(), second.end());
        expected.emplace_back("spring", -10.0, 2);
        EXPECT_EQ(got, expected);
    }

    // By level: one clearing group per level; the later levels start where
    // the list nearer the previous level's end starts.
    Job job(PocketKind::Pocket, rooms);
    // Switches the same shape back to alternating walls and clearing, so the whole clearing of a
    // level sits in one group.
    job.op->clearing().set_clear_by_level(true);
    const auto groups = job.op->generate().value();
    EXPECT_EQ(steps(groups), level_steps(kLevels, {"wall", "clear"}, true));
    // Repeats the clearing computation outside the operation, insetting the region by the 3 mm
    // tool radius, to get the two path lists that the generated groups are compared with.
    const auto area = lib_polygon::polygon_offset(clearing_region(*job.op).value(), -3.0, {});
    const auto lists = clearing::clear_area_lists(OffsetClearingStrategy{ClearingOrder::InsideOut},
                                                  *area, 6.0, 3.0)
                           .value();
    ASSERT_EQ(lists.size(), 2u);
    const auto start_of = [](const auto& cuts) { return cuts.front().segments().front().start; };
    // Groups alternate wall and clear, so index 1 is the clearing at -3 and index 3 the clearing
    // at -6. The first level starts with list 0 and the second with list 1.
    EXPECT_NEAR(start_of(groups[1].paths).x, start_of(lists[0]).x, 1e-9);
    EXPECT_NEAR(start_of(groups[3].paths).x, start_of(lists[1]).x, 1e-9);
    EXPECT_NEAR(start_of(groups[3].paths).y, start_of(lists[1]).y, 1e-9);
}

TEST(PocketGeneration, StrategyAndOrderResolution) {
    // A stored inside-out-free offset strategy still cuts INSIDE_OUT.
    Job job(PocketKind::Pocket);
    job.op->clearing().set_clearing_strategy(OffsetClearingStrategy{ClearingOrder::OutsideIn});
    auto groups = job.op->generate().value();
    // Group 1 is the first clearing group, as walls come first by default. The order stored in the
    // strategy is passed over in favour of the one in the clearing settings, which changes only
    // with the set_order call below.
    EXPECT_EQ(groups[1].clearing_order, ClearingOrder::InsideOut);
    EXPECT_FALSE(groups[1].keep_order);
    job.op->clearing().set_order(ClearingOrder::OutsideIn);
    groups = job.op->generate().value();
    EXPECT_EQ(groups[1].clearing_order, ClearingOrder::OutsideIn);

    job.op->clearing().set_clearing_strategy(SpiralClearingStrategy{});
    groups = job.op->generate().value();
    // The settings still hold OutsideIn from the step before, yet the spiral reports InsideOut,
    // and it marks its paths as not to be reordered.
    EXPECT_TRUE(groups[1].keep_order);
    EXPECT_EQ(groups[1].clearing_order, ClearingOrder::InsideOut);

    // The project's execution runs, whatever the strategy stored.
    job.project->set_execution(lib_polygon::Execution::with_threads(3));
    const auto running =
        with_project_execution(LineClearingStrategy{30.0, property::CutDirection::Conventional,
                                                    lib_polygon::Execution::available()},
                               *job.op);
    // Only the execution is replaced, by the project's three threads; the angle of 30 and the
    // conventional direction must come through unchanged.
    EXPECT_EQ(running,
              ClearingStrategy(LineClearingStrategy{30.0, property::CutDirection::Conventional,
                                                    lib_polygon::Execution::with_threads(3)}));
    // This operation was never added to a project, so there is no execution to take over and the
    // result falls back to serial, even though the strategy asked for all available threads.
    auto detached = PocketOperation::create(PocketKind::Pocket, Uuid::new_v4(), "D", nullptr, {});
    EXPECT_EQ(
        strategy_execution(with_project_execution(
            OffsetClearingStrategy{ClearingOrder::Optimal, lib_polygon::Execution::available()},
            *detached)),
        lib_polygon::Execution::serial());
}

TEST(PocketGeneration, WallDirection) {
    Job job(PocketKind::Pocket);
    const WallPaths walls{{*BasePath::from_polygon(
                                *lib_polygon::Polygon::create({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                                "clearing-edge", nullptr)
                                .value()},
                          {}};
    const auto climb = wall_paths_in_direction(*job.op, walls);
    // The square is counter-clockwise, which already suits the default direction, so the very same
    // path comes back with its id and name intact.
    EXPECT_EQ(climb.edges[0].id(), walls.edges[0].id());
    EXPECT_EQ(climb.edges[0].name(), "clearing-edge");
    job.op->core().set_direction(property::CutDirection::Conventional);
    const auto conventional = wall_paths_in_direction(*job.op, walls);
    // Conventional cutting needs the opposite direction. The result is a new path with its own id
    // and a suffixed name, and its negative signed area shows that it now runs clockwise.
    EXPECT_NE(conventional.edges[0].id(), walls.edges[0].id());
    EXPECT_EQ(conventional.edges[0].name(), "clearing-edge_reversed");
    EXPECT_LT(path::segments_signed_area(conventional.edges[0].segment_span()), 0.0);

    // A clearing group without paths is an error and not an empty group, which steps() depends on
    // when it reads the first path.
    EXPECT_EQ(clearing_group(job.op->clearing(), {}, -1.0).error().message(),
              "CuttingGroup requires at least one path");
}

TEST(PocketGeneration, ProfiledToolsRecomputeEachLevel) {
    // A 90° V-bit is 2h wide at height h: each 2 mm layer is cut with its
    // width at height 2, at both levels.
    auto vbit =
        tool::VBit::create(Uuid::new_v4(), "V", tool::EndmillDims{20, 10, 40, 6, 2}, 90, 0).value();
    Job job(PocketKind::Pocket, rect(10, 10, 50, 40), {}, vbit);
    job.op->core().set_end_depth(-4.0);
    job.op->core().set_depth_of_cut(2.0);
    job.op->clearing().set_clearing_strategy(LineClearingStrategy{});
    const auto groups = job.op->generate().value();
    EXPECT_EQ(steps(groups), level_steps({-2, -4}, {"wall", "clear"}, true));
    const auto& upper = groups[1].paths;
    const auto& lower = groups[3].paths;
    // Must be fatal: the loop below indexes both lists with the same counter.
    ASSERT_EQ(upper.size(), lower.size());
    for (size_t i = 0; i < upper.size(); ++i) {
        // Exact equality is intended, since both layers are computed with the same tool width and
        // nothing but z may differ.
        EXPECT_EQ(upper[i].segments().front().start.x, lower[i].segments().front().start.x);
        EXPECT_EQ(upper[i].segments().front().start.y, lower[i].segments().front().start.y);
    }
    // Lines one stepover (half of 4 mm) apart, inside the region inset by
    // the tool's radius at the top of the cut (4 mm) and one stepover more.
    EXPECT_NEAR(upper[1].segments().front().start.y - upper[0].segments().front().start.y, 2.0,
                1e-9);
    EXPECT_NEAR(upper[0].segments().front().start.y, 10 + 4 + 2, 1e-9);
}

}  // namespace
}  // namespace rid_uri::operation::pocket::pocket_generation_test

namespace rid_uri::operation::pocket::pocket_generation_test {
namespace {

// plan() is compared with generate() on the same job: it must keep the number of groups and leave
// the spring pass last, while each group gains the operation's id, its feed rate and cut settings.
// The island makes the pocket less trivial than the default one.
TEST(PocketGeneration, PlansThroughTheSharedStep) {
    Job job(PocketKind::Pocket, rect(10, 10, 50, 40), {rect(25, 20, 33, 28)});
    job.op->core().set_rpm(18000);
    const auto planned = job.op->plan();
    ASSERT_TRUE(planned) << planned.error().message();
    ASSERT_EQ(planned->size(), job.op->generate().value().size());
    for (const CuttingGroup& group : *planned) {
        EXPECT_EQ(group.operation_id, job.op->id());
        EXPECT_EQ(group.h_feed_rate, 1000.0);
        EXPECT_TRUE(group.has_cut_settings());
    }
    EXPECT_EQ(planned->back().pass_kind, toolpath::plan::kSpringPass);
}

}  // namespace
}  // namespace rid_uri::operation::pocket::pocket_generation_test
