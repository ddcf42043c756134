/*
 * Checks the issues that validate_operation_common reports for an operation, along with the
 * answers for stock limits, tool lookup, path polygons and laser speed names. The validation cases
 * go in stages: no project, no preset, no tool or an unsuitable tool ends the run with one issue,
 * and the depth, feed and speed checks come after that. A Job with its default tool starts past
 * those stages, so a test changes a few values on the operation's core and compares the result.
 * Whole message lists are compared, which makes the wording, the order and the absence of extra
 * issues part of the expectation.
 */
#include "rid_uri/operation/common_checks.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/laser/laser_operation.hpp"
#include "rid_uri/operation/tool_requirement.hpp"
#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::project::operation_checks_test {
namespace {

using lib_base::Uuid;
using operation::OperationGroup;
using test_support::new_project;
using test_support::preset_for;
using test_support::TestOperation;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reduces issues to their texts and fails the running test on any that is not Critical, so a
// comparison made through here covers severity too. Source and suggestion are dropped; tests that
// care about those read the issues directly.
std::vector<std::string> messages(const std::vector<check::ValidationIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& issue : issues) {
        EXPECT_EQ(issue.severity, check::Severity::Critical);
        out.push_back(issue.message);
    }
    return out;
}

// The leading 6 is the diameter, which is why tool_radius() is expected to be 3.0 further down.
// value() throws if the dimensions are refused, so a bad edit here ends the test at once.
tool::SharedTool endmill(const std::string& name = "6 mm") {
    return tool::FlatEndmill::create(Uuid::new_v4(), name, tool::EndmillDims{6, 20, 50, 6, 2})
        .value();
}

// A project of 18 mm stock with one operation cutting with a spindle tool
// whose preset carries the given feeds.
struct Job {
    // With 18 mm of stock the deepest accepted end depth is -19.0: the limit lies 1 mm below the
    // stock bottom.
    std::shared_ptr<Project> project = new_project(18);
    std::shared_ptr<TestOperation> op = TestOperation::create("Pocket 1");
    tool::SharedTool tool;

    // The body works on the member, since the parameter has been moved from. The spindle speed is
    // set here because a missing one is an issue of its own and would show up in cases about
    // something else.
    explicit Job(tool::SharedTool t = endmill()) : tool(std::move(t)) {
        EXPECT_TRUE(project->root_group()->add_child(op));
        project->add_tool(tool);
        op->core().set_tool_preset_id(preset_for(*project, tool, "P")->id());
        op->core().set_rpm(18000);
    }
    // Reads the operation held at the time of the call, so a test may put another one in its place
    // first.
    std::vector<std::string> check() const {
        return messages(operation::validate_operation_common(*op));
    }
};

// Each step repairs what the step before complained about and meets the next stop. The detached
// operation also has a negative feed, yet the missing project is all that is reported.
TEST(CommonChecks, EarlyStopsAnswerOneIssue) {
    auto detached = TestOperation::create("");
    detached->core().set_h_feed_rate(-1.0);
    const auto alone = operation::validate_operation_common(*detached);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].source, "Operation");
    EXPECT_EQ(alone[0].message, "Operation must be associated with a project");
    EXPECT_EQ(alone[0].suggestion, std::nullopt);

    auto project = new_project();
    auto op = TestOperation::create("Op");
    ASSERT_TRUE(project->root_group()->add_child(op));
    auto issues = operation::validate_operation_common(*op);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "Operation must have a tool preset");
    EXPECT_EQ(issues[0].suggestion, "Assign a tool preset in the Properties panel");

    // An id that belongs to no preset gives a different message from having no id, but the same
    // suggestion.
    op->core().set_tool_preset_id(Uuid::new_v4());
    issues = operation::validate_operation_common(*op);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "Tool preset not found in project");
    EXPECT_EQ(issues[0].suggestion, "Assign a tool preset in the Properties panel");

    // A preset whose tool is not in the project's list.
    auto orphan =
        tool::ToolPreset::create(Uuid::new_v4(), "gone", Uuid::new_v4(), nullptr, std::nullopt);
    // Listing the preset takes the lookup past the "not found" answer, which leaves its missing
    // tool as the thing to fail on.
    project->add_tool_preset(orphan);
    op->core().set_tool_preset_id(orphan->id());
    EXPECT_EQ(messages(operation::validate_operation_common(*op)),
              std::vector<std::string>{"Tool preset must reference a tool"});
}

TEST(CommonChecks, ToolsOfTheWrongSort) {
    auto drag =
        tool::DragEngraver::create(std::nullopt, "D", tool::DragSpec{false, 0.0, 90, 0, 10, 10, 3})
            .value();
    Job pocket(drag);
    pocket.op->core().set_end_depth(5.0);  // would be wrong, but is never reached
    const auto refused = operation::validate_operation_common(*pocket.op);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].message,
              "Tool \"D\" is a drag engraver — pair it with an engrave or contour operation");
    EXPECT_EQ(refused[0].suggestion,
              "Change the tool preset, or switch this to an engrave / contour operation");

    // An engrave goes on to the drag checks: a rigid engraver needs a depth
    // of cut, a spring-loaded one does not.
    Job engrave(drag);
    // Without this flag the operation refuses a drag engraver, as the pocket above does. With it
    // set, validation carries on to the depth values.
    engrave.op->drag_ok = true;
    engrave.op->core().set_end_depth(-0.2);
    EXPECT_EQ(engrave.check(),
              std::vector<std::string>{"Depth of Cut must be specified for a rigid drag engraver"});
    auto sprung =
        tool::DragEngraver::create(std::nullopt, "S", tool::DragSpec{true, 0.3, 90, 0, 10, 10, 3})
            .value();
    // Same depth as the rigid case and again no depth of cut, but the spring-loaded tool passes.
    Job spring(sprung);
    spring.op->drag_ok = true;
    spring.op->core().set_end_depth(-0.2);
    EXPECT_TRUE(spring.check().empty());

    auto drill =
        tool::TwistDrill::create(Uuid::new_v4(), "T", tool::EndmillDims{3, 20, 50, 3, 2}, 118)
            .value();
    Job side_cut(drill);
    // The refusal comes from the operation's requirement, not from the drill: the same drill
    // passes below on an operation that keeps the default requirement.
    side_cut.op->requirement = operation::not_twist_drill_requirement();
    const auto plunge_only = operation::validate_operation_common(*side_cut.op);
    ASSERT_EQ(plunge_only.size(), 1u);
    EXPECT_EQ(plunge_only[0].message,
              "Tool \"T\" is a twist drill, which only plunges; use it in a drill operation");
    EXPECT_EQ(plunge_only[0].suggestion,
              "Choose an end mill preset, or switch this to a drill operation");
    Job drilling(drill);  // any tool accepted: the spindle checks run
    EXPECT_TRUE(drilling.check().empty());
    EXPECT_EQ(operation::not_twist_drill_requirement().description,
              "Not a twist drill (a drill only plunges)");
    EXPECT_TRUE(operation::not_twist_drill_requirement().accepts(*endmill()));
}

// Expected messages stand in the order they are reported: start and stock limits, the zero level,
// horizontal feed, vertical feed, depth of cut, then stepover. A new check has to keep its place
// in that order or the rows with several messages fail.
TEST(CommonChecks, SpindleValuesInOrder) {
    struct Case {
        const char* what;
        std::optional<double> start, end, h_feed, v_feed, doc, stepover;
        std::optional<int32_t> rpm;
        std::vector<std::string> expected;
    };
    // An empty value is accepted for the start depth, the feeds, the depth of cut and the
    // stepover. A missing spindle speed is an issue.
    const std::optional<double> unset;
    const std::optional<int32_t> spin = 18000;
    // The limits are tried on both sides: -19.0 passes and -20.0 does not, stepover 1.0 passes
    // while 1.01 and 0 do not. An end depth of 0 with a start of 0 breaks two rules and gives two
    // messages. A NaN end depth breaks all three depth rules, because a comparison with NaN is
    // false; a check must therefore ask whether the good condition holds, not whether the bad one
    // does.
    const std::vector<Case> cases = {
        {"good", unset, -5.0, 1000.0, 300.0, 1.0, 0.4, spin, {}},
        {"end at start and at the top",
         0.0,
         0.0,
         unset,
         unset,
         unset,
         unset,
         spin,
         {"End depth must be below start depth", "End Depth must be less than 0"}},
        {"below the stock limit",
         unset,
         -20.0,
         unset,
         unset,
         unset,
         unset,
         spin,
         {"End depth exceeds stock thickness"}},
        {"on the stock limit", unset, -19.0, unset, unset, unset, unset, spin, {}},
        {"stepover 1.0", unset, -5.0, unset, unset, unset, 1.0, spin, {}},
        {"stepover 1.01",
         unset,
         -5.0,
         unset,
         unset,
         unset,
         1.01,
         spin,
         {"Stepover must be between 0 (exclusive) and 1.0"}},
        {"stepover 0",
         unset,
         -5.0,
         unset,
         unset,
         unset,
         0.0,
         spin,
         {"Stepover must be between 0 (exclusive) and 1.0"}},
        {"no rpm",
         unset,
         -5.0,
         unset,
         unset,
         unset,
         unset,
         std::nullopt,
         {"Spindle speed (RPM) must be specified"}},
        {"negative rpm",
         unset,
         -5.0,
         unset,
         unset,
         unset,
         unset,
         -5,
         {"Spindle Speed must be greater than 0"}},
        {"zero feeds and depth of cut",
         unset,
         -5.0,
         0.0,
         -1.0,
         0.0,
         unset,
         spin,
         {"Horizontal Feed Rate must be greater than 0",
          "Vertical Feed Rate must be greater than 0", "Depth of Cut must be greater than 0"}},
        // Values that are not finite numbers fail the test they meet.
        {"infinite feed",
         unset,
         -5.0,
         kInf,
         unset,
         unset,
         unset,
         spin,
         {"Horizontal Feed Rate must be greater than 0"}},
        {"NaN vertical feed and stepover",
         unset,
         -5.0,
         unset,
         kNaN,
         unset,
         kNaN,
         spin,
         {"Vertical Feed Rate must be greater than 0",
          "Stepover must be between 0 (exclusive) and 1.0"}},
        {"NaN depth of cut",
         unset,
         -5.0,
         unset,
         unset,
         kNaN,
         unset,
         spin,
         {"Depth of Cut must be greater than 0"}},
        {"NaN end depth",
         unset,
         kNaN,
         unset,
         unset,
         unset,
         unset,
         spin,
         {"End depth must be below start depth", "End depth exceeds stock thickness",
          "End Depth must be less than 0"}},
        {"NaN start depth",
         kNaN,
         -5.0,
         unset,
         unset,
         unset,
         unset,
         spin,
         {"End depth must be below start depth"}},
    };
    for (const Case& c : cases) {
        // A new Job for each row keeps one row's values from leaking into the next.
        Job job;
        auto& core = job.op->core();
        core.set_start_depth(c.start);
        core.set_end_depth(c.end);
        core.set_h_feed_rate(c.h_feed);
        core.set_v_feed_rate(c.v_feed);
        core.set_depth_of_cut(c.doc);
        core.set_stepover(c.stepover);
        // Overwrites the 18000 set by Job, and with an empty optional clears it, which is what the
        // "no rpm" row relies on.
        core.set_rpm(c.rpm);
        EXPECT_EQ(job.check(), c.expected) << c.what;
    }

    // No end depth anywhere: the stock bottom applies unless the kind asks
    // for an explicit one.
    Job through;
    EXPECT_TRUE(through.check().empty());
    Job bore;
    // The second argument makes this kind demand an explicit end depth. The new operation has none
    // of the setup Job gave the first one, so its parent, preset and spindle speed are set again;
    // otherwise an earlier stop or the missing speed would be reported.
    bore.op = TestOperation::create("Bore", true);
    ASSERT_TRUE(bore.project->root_group()->add_child(bore.op));
    bore.op->core().set_tool_preset_id(preset_for(*bore.project, bore.tool, "B")->id());
    bore.op->core().set_rpm(12000);
    EXPECT_EQ(bore.check(), std::vector<std::string>{"End depth must be specified"});
}

TEST(CommonChecks, LaserToolsAreCheckedForTheirFeedAlone) {
    Job burn(tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                     tool::LaserSpec{"m", 0.1, 0.2, 1000, 2, 5}));
    // No spindle speed and a stepover of 7.0 would give two issues with an end mill. With a laser
    // tool neither is looked at, while the infinite feed below still is.
    burn.op->core().set_rpm(std::nullopt);
    burn.op->core().set_stepover(7.0);
    EXPECT_TRUE(burn.check().empty());
    burn.op->core().set_h_feed_rate(kInf);
    EXPECT_EQ(burn.check(),
              std::vector<std::string>{"Horizontal Feed Rate must be greater than 0"});
}

// The limit itself is allowed: for 18 mm of stock, -19.0 is within it and -19.01 is beyond. NaN
// counts as beyond. An operation outside a project has no stock to compare with, so even -1000 is
// not too deep.
TEST(CommonChecks, EndDepthAgainstTheStock) {
    Job job;
    EXPECT_TRUE(operation::end_depth_exceeds_stock(*job.op, -19.01));
    EXPECT_FALSE(operation::end_depth_exceeds_stock(*job.op, -19.0));
    EXPECT_FALSE(operation::end_depth_exceeds_stock(*job.op, -18.5));
    EXPECT_TRUE(operation::end_depth_exceeds_stock(*job.op, -kInf));
    EXPECT_TRUE(operation::end_depth_exceeds_stock(*job.op, kNaN));
    EXPECT_FALSE(operation::end_depth_exceeds_stock(*TestOperation::create("x"), -1000.0));
}

TEST(CommonChecks, RequireToolFollowsThePresets) {
    auto project = new_project();
    auto group = OperationGroup::create("G");
    ASSERT_TRUE(project->root_group()->add_child(group));
    auto op = TestOperation::create("Op");
    ASSERT_TRUE(group->add_child(op));

    const auto none = op->require_tool();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(none.error().message(), "No tool preset assigned");

    auto flat = endmill("Flat");
    project->add_tool(flat);
    // The preset goes on the group, not on the operation: an operation without its own takes the
    // one of the group it sits in.
    group->core().set_tool_preset_id(preset_for(*project, flat, "G preset")->id());
    ASSERT_TRUE(op->require_tool());
    // What comes back is the tool's tip profile rather than the tool.
    EXPECT_EQ(*op->require_tool(), flat->tip_profile());
    EXPECT_DOUBLE_EQ(op->tool_radius(), 3.0);  // half the diameter at the tip

    auto orphan =
        tool::ToolPreset::create(Uuid::new_v4(), "gone", Uuid::new_v4(), nullptr, std::nullopt);
    project->add_tool_preset(orphan);
    // The operation's own preset now wins over the group's. Although the group still has a usable
    // tool, there is no falling back to it, and tool_radius() answers 0 instead of an error.
    op->core().set_tool_preset_id(orphan->id());
    const auto lost = op->require_tool();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().message(), "Tool preset has no tool");
    EXPECT_DOUBLE_EQ(op->tool_radius(), 0.0);
}

// The corners run counter-clockwise, so the 4 by 4 square has a signed area of +16; the reverse
// direction would make it negative. A path with no segments gives no polygon at all.
TEST(CommonChecks, PathPolygonIsTheSegmentsPolygon) {
    const path::SegmentList square = {path::PathSegment::line({0, 0, 0}, {4, 0, 0}),
                                      path::PathSegment::line({4, 0, 0}, {4, 4, 0}),
                                      path::PathSegment::line({4, 4, 0}, {0, 4, 0}),
                                      path::PathSegment::line({0, 4, 0}, {0, 0, 0})};
    const path::BasePath closed(Uuid::new_v4(), std::nullopt, square, true);
    const auto polygon = path::path_polygon(closed);
    ASSERT_TRUE(polygon);
    EXPECT_DOUBLE_EQ(polygon->signed_area(), 16.0);
    const path::BasePath empty(Uuid::new_v4(), std::nullopt, {}, false);
    EXPECT_EQ(path::path_polygon(empty), std::nullopt);
}

}  // namespace
}  // namespace rid_uri::project::operation_checks_test

namespace rid_uri::operation::operation_checks_test {
namespace {

// Plain operations and groups answer null when asked for a specialised view, so callers have to
// test the pointer before using it.
TEST(OperationViews, DefaultsAndLaserSpeedNames) {
    auto op = project::test_support::TestOperation::create("Op");
    EXPECT_EQ(op->as_laser(), nullptr);
    EXPECT_EQ(op->as_image_laser(), nullptr);
    EXPECT_EQ(op->as_contour_like(), nullptr);
    EXPECT_EQ(op->laser_speed_mode(), LaserSpeed::AsSet);
    auto group = OperationGroup::create("G");
    EXPECT_EQ(group->as_laser(), nullptr);
    EXPECT_EQ(group->as_contour_like(), nullptr);

    // The list is written by hand, so a value added to LaserSpeed has to be added here for its
    // name to be tried both ways.
    for (const LaserSpeed speed : {LaserSpeed::AsSet, LaserSpeed::Fastest}) {
        EXPECT_EQ(parse_laser_speed(to_string(speed)), speed);
    }
    EXPECT_EQ(to_string(LaserSpeed::Fastest), "FASTEST");
    // Names are matched by case, and an unknown one gives an empty result instead of a default.
    EXPECT_EQ(parse_laser_speed("fastest"), std::nullopt);
}

}  // namespace
}  // namespace rid_uri::operation::operation_checks_test
