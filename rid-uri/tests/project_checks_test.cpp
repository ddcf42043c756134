// The project checks: settings, presets and tool numbers, the operation
// tree, two-sided setups, the programs of the generated job against the
// machine, keep-outs and fixtures, and long laser jobs.

#include "rid_uri/check/project/project_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/check/missing_values.hpp"
#include "rid_uri/check/project/keep_out_checks.hpp"
#include "rid_uri/check/project/laser_power_checks.hpp"
#include "rid_uri/check/project/tool_load_checks.hpp"
#include "rid_uri/check/project/travel_checks.hpp"
#include "rid_uri/check/project/two_sided_checks.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/pins/pin_check_operation.hpp"
#include "rid_uri/operation/pins/pin_holes_operation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/selector/path_selector.hpp"

namespace rid_uri::project::project_checks_test {
namespace {

using check::Severity;
using check::ValidationIssue;
using lib_base::Uuid;
using operation::OperationGroup;
using test_support::preset_for;
using test_support::TestOperation;
using toolpath::plan::CollisionEvent;
using toolpath::plan::KeepOutIntrusion;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// NaN compares false with every number, so it shows which way a check is written: `x <= limit`
// lets it pass, `!(x > limit)` catches it. The tests below rely on both outcomes, silence for safe
// Z and stock thickness, and a finding for a pin position.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// These are the values of a toolpath's pass that the messages turn into words: 1 reads "front" and
// 2 reads "back". A pass of 3, or none, gives a message that names no side, as the tool load cases
// show.
constexpr uint8_t kFront = 1;
constexpr uint8_t kBack = 2;

// The project must have a machine, because the result of machine() is dereferenced untested. The
// function shares its name with the namespace, which works because a name before `::` is looked up
// among namespaces and types, not functions; inside this body `check::` still means the namespace.
std::vector<ValidationIssue> check(const Project& project) {
    return check::check_project(project, *project.machine());
}

// Keeps order and duplicates, so comparing the result with a full list pins how many issues there
// are and the order of the steps that raised them, not just that they occur.
std::vector<std::string> sources(const std::vector<ValidationIssue>& issues) {
    std::vector<std::string> out;
    for (const ValidationIssue& issue : issues) {
        out.push_back(issue.source);
    }
    return out;
}

// The counterpart of sources() for the wording. An empty result compares equal to an empty list,
// which is how the case tables below express "nothing is said".
std::vector<std::string> messages(const std::vector<ValidationIssue>& issues) {
    std::vector<std::string> out;
    for (const ValidationIssue& issue : issues) {
        out.push_back(issue.message);
    }
    return out;
}

// Returns the first match, or null. The pointer leads into the given vector, so a caller that
// reads the issue must keep that vector in a local variable; passing the temporary from check() is
// good only for a comparison with null in the same expression.
const ValidationIssue* find_source(const std::vector<ValidationIssue>& issues,
                                   const std::string& source) {
    for (const ValidationIssue& issue : issues) {
        if (issue.source == source) {
            return &issue;
        }
    }
    return nullptr;
}

// Like find_source(), with the same rule on the vector's lifetime, but matched on how the message
// begins. It suits messages whose later part holds numbers that vary between cases.
const ValidationIssue* find_prefix(const std::vector<ValidationIssue>& issues,
                                   const std::string& prefix) {
    for (const ValidationIssue& issue : issues) {
        if (issue.message.starts_with(prefix)) {
            return &issue;
        }
    }
    return nullptr;
}

// The dimensions give a 6 mm cutter with 20 mm of flutes, 50 mm overall, on a 6 mm shank. The name
// is just a label: a tool called "3mm ball" here still has this flat shape. Number 0 counts as no
// number, so several tools may carry it without being reported as sharing one.
tool::SharedTool endmill(const std::string& name = "6mm flat", int32_t number = 0) {
    auto t =
        tool::FlatEndmill::create(Uuid::new_v4(), name, tool::EndmillDims{6, 20, 50, 6, 2}).value();
    t->set_tool_number(number);
    return t;
}

// Coordinates left out are 0, so a bare move(MoveType::Linear) is a cut to the origin. Fields not
// set here keep the defaults of ToolMove.
ToolMove move(MoveType type, double x = 0, double y = 0, double z = 0) {
    ToolMove m;
    m.type = type;
    m.target = Point3D{x, y, z};
    return m;
}

// The label travels in the move's comment field; the tool load message shows it in brackets, as in
// "Tool T1 (6 mm flat)". Without a label the message gives the number alone.
ToolMove tool_change(uint32_t number, std::optional<std::string> label = std::nullopt) {
    ToolMove m = move(MoveType::ToolChange);
    m.number = number;
    m.comment = std::move(label);
    return m;
}

// Toolpaths with the same pass count as one stage for the tool load check, so the pass given here
// decides whether loads in two programs are added together.
Toolpath program(std::vector<ToolMove> moves, std::optional<uint8_t> pass = std::nullopt) {
    Toolpath t;
    t.moves = std::move(moves);
    t.pass = pass;
    return t;
}

// Stores the programs (and statistics) as the last generated job.
void store_job(Project& project, const std::vector<Toolpath>& programs,
               std::optional<double> seconds = std::nullopt) {
    // Toolpath and statistics go in under the same run id, the highest one started, so a test can
    // plant a finished job without running the generator. When no seconds are given, set_stats()
    // is not called at all.
    const auto& state = project.generation_state();
    state->set_toolpath(state->highest_started_id(), programs);
    if (seconds) {
        generation::ToolpathStats stats;
        stats.estimated_duration_seconds = *seconds;
        state->set_stats(state->highest_started_id(), stats);
    }
}

// ------------------------------------------------------------- settings

TEST(ProjectChecks, SafeZDatumAndOperationsInStepOrder) {
    // The checks here run in a fixed order and the whole list is compared, so moving a step in
    // check_project() breaks this test even when every finding is still made.
    auto project = test_support::new_project(18);
    project->set_safe_z(0.0);
    // Step 4 finds shared numbers, step 6 an empty tree: safe Z still first.
    project->add_tool(endmill("6mm flat", 1));
    // Both tools carry number 1, which is what makes the finding; their names appear in the
    // message in the order they were added.
    project->add_tool(endmill("3mm ball", 1));
    auto issues = check(*project);
    EXPECT_EQ(sources(issues), (std::vector<std::string>{"Safe Z", "Tool 1", "Operations"}));
    EXPECT_EQ(issues[0].severity, Severity::Critical);
    // Z 0 is the stock top: a safe Z set there, said so.
    EXPECT_EQ(issues[0].message,
              "Safe Z is 0 mm, at the stock top: rapids between cuts would run along the stock");
    EXPECT_EQ(issues[0].suggestion,
              "Set Safe Z in Project Settings above the stock top and anything clamped on it");
    EXPECT_EQ(issues[1].severity, Severity::Warning);
    EXPECT_EQ(issues[1].message, "Tool number 1 is shared by multiple tools: 6mm flat, 3mm ball");
    EXPECT_EQ(issues[1].suggestion, "Give each tool a unique tool number");
    // The export refuses such a project, so the finding blocks it.
    EXPECT_EQ(issues[2].severity, Severity::Critical);
    EXPECT_EQ(issues[2].message, "No operations defined");
    EXPECT_EQ(issues[2].suggestion, "Create operations from imported parts");

    project->set_safe_z(-2.5);
    // Held in a local variable because `below` points into it and is read on the following lines.
    const std::vector<ValidationIssue> below_top = check(*project);
    const ValidationIssue* below = find_source(below_top, "Safe Z");
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->severity, Severity::Critical);
    EXPECT_EQ(below->message,
              "Safe Z is -2.5 mm, below the stock top: rapids would run through the stock");
    // 0.001 mm is just above the stock top and passes, so the limit is 0 itself with no margin.
    // NaN must pass as well: a condition written as `!(safe_z > 0)` would flag it and fail here.
    for (const double safe_z : {0.001, kNaN}) {
        project->set_safe_z(safe_z);
        EXPECT_EQ(find_source(check(*project), "Safe Z"), nullptr) << safe_z;
    }

    // One disabled child: nothing about the child, and the export it would
    // refuse is named instead of an empty tree.
    const auto off = TestOperation::create("Off");
    // The planted Critical issue is a probe. If the check asked a disabled operation for its own
    // issues, "Off" would turn up in the list compared below.
    off->found = {ValidationIssue::create(Severity::Critical, "Off", "own issue")};
    off->core().set_enabled(false);
    ASSERT_TRUE(project->root_group()->add_child(off));
    issues = check(*project);
    // "Safe Z" is gone from the list because the loop above left it at NaN, which raises nothing.
    // "Tool 1" stays: shared numbers are reported whether or not an operation uses the tools.
    EXPECT_EQ(sources(issues), (std::vector<std::string>{"Tool 1", "Operations"}));
    EXPECT_EQ(issues[1].severity, Severity::Critical);
    EXPECT_EQ(issues[1].message, "Nothing to export: every operation is disabled");
    EXPECT_EQ(issues[1].suggestion, "Enable an operation");

    // Z datum on the spoilboard needs a thickness.
    auto flat = test_support::new_project(0);
    // A thickness of 0 is not an error by itself. It becomes one when Z is zeroed on the
    // spoilboard, as the next line sets up.
    EXPECT_EQ(find_source(check(*flat), "Z datum"), nullptr);
    flat->set_z_datum(ZDatum::Spoilboard);
    const auto flat_issues = check(*flat);
    const ValidationIssue* datum = find_source(flat_issues, "Z datum");
    ASSERT_NE(datum, nullptr);
    EXPECT_EQ(datum->severity, Severity::Critical);
    EXPECT_EQ(datum->message, "Zeroing Z on the spoilboard needs the stock thickness");
    EXPECT_EQ(datum->suggestion, "Set the stock thickness, or zero Z on the stock top");
    auto unknown = test_support::new_project(kNaN);
    unknown->set_z_datum(ZDatum::Spoilboard);
    // A NaN thickness is let through where 0 is refused, so the two are not interchangeable as a
    // mark for "no thickness".
    EXPECT_EQ(find_source(check(*unknown), "Z datum"), nullptr);
}

// Covers the order of the first findings: what the presets lack, then tools that sit in no pocket.
// The tool table is left as created with no tool loaded, so the tool both operations use must be
// reported.
TEST(ProjectChecks, PresetsToolNumbersAndPockets) {
    Machine machine = Machine::create("Shop mill");
    machine.tool_table = ToolTable::create(8).value();
    auto project = Project::create("P", "Oak", Vec3{300, 200, 18}, machine);
    const auto flat = endmill("6mm flat", 0);
    project->add_tool(flat);
    project->add_tool(endmill("Spare", 0));  // number 0: in no group
    const auto preset = preset_for(*project, flat, "Bare");
    const auto a = TestOperation::create("Rough");
    const auto b = TestOperation::create("Finish");
    // Both operations share one preset and so one tool. That gives one pocket finding that names
    // both users, in the order they were added to the tree, rather than a finding per operation.
    for (const auto& op : {a, b}) {
        ASSERT_TRUE(project->root_group()->add_child(op));
        op->core().set_tool_preset_id(preset->id());
        op->core().set_rpm(18000);
    }
    const auto issues = check(*project);
    // The preset's missing values first, as the preset check gives them.
    const std::vector<ValidationIssue> missing = check::missing_values(*preset, flat.get());
    // If the bare preset lacked nothing, the comparison of the leading issues below would match
    // two empty lists and prove nothing.
    ASSERT_FALSE(missing.empty());
    // Must stop the test on failure: the iterator range and the index below both reach up to
    // issues[missing.size()], which exists only if there is at least one issue more than the
    // preset's.
    ASSERT_GT(issues.size(), missing.size());
    EXPECT_EQ(std::vector<ValidationIssue>(issues.begin(), issues.begin() + missing.size()),
              missing);
    const ValidationIssue& pocket = issues[missing.size()];
    EXPECT_EQ(pocket.severity, Severity::Critical);
    EXPECT_EQ(pocket.source, "6mm flat");
    EXPECT_EQ(pocket.message,
              "6mm flat is in no pocket of the tool table of Shop mill; used by Rough, Finish");
    EXPECT_EQ(pocket.suggestion, "Load the tool into a pocket in the machine's Tool Table");
    // Two tools have number 0 here, yet no shared-number finding appears, since 0 stands for a
    // tool without a number.
    EXPECT_EQ(find_source(issues, "Tool 0"), nullptr);

    // Three tools on one number list all three in tool order.
    const std::vector<check::ToolNumberGroup> groups{{4, {"a", "b", "c"}}, {5, {"d"}}};
    // Two groups go in and one message comes out: the group for number 5 has a single tool and so
    // nothing is shared.
    EXPECT_EQ(messages(check::shared_tool_number_issues(groups, "tools")),
              std::vector<std::string>{"Tool number 4 is shared by multiple tools: a, b, c"});
}

// The two faults are judged separately, so one tool can raise both. Each message also lists the
// operations that use the tool, which is why two are added.
TEST(ProjectChecks, AToolTheMachineCannotHoldOrCarryIsCritical) {
    // A 1/4" end mill 150 mm long on a 25.4 mm shank, on a router whose
    // collet holds 12 mm and whose Z travel is 100 mm.
    Machine machine = Machine::create("Router");
    // The first number is the largest shank the collet takes, the 12 mm quoted in the message.
    machine.collet = toolpath::plan::Collet{12.0, 10.0};
    // With no travel envelope set, the Z travel is taken from the height of the work area, here
    // 100 mm.
    machine.work_area = Vec3{600, 400, 100};
    auto project = Project::create("P", "Oak", Vec3{300, 200, 18}, machine);
    const auto long_mill = tool::FlatEndmill::create(Uuid::new_v4(), "Long mill",
                                                     tool::EndmillDims{6.35, 25, 150, 25.4, 2})
                               .value();
    project->add_tool(long_mill);
    const auto preset = preset_for(*project, long_mill, "Deep");
    for (const char* name : {"Rough", "Finish"}) {
        const auto op = TestOperation::create(name);
        ASSERT_TRUE(project->root_group()->add_child(op));
        op->core().set_tool_preset_id(preset->id());
        op->core().set_rpm(18000);
    }
    std::vector<std::string> found;
    // Filtered by source because the bare preset and the operations raise issues of their own,
    // which this test leaves to others.
    for (const ValidationIssue& issue : check(*project)) {
        if (issue.source == "Long mill") {
            EXPECT_EQ(issue.severity, Severity::Critical) << issue.message;
            found.push_back(issue.message);
        }
    }
    // The shank comes first, 25.4 mm against 12, then the length, 150 mm against 100. The
    // comparison is exact, so a third finding about this tool would also fail the test.
    EXPECT_EQ(found, (std::vector<std::string>{
                         "Long mill has a 25.4 mm shank, wider than the 12 mm collet of Router: it "
                         "cannot be mounted; used by Rough, Finish",
                         "Long mill is 150 mm long, longer than the 100 mm Z travel of Router: it "
                         "cannot be carried over the work; used by Rough, Finish"}));

    // A travel envelope gives the Z travel; a tool that fits says nothing.
    machine.envelope = TravelEnvelope{Point3D{-600, -400, -160}, Point3D{0, 0, 0}};
    // A 30 mm collet takes the 25.4 mm shank, and the envelope runs from -160 to 0, a Z travel of
    // 160 mm for the 150 mm tool. The work area still says 100 mm, so silence also proves that the
    // envelope takes precedence.
    machine.collet = toolpath::plan::Collet{30.0, 10.0};
    project->set_machine(machine);
    EXPECT_EQ(find_source(check(*project), "Long mill"), nullptr);
}

TEST(ProjectChecks, LimitsTheProgramAppliesAreSaid) {
    // The machine cuts at 3000 mm/min at most: a feed of 20000 is written
    // as 3000, and said so; a clearance of 0 leaves the links just over the
    // stock left uncut.
    Machine machine = Machine::create("Router");
    machine.max_feed_rate = 5000;
    // Lower than the maximum feed of 5000 on purpose: the message must quote 3000, which shows
    // that the cutting rate governs when it is set.
    machine.max_cutting_rate = 3000;
    auto project = Project::create("P", "Oak", Vec3{300, 200, 18}, machine);
    const auto flat = endmill("6mm flat", 1);
    project->add_tool(flat);
    const auto op = TestOperation::create("Fast");
    ASSERT_TRUE(project->root_group()->add_child(op));
    op->core().set_tool_preset_id(preset_for(*project, flat, "P")->id());
    op->core().set_rpm(18000);
    op->core().set_h_feed_rate(20000);
    // Exactly at the 3000 limit, so it must not be reported. The expected list below has one feed
    // message, the one for the horizontal feed.
    op->core().set_v_feed_rate(3000);
    project->set_clearance(0.0);
    const auto issues = check(*project);
    std::vector<std::string> said;
    for (const ValidationIssue& issue : issues) {
        // The bracketed pair picks out the operation's feed messages and drops its other findings;
        // clearance is a project setting with its own source, so it needs the second branch.
        if ((issue.source == "Fast" &&
             issue.message.find("machine's maximum") != std::string::npos) ||
            issue.source == "Clearance") {
            EXPECT_EQ(issue.severity, Severity::Warning) << issue.message;
            said.push_back(issue.message);
        }
    }
    // Clearance comes first because project settings are checked before operations. The message
    // states both the feed asked for and the one the program will use.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Clearance is 0 mm: links between cuts rapid just over the stock left "
                        "uncut",
                        "Feed rate (20000 mm/min) exceeds the machine's maximum (3000 mm/min): the "
                        "program runs it at 3000 mm/min"}));

    // Without a cutting rate the maximum feed is the limit; within it, and
    // with a clearance, nothing is said.
    machine.max_cutting_rate = 0;
    // A cutting rate of 0 means none is given, so the limit falls back to the maximum feed of
    // 5000. The feed set next equals it exactly and must stay silent.
    project->set_machine(machine);
    op->core().set_h_feed_rate(5000);
    project->set_clearance(3.0);
    for (const ValidationIssue& issue : check(*project)) {
        // The opening bracket is part of the search text because the feed message puts the limit
        // right after these words, as in "maximum (3000 mm/min)". No issue at all may contain it,
        // whatever its source.
        EXPECT_EQ(issue.message.find("machine's maximum ("), std::string::npos) << issue.message;
        EXPECT_NE(issue.source, "Clearance");
    }
}

// Pins the walk through the operation tree: a node's own issues, the checks made on it, then its
// children, before the next sibling. Callers that show the list depend on this order.
TEST(ProjectChecks, OperationsAndTheirSubtrees) {
    auto project = test_support::new_project(18);
    const auto t = endmill();
    project->add_tool(t);
    const auto preset = preset_for(*project, t, "P");
    const auto group = OperationGroup::create("Group");
    const auto inner = TestOperation::create("Inner");
    const auto op = TestOperation::create("Op");
    // A planted issue, so the test can tell what the operation reports about itself from what the
    // check adds about it.
    op->found = {ValidationIssue::create(Severity::Warning, "Op", "own issue")};
    ASSERT_TRUE(project->root_group()->add_child(op));
    ASSERT_TRUE(project->root_group()->add_child(group));
    ASSERT_TRUE(group->add_child(inner));
    op->core().set_tool_preset_id(preset->id());
    group->core().set_tool_preset_id(preset->id());
    // The preset's missing values come first; then per child its own issues
    // and the operation checks, then those of its subtree.
    const auto issues = check(*project);
    // The number of preset findings is asked for rather than written down, so a new check on
    // presets does not shift the indices used below.
    const std::size_t presets = check::missing_values(*preset, t.get()).size();
    const std::vector<std::string> all = sources(issues);
    // Guards the iterator arithmetic that follows; begin() + presets past the end would be
    // undefined behaviour.
    ASSERT_GE(all.size(), presets);
    // "Op" stands twice: first the planted issue, then the missing spindle speed. "Inner" follows
    // "Group" because a subtree is finished directly after its parent.
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(presets), all.end()),
        (std::vector<std::string>{"Op", "Op", "Group", "Inner"}));
    EXPECT_EQ(issues[presets].message, "own issue");
    EXPECT_EQ(issues[presets + 1].message, "Spindle RPM not set");
}

TEST(ProjectChecks, AnOperationWithoutAnEdgeOrASelectorHasNothingToCut) {
    // A fill takes its loops from its selector itself (its has_selector()
    // answers false) and the job cuts what it matches: no edge is missing.
    auto project = test_support::new_project(6);
    const auto laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                               tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    project->add_tool(laser);
    const auto top = ensure_side_group(*project, operation::Side::Top);
    const auto fill = operation::LaserFillOperation::create(Uuid::new_v4(), "Fill");
    ASSERT_TRUE(top->add_child(fill));
    fill->core().set_tool_preset_id(preset_for(*project, laser, "Burn")->id());
    const std::string missing = "Fill has no edge path: it has nothing to cut";
    // Runs the whole check afresh on each call, so the same question can be asked before and after
    // the selector is set. The messages go into a local vector because std::find needs both
    // iterators from one container.
    const auto said = [&] {
        const std::vector<std::string> all = messages(check(*project));
        return std::find(all.begin(), all.end(), missing) != all.end();
    };
    EXPECT_TRUE(said());
    selector::PathSelector all;
    // The pattern is a wildcard, so the selector takes paths of any name.
    all.name_include = "*";
    fill->set_path_selector(all);
    // Holds the premise of the test. The selector is set, yet has_selector() still answers false,
    // so a check that asked that method alone would go on reporting a missing edge.
    ASSERT_FALSE(fill->has_selector());
    EXPECT_FALSE(said());
}

// ----------------------------------------------------------------- travel

TEST(TravelChecks, PositionAndExtentModes) {
    Machine machine = Machine::create("M");
    // The height here is 100 mm while `area` below says 40, so a message quoting 40.0 mm proves
    // that the size passed as an argument is the one used.
    machine.work_area = Vec3{800, 600, 100};
    auto project = Project::create("P", "Oak", Vec3{300, 200, 18}, machine);
    const TravelEnvelope travel{Point3D{0, 0, -100}, Point3D{800, 600, 0}};
    const Vec3 area{800, 600, 40};
    // Hands the travel and the work area straight to the check, without the step that derives them
    // from the machine, so the position and extent modes can be switched by passing a box or
    // nullopt.
    const auto issues_of = [&](const std::vector<Toolpath>& programs,
                               const std::optional<TravelEnvelope>& box) {
        return check::program_travel_issues(programs, *project, box, area);
    };
    // The leading comment move has no position to test but still counts in the numbering, which
    // starts at 1: the cut to X-12.5 is reported as move 3. By extent the moves span 5 - (-12.5) =
    // 17.5 mm, well within 800.
    const Toolpath reaching = program(
        {move(MoveType::Comment), move(MoveType::Rapid, 5, 5), move(MoveType::Linear, -12.5, 5)});

    // Without a work zero on the machine: by extent only.
    EXPECT_TRUE(issues_of({reaching}, travel).empty());

    // The work zero's machine position is added to the program's coordinates: -12.5 + 10 = -2.5,
    // below the travel's lower end of 0. The same program passed just before, when no position was
    // known.
    project->set_machine_position(Xy{10, 0});
    auto issues = issues_of({reaching}, travel);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Critical);
    EXPECT_EQ(issues[0].source, "Work area");
    EXPECT_EQ(issues[0].message,
              "The program reaches past the machine's travel: X-2.5 at move 3 (travel X0.0 to "
              "X800.0)");
    EXPECT_EQ(issues[0].suggestion,
              "Split the job or use a larger machine. A job within the travel fits only if the "
              "work zero leaves room for it on every side.");

    // With the zero at the machine's origin, program and machine coordinates coincide, so the
    // numbers in the cases below can be compared with the travel directly.
    project->set_machine_position(Xy{0, 0});
    struct Case {
        Toolpath program;
        std::vector<std::string> expected;
    };
    // The third case shows that one program gives one message, with X and Y each naming the move
    // where they overrun. In the Z case the height is 5 - (-40.2) = 45.2 mm against 40. The
    // dwell's target of 5000 is ignored, since a dwell does not move the machine. Positions print
    // with one decimal, so -0.00001 reads X-0.0.
    const std::vector<Case> cases{
        // 1e-6 beyond still fits; any more does not.
        {program({move(MoveType::Linear, -0.000001, 0)}), {}},
        {program({move(MoveType::Linear, -0.00001, 0)}),
         {"The program reaches past the machine's travel: X-0.0 at move 1 (travel X0.0 to "
          "X800.0)"}},
        {program({move(MoveType::Linear, 810, 0), move(MoveType::ArcCw, 0, 601)}, kFront),
         {"The front program reaches past the machine's travel: X810.0 at move 1 (travel X0.0 "
          "to X800.0), Y601.0 at move 2 (travel Y0.0 to Y600.0)"}},
        // In machine coordinates Z is measured by extent against the work area.
        {program({move(MoveType::Rapid, 0, 0, 5), move(MoveType::Linear, 0, 0, -40.2)}, kBack),
         {"The back program reaches past the machine's travel: Z 45.2 mm of 40.0 mm"}},
        {program({move(MoveType::Comment), move(MoveType::Dwell, 5000, 5000),
                  move(MoveType::SpindleSpeed)}),
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messages(issues_of({c.program}, travel)), c.expected);
    }

    // Rounding of the travel: 0.15 is written 0.2, -0.25 is written -0.3.
    const TravelEnvelope odd{Point3D{-0.25, 0, -100}, Point3D{0.15, 600, 0}};
    // Ordinary one-decimal formatting would not give this text: the double nearest 0.15 lies
    // slightly below it and would print as 0.1, and rounding the exact tie -0.25 to even gives
    // -0.2. The expected values need halves rounded away from zero, so changing the formatter can
    // break this line.
    EXPECT_EQ(messages(issues_of({program({move(MoveType::Linear, 1, 0)})}, odd)),
              std::vector<std::string>{"The program reaches past the machine's travel: X1.0 at "
                                       "move 1 (travel X-0.3 to X0.2)"});

    // No travel: by extent against the work area; an axis of size 0 is not
    // tested; only programs that do not fit yield, in order.
    const Toolpath wide =
        program({move(MoveType::Linear, 0, 0), move(MoveType::Linear, 812.34, 0)});
    const Toolpath fits = program({move(MoveType::Linear, 0, 0), move(MoveType::Linear, 10, 0)});
    // The machine position is still set from above; it is the missing travel that makes the check
    // fall back to extents. The two wide programs each give their own message, so equal texts are
    // not merged.
    issues = issues_of({wide, fits, wide}, std::nullopt);
    EXPECT_EQ(messages(issues),
              (std::vector<std::string>{
                  "The program reaches past the machine's travel: X 812.3 mm of 800.0 mm",
                  "The program reaches past the machine's travel: X 812.3 mm of 800.0 mm"}));
    EXPECT_TRUE(check::program_travel_issues(std::vector<Toolpath>{wide}, *project, std::nullopt,
                                             Vec3{0, 600, 40})
                    .empty());
}

// Separates two questions: whether a machine's travel in machine coordinates can be told, and
// whether the user is warned when it cannot. The second follows from the first.
TEST(TravelChecks, TravelOfTheMachineAndTheWorkAreaWarning) {
    struct Case {
        std::optional<GcodeDialect> dialect;
        bool envelope;
        bool travel;
    };
    // Without an envelope the travel is derived from the work area for no dialect, GRBL and
    // grblHAL, but not for LinuxCNC and Haas. The last row shows that an envelope settles it for
    // Haas too.
    const std::vector<Case> cases{
        {std::nullopt, false, true},          {GcodeDialect::Grbl, false, true},
        {GcodeDialect::GrblHal, false, true}, {GcodeDialect::LinuxCnc, false, false},
        {GcodeDialect::Haas, false, false},   {GcodeDialect::Haas, true, true},
    };
    for (const Case& c : cases) {
        Machine machine = Machine::create("M");
        machine.gcode_dialect = c.dialect;
        machine.work_area = Vec3{800, 600, 100};
        if (c.envelope) {
            machine.envelope = TravelEnvelope{Point3D{-5, -5, -5}, Point3D{5, 5, 5}};
        }
        const auto travel = check::machine_travel_box(machine);
        EXPECT_EQ(travel.has_value(), c.travel);
        // Compared only where the box was derived. It runs from minus the work area up to 0 on
        // each axis, so machine zero is taken to be at the upper end of the travel.
        if (c.travel && !c.envelope) {
            EXPECT_EQ(*travel, (TravelEnvelope{Point3D{-800, -600, -100}, Point3D{0, 0, 0}}));
        }
        // Nothing generated: the warning depends on the travel alone.
        auto project = Project::create("P", "Oak", Vec3{300, 200, 18}, machine);
        // The warning concerns a position that is set but cannot be used, so without this call
        // there would be nothing to warn about.
        project->set_machine_position(Xy{-700, -500});
        const auto issues = check(*project);
        const ValidationIssue* warning = find_source(issues, "Work area");
        EXPECT_EQ(warning != nullptr, !c.travel);
        if (warning != nullptr) {
            EXPECT_EQ(warning->severity, Severity::Warning);
            EXPECT_EQ(warning->message,
                      "The work zero's machine position is set, but the machine's travel in "
                      "machine coordinates is not: the programs do not set their own work offset");
            EXPECT_EQ(warning->suggestion,
                      "Set the machine's travel envelope, or its travel on every axis");
        }
    }
    Machine zero_area = Machine::create("M");
    // No dialect is set, which otherwise yields a box. A size of 0 on one axis gives no travel at
    // all rather than a box that is flat in Y.
    zero_area.work_area = Vec3{800, 0, 100};
    EXPECT_FALSE(check::machine_travel_box(zero_area));

    // A LinuxCNC machine tests a wide program by extent only.
    Machine linux_cnc = Machine::create("M");
    linux_cnc.gcode_dialect = GcodeDialect::LinuxCnc;
    linux_cnc.work_area = Vec3{800, 600, 100};
    auto project = Project::create("P", "Oak", Vec3{300, 200, 18}, linux_cnc);
    // The program spans 0 - (-900) = 900 mm in X, over the 800 mm available. No machine position
    // is set, so the full list below holds no warning about the work zero.
    store_job(*project, {program({move(MoveType::Linear, -900, 0), move(MoveType::Linear, 0, 0)})});
    EXPECT_EQ(messages(check(*project)),
              (std::vector<std::string>{
                  "No operations defined",
                  "The program reaches past the machine's travel: X 900.0 mm of 800.0 mm"}));
}

// ------------------------------------------------------------ laser power

TEST(LaserPowerChecks, HotLaserOperationsOnLongJobs) {
    auto project = test_support::new_project(6);
    // The 1000 is the laser's full power, against which the percentages count: 800 is 80% and 900
    // is 90%.
    const auto laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                               tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    project->add_tool(laser);
    const auto preset = preset_for(*project, laser, "Burn");
    const auto top = ensure_side_group(*project, operation::Side::Top);
    const auto op = operation::LaserContourOperation::create(Uuid::new_v4(), "Cut");
    ASSERT_TRUE(top->add_child(op));
    op->core().set_tool_preset_id(preset->id());
    // Sets the power on the shared operation before checking, so each call leaves its value
    // behind. The expectation on set_property() matters: if the value were refused, the check
    // would run on the previous one. The job time of 20 minutes is passed in directly, without a
    // stored job.
    const auto issues_at = [&](int32_t power) {
        EXPECT_TRUE(op->set_property("power", property::PropertyValue::of_int(power)));
        return check::laser_power_issues(project->root_group()->children(), *project, 20);
    };
    // 800 of 1000 is exactly 80% and is allowed; the limit is exclusive.
    EXPECT_TRUE(issues_at(800).empty());
    // One step over the limit warns, although 80.1% is printed as 80%. The comparison therefore
    // uses the exact power and the rounding is left to the message.
    auto issues = issues_at(801);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Warning);
    EXPECT_EQ(issues[0].source, "Cut");
    EXPECT_EQ(issues[0].message,
              "Laser power is 80%, but this job runs about 20 min — keeping it at or below 80% on "
              "jobs over 15 minutes protects the diode");
    EXPECT_EQ(issues[0].suggestion,
              "Lower the laser power to 80% or below, or split the job into shorter runs");
    EXPECT_EQ(messages(issues_at(1000)).front().substr(0, 20), "Laser power is 100%,");

    op->core().set_name("");
    EXPECT_EQ(issues_at(900).front().source, "Laser operation");
    op->core().set_enabled(false);
    EXPECT_TRUE(issues_at(900).empty());
    op->core().set_enabled(true);
    // The operation itself is enabled again here; switching off its group must silence it just the
    // same.
    top->core().set_enabled(false);
    EXPECT_TRUE(issues_at(900).empty());
    top->core().set_enabled(true);

    // A preset whose tool the project lacks never warns.
    const auto stray =
        tool::ToolPreset::create(Uuid::new_v4(), "Stray", Uuid::new_v4(), nullptr, std::nullopt);
    project->add_tool_preset(stray);
    op->core().set_tool_preset_id(stray->id());
    // 900 did warn earlier on this operation, so the silence comes from the missing tool: without
    // it there is no full power to take a percentage of.
    EXPECT_TRUE(issues_at(900).empty());
}

TEST(LaserPowerChecks, StepTwelveRoundsTheJobTime) {
    auto project = test_support::new_project(6);
    const auto laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                               tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    project->add_tool(laser);
    const auto top = ensure_side_group(*project, operation::Side::Top);
    const auto op = operation::LaserContourOperation::create(Uuid::new_v4(), "Cut");
    ASSERT_TRUE(top->add_child(op));
    op->core().set_tool_preset_id(preset_for(*project, laser, "Burn")->id());
    ASSERT_TRUE(op->set_property("power", property::PropertyValue::of_int(900)));
    struct Case {
        double seconds;
        std::optional<std::string> minutes;
    };
    // 900 s is exactly 15 minutes and does not warn. 901 s does, although it prints as 15, so the
    // threshold is tested on the exact time and the minutes are rounded afterwards: 930 s is 15.5
    // and prints as 16. An unknown time, NaN, does not warn.
    const std::vector<Case> cases{
        {900, std::nullopt}, {901, "15"}, {930, "16"}, {1200, "20"}, {kNaN, std::nullopt}};
    for (const Case& c : cases) {
        // No programs, just a duration: the step needs the statistics alone. The same project
        // serves every case, the new duration replacing the last.
        store_job(*project, {}, c.seconds);
        const auto issues = check(*project);
        const ValidationIssue* hot = find_prefix(issues, "Laser power is 9");
        // Stops the test when the two disagree, so the message below is never read through a null
        // pointer.
        ASSERT_EQ(hot != nullptr, c.minutes.has_value()) << c.seconds;
        if (c.minutes) {
            EXPECT_EQ(hot->message, "Laser power is 90%, but this job runs about " + *c.minutes +
                                        " min — keeping it at or below 80% on jobs over 15 "
                                        "minutes protects the diode");
        }
    }
}

// -------------------------------------------------------------- two-sided

lib_polygon::PolygonSet rectangle(double x0, double y0, double x1, double y1) {
    // The corners run counter-clockwise from (x0, y0), provided x0 < x1 and y0 < y1.
    return lib_polygon::PolygonSet(
        {lib_polygon::Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}).value()});
}

// Both pins lie on one line parallel to X, at the height y. The hole is given as a diameter; with
// the default of 6 mm the zone around each pin has a radius of 10 mm.
TwoSided pins_at(double x1, double x2, double y = 100, double hole = 6) {
    return TwoSided{{Point3D{x1, y, 0}, Point3D{x2, y, 0}}, hole, 0.0, Turn::EndForEnd};
}

// A pin needs its whole zone on the stock. At X 9.5 the zone starts at 9.5 - 10 = -0.5, off the
// edge; at X 10 it starts at 0, which still fits.
TEST(TwoSidedChecks, PinsInsideTheStock) {
    // With a 6 mm hole the pin's keep-out reaches 10 mm (inclusive).
    for (const double x : {9.5, 10.0}) {
        auto project = test_support::new_project(18);
        project->set_two_sided(pins_at(x, 150));
        // Present so that the warning about pin holes nobody cuts stays away and the placement
        // finding is the sole one.
        const auto holes = operation::PinHolesOperation::create(Uuid::new_v4(), "Pins");
        ASSERT_TRUE(ensure_side_group(*project, operation::Side::Top)->add_child(holes));
        const auto issues = check::two_sided_issues(*project);
        if (x == 10.0) {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].severity, Severity::Critical);
        EXPECT_EQ(issues[0].source, "Two-sided");
        EXPECT_EQ(issues[0].message, "A pin and its keep-out do not fit inside the stock");
        EXPECT_EQ(issues[0].suggestion, "Move the pins in from the stock edges");
    }
    // The stock spans from minus the XY zero; a NaN fails the test.
    auto shifted = test_support::new_project(18);
    // Moves the stock's left edge to X-20, so the pin at 9.5, refused above, now has room: its
    // zone starts at -0.5. What remains is the warning that no operation cuts the holes.
    shifted->set_xy_zero(20, 0);
    shifted->set_two_sided(pins_at(9.5, 150));
    EXPECT_EQ(messages(check::two_sided_issues(*shifted)),
              std::vector<std::string>{"No operation cuts the pin holes the stock turns on"});
    // Here NaN has to be caught, unlike for safe Z. The condition must therefore ask whether the
    // pin fits and negate the answer; asking whether it lies outside would let NaN through.
    shifted->set_two_sided(pins_at(kNaN, 150));
    EXPECT_EQ(messages(check::two_sided_issues(*shifted)).front(),
              "A pin and its keep-out do not fit inside the stock");
    // One-sided: nothing, even with pin holes on the back.
    auto one_sided = test_support::new_project(18);
    EXPECT_TRUE(check::two_sided_issues(*one_sided).empty());
}

// An intersection that fails says so as an issue: a part of its result
// could hide an overlap with the pin zones.
TEST(TwoSidedChecks, AFailedZoneIntersectionIsAnIssue) {
    auto project = test_support::new_project(18);
    project->set_two_sided(pins_at(50, 250));
    const auto top = ensure_side_group(*project, operation::Side::Top);
    const auto near = TestOperation::create("Near");
    // A footprint gone bad: the intersection refuses its NaN vertex.
    near->region = lib_polygon::PolygonSet({lib_polygon::Polygon::from_parts_unchecked(
        {{59, 95}, {80, 95}, {kNaN, 105}, {59, 105}}, {})});
    ASSERT_TRUE(top->add_child(near));
    const auto holes = operation::PinHolesOperation::create(Uuid::new_v4(), "Pins");
    ASSERT_TRUE(top->add_child(holes));
    const auto issues = check::two_sided_issues(*project);
    const ValidationIssue* failed = find_source(issues, "Near");
    // Without this finding the failed intersection would look the same as one that found no
    // overlap, and cuts through a pin zone could go unnoticed.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->severity, Severity::Critical);
    // Only the beginning is compared, since the rest is the text of the underlying error.
    EXPECT_TRUE(failed->message.starts_with("Could not check the cuts against the pin zones: "))
        << failed->message;
    EXPECT_EQ(failed->suggestion, "Check the pin positions and hole diameter");
}

TEST(TwoSidedChecks, PlacementPinHolesZonesAndCutsThrough) {
    auto project = test_support::new_project(18);
    // The pins stand at (50, 100) and (250, 100), each with a 10 mm zone. The footprints below are
    // placed against these circles.
    project->set_two_sided(pins_at(50, 250));
    const auto t = endmill();
    project->add_tool(t);
    const auto preset = preset_for(*project, t, "P");
    const auto top = ensure_side_group(*project, operation::Side::Top);
    const auto bottom = ensure_side_group(*project, operation::Side::Bottom);

    // Placed directly under the root, in neither side group, which is what the first finding is
    // about.
    const auto loose = TestOperation::create("Loose");
    ASSERT_TRUE(project->root_group()->add_child(loose));
    const auto near = TestOperation::create("Near");
    near->region = rectangle(59, 95, 80, 105);  // 1 mm into the 10 mm zone
    const auto touching = TestOperation::create("Touching");
    // The circle around the second pin ends at 250 + 10 = 260, where this rectangle begins.
    // Contact without shared area must not be reported.
    touching->region = rectangle(260, 90, 280, 110);  // meets the circle at one point
    const auto through = TestOperation::create("Through");
    through->core().set_tool_preset_id(preset->id());
    // The stock is 18 mm thick, so this depth goes right through.
    through->core().set_end_depth(-18);
    through->region = rectangle(240, 95, 245, 105);  // near, and through on the back
    const auto broken = TestOperation::create("Broken");
    // An operation whose footprint cannot be worked out gives no finding in the two-sided list:
    // "Broken" is absent from the five issues below.
    broken->failure = CamError::invalid_state("no footprint");
    const auto holes = operation::PinHolesOperation::create(Uuid::new_v4(), "Pins");
    // Disabled, so it must not count as cutting the pin holes; the warning about them is still
    // expected.
    const auto disabled = operation::PinHolesOperation::create(Uuid::new_v4(), "Off");
    disabled->core().set_enabled(false);
    for (const auto& node : std::vector<operation::SharedNode>{near, touching, broken, disabled}) {
        ASSERT_TRUE(top->add_child(node));
    }
    ASSERT_TRUE(bottom->add_child(through));

    auto issues = check::two_sided_issues(*project);
    // Fixes the order: misplaced operations, then the missing pin holes, then the operations in
    // Top and in Bottom. "Through" comes twice, first for the pin zone and then for cutting
    // through. Neither "Touching" nor "Broken" appears. The assertion also guards the indices used
    // below.
    ASSERT_EQ(issues.size(), 5u);
    EXPECT_EQ(issues[0].source, "Loose");
    EXPECT_EQ(issues[0].message, "The operations of a two-sided project belong in Top or Bottom");
    EXPECT_EQ(issues[1].severity, Severity::Warning);
    EXPECT_EQ(issues[1].source, "Two-sided");
    EXPECT_EQ(issues[1].message, "No operation cuts the pin holes the stock turns on");
    EXPECT_EQ(issues[1].suggestion, "Add a pin holes operation");
    EXPECT_EQ(issues[2].severity, Severity::Critical);
    EXPECT_EQ(issues[2].source, "Near");
    EXPECT_EQ(issues[2].message,
              "Cuts within 10.00 mm of a pin, where the pin hole and its check marks go");
    EXPECT_EQ(issues[2].suggestion, "Move the part clear of the pins, or move the pins");
    EXPECT_EQ(issues[3].source, "Through");
    EXPECT_EQ(issues[3].severity, Severity::Critical);
    EXPECT_EQ(issues[4].source, "Through");
    EXPECT_EQ(issues[4].severity, Severity::Warning);
    EXPECT_EQ(issues[4].message,
              "Cuts through the stock on the back: a part cut free before the last turn moves");
    EXPECT_EQ(issues[4].suggestion, "Cut through from the front, which is cut last");

    // Pin holes on the back; a laser pin check widens the zone to 10.5 mm,
    // which now reaches the touching footprint.
    ASSERT_TRUE(bottom->add_child(holes));
    const auto laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                               tool::LaserSpec{"m", 1.0, 1.0, 1000, 6, 10});
    project->add_tool(laser);
    const auto marks = operation::PinCheckOperation::create(Uuid::new_v4(), "Marks");
    ASSERT_TRUE(top->add_child(marks));
    marks->core().set_tool_preset_id(preset_for(*project, laser, "Burn")->id());
    issues = check::two_sided_issues(*project);
    // With the radius at 10.5 mm the second zone ends at X 260.5, half a millimetre into
    // "Touching". The pin holes now exist, so the warning that none are cut is gone, and the
    // complaint about their side comes last instead.
    EXPECT_EQ(sources(issues), (std::vector<std::string>{"Loose", "Near", "Touching", "Through",
                                                         "Through", "Pins"}));
    EXPECT_EQ(issues[1].message,
              "Cuts within 10.50 mm of a pin, where the pin hole and its check marks go");
    EXPECT_EQ(issues[5].message,
              "The pin holes are cut from the front, before the stock is turned");
    EXPECT_EQ(issues[5].suggestion, "Move the pin holes into Top");

    // Through check_project the list stands after the operations' issues.
    const auto all = check(*project);
    const ValidationIssue* first_pin = find_source(all, "Loose");
    ASSERT_NE(first_pin, nullptr);
    EXPECT_EQ(first_pin->message, "The operations of a two-sided project belong in Top or Bottom");
}

// ------------------------------------------------------------- tool loads

TEST(ToolLoadChecks, LoadsPerStage) {
    // T1 is loaded, replaced by T2 and loaded again, so it counts twice while T2 counts once and
    // is not mentioned. The label comes from the first change; the second has none.
    const std::vector<Toolpath> front{
        program({tool_change(1, "6 mm flat"), move(MoveType::Linear, 1, 0), tool_change(2),
                 move(MoveType::Linear, 2, 0), tool_change(1), move(MoveType::Linear, 3, 0)},
                kFront)};
    // The two flags do not affect the count, only how it is reported: false and true give an Info
    // that explains the repeat, true and false a Warning that says how to avoid it.
    auto issues = check::tool_load_issues(front, false, true);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Info);
    EXPECT_EQ(issues[0].source, "Tool changes");
    EXPECT_EQ(issues[0].message, "Tool T1 (6 mm flat) is loaded 2 times on the front");
    EXPECT_EQ(issues[0].suggestion,
              "Cut-outs run after every other operation of the side, so their tool is loaded "
              "again");
    issues = check::tool_load_issues(front, true, false);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Warning);
    EXPECT_EQ(issues[0].suggestion,
              "Turn on cross-operation ordering to run each tool in one block, cut-outs last");

    struct Case {
        std::vector<Toolpath> programs;
        std::vector<std::string> expected;
    };
    // Loads are counted within a stage, across its programs: the second case has T4 in two
    // programs of pass 3 with T5 between them, which makes 2. In the last case T3 is loaded three
    // times although no cut separates several of the changes, so the change itself counts, not the
    // cutting.
    const std::vector<Case> cases{
        // The stage changes between the two loads of T1.
        {{program({tool_change(2), move(MoveType::Linear), tool_change(1)}, kFront),
          program({tool_change(1), move(MoveType::Linear)}, kBack)},
         {}},
        {{program({tool_change(4), move(MoveType::Linear), tool_change(5)}, 3),
          program({tool_change(4), move(MoveType::Linear)}, 3)},
         {"Tool T4 is loaded 2 times"}},
        // A change to the tool already loaded is no new load.
        {{program(
             {tool_change(3), move(MoveType::Linear), tool_change(3), move(MoveType::Linear)})},
         {}},
        // A program that starts without a tool change.
        {{program({move(MoveType::Linear), tool_change(6)}), program({move(MoveType::Linear)})},
         {}},
        {{program({tool_change(3), move(MoveType::Linear), tool_change(1), tool_change(3),
                   tool_change(2), tool_change(3)})},
         {"Tool T3 is loaded 3 times"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messages(check::tool_load_issues(c.programs, false, true)), c.expected);
    }
}

// Contacts are gathered by operation and kind across all programs of the job, so one cause gives
// one finding, with the first position quoted and the rest counted.
TEST(ToolLoadChecks, HolderContacts) {
    const auto contact = [](std::optional<std::string> name, uint8_t id, uint8_t kind, Point3D at,
                            std::vector<std::string> later = {}) {
        CollisionEvent c;
        c.labels = std::move(later);
        c.operation_name = std::move(name);
        c.position = at;
        // An id of 0 stands for a contact tied to no operation; the flag says so, since the id
        // bytes alone would look like a valid array of zeros.
        c.has_operation_id = id != 0 ? 1 : 0;
        c.operation_id[15] = id;
        c.kind = kind;
        return c;
    };
    Toolpath first = program({});
    Toolpath second = program({});
    // Three equal contacts here and two more in the second program make five of the same operation
    // and kind: one is quoted and "4 more places" follow. Equal positions are counted too, not
    // merged.
    for (int i = 0; i < 3; ++i) {
        first.collision_events.push_back(
            contact("Pocket 2", 7, 1, {12.5, -3, -6.35}, {"Roughing", "Facing"}));
    }
    // Kind 0 is the shank, worded differently and kept apart from the collet contacts of the same
    // operation. It has no later operations, so its message ends without a "because" clause.
    first.collision_events.push_back(contact("Pocket 2", 7, 0, {0.125, -2.5, 0}));
    for (int i = 0; i < 2; ++i) {
        second.collision_events.push_back(contact("Pocket 2", 7, 1, {1, 1, 1}));
    }
    // With no operation name the finding is filed under "Toolpath", in the source and in the
    // sentence alike. Kind 3 is worded as a collet contact, the same as kind 1.
    second.collision_events.push_back(contact(std::nullopt, 0, 3, {1, 2, 3}, {"Facing"}));
    const auto issues = check::holder_contact_issues(std::vector<Toolpath>{first, second});
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0].severity, Severity::Critical);
    EXPECT_EQ(issues[0].source, "Pocket 2");
    EXPECT_EQ(issues[0].message,
              "The collet meets material beside the bit at X12.50 Y-3.00 Z-6.35, and in 4 more "
              "places, because Pocket 2 runs before Roughing and Facing");
    EXPECT_EQ(issues[0].suggestion,
              "Move the cut away from the wall, clear the material beside it first, or use a bit "
              "that reaches further below the collet");
    // 0.125 is an exact tie and is expected as 0.13, so halves are rounded away from zero here as
    // well.
    EXPECT_EQ(issues[1].message,
              "The bit's shank meets material above its flutes at X0.13 Y-2.50 Z0.00");
    EXPECT_EQ(issues[1].suggestion,
              "Cut less deep below the material around the bit, clear the material above first, "
              "or use a bit with longer flutes");
    EXPECT_EQ(issues[2].source, "Toolpath");
    EXPECT_EQ(issues[2].message,
              "The collet meets material beside the bit at X1.00 Y2.00 Z3.00, because Toolpath "
              "runs before Facing");
}

// A project on a stock `thickness` mm thick with the 6 mm end mill (20 mm
// flutes, 50 mm long) and a 3 mm drill (20 mm flutes, `drill_length` long),
// each with a preset.
struct DeepCutTools {
    std::shared_ptr<Project> project;
    tool::SharedToolPreset flat;
    tool::SharedToolPreset drill;
};

// The thickness lets a test choose depths that stay inside the stock, and the drill's length is
// open so that it can be made too short for its hole. The end mill is the same 50 mm tool in both
// tests.
DeepCutTools deep_cut_tools(double thickness, double drill_length) {
    DeepCutTools made;
    made.project = Project::create("P", "Oak", Vec3{300, 200, thickness}, Machine::create("M"));
    const auto flat = endmill("6mm flat", 1);
    made.project->add_tool(flat);
    made.flat = preset_for(*made.project, flat, "Bare");
    const auto drill = tool::TwistDrill::create(Uuid::new_v4(), "3mm drill",
                                                tool::EndmillDims{3, 20, drill_length, 3, 2}, 118)
                           .value();
    made.project->add_tool(drill);
    made.drill = preset_for(*made.project, drill, "Drill");
    return made;
}

TEST(ToolLoadChecks, ACutBelowTheFlutesIsSaidToBeCheckedOncePlanned) {
    // The stock is 40 mm thick.
    const DeepCutTools tools = deep_cut_tools(40, 50);
    const auto& project = tools.project;
    const auto& preset = tools.flat;
    const auto& drill_preset = tools.drill;
    struct Case {
        std::string name;
        tool::SharedToolPreset preset;
        double end;
    };
    // -20 equals the flute length and must be silent; -30 exceeds it by 10 mm. The drill goes as
    // deep with flutes just as short and is still not mentioned, so this finding is not made for
    // drills.
    for (const Case& c : std::vector<Case>{
             {"Within", preset, -20}, {"Deep", preset, -30}, {"Deep hole", drill_preset, -30}}) {
        const auto op = TestOperation::create(c.name);
        ASSERT_TRUE(project->root_group()->add_child(op));
        op->core().set_tool_preset_id(c.preset->id());
        op->core().set_end_depth(c.end);
    }
    const std::string said =
        "Deep cuts 30 mm deep, deeper than the 20 mm flutes of 6mm flat: whether the shank or "
        "the collet meets the material above them is checked once the toolpath is planned, and "
        "a contact stops the export then";
    std::vector<ValidationIssue> below;
    for (const ValidationIssue& issue : check(*project)) {
        if (issue.message.find("flutes of") != std::string::npos)
            below.push_back(issue);
    }
    // One finding from three operations; the printed messages show which of the others spoke up if
    // this fails.
    ASSERT_EQ(below.size(), 1u) << testing::PrintToString(messages(below));
    EXPECT_EQ(below[0].severity, Severity::Info);
    EXPECT_EQ(below[0].source, "Deep");
    EXPECT_EQ(below[0].message, said);
    EXPECT_EQ(below[0].suggestion, "Generate the toolpath and validate again before exporting");
    // Once a job is planned, its contacts are the check's word.
    store_job(*project, {program({})});
    EXPECT_EQ(find_prefix(check(*project), "Deep cuts"), nullptr);
}

// The depth that counts changes with the state of the project: the operation's end depth before a
// job exists, and the deepest planned cut afterwards. The cases are chosen so that the two
// disagree.
TEST(ToolLoadChecks, ACutDeeperThanItsToolIsLongIsWarned) {
    // The end mill is 50 mm long, the drill 40; the stock is 80 mm thick.
    const DeepCutTools tools = deep_cut_tools(80, 40);
    const auto& project = tools.project;
    const auto& preset = tools.flat;
    const auto& drill_preset = tools.drill;
    struct Case {
        std::string name;
        tool::SharedToolPreset preset;
        double end;
        double planned;  // the deepest cut of its moves in the job
    };
    // "As long" ends at exactly 50 mm, which is allowed, but its moves go to 52. "Too deep" asks
    // for 60.5 while its moves stop at 45. The drill is 40 mm long and is too short either way, so
    // it must be reported both times; drills are not exempt from this check.
    const std::vector<Case> cases{{"As long", preset, -50, -52},
                                  {"Too deep", preset, -60.5, -45},
                                  {"Deep hole", drill_preset, -41, -41}};
    Toolpath job = program({});
    for (const Case& c : cases) {
        const auto op = TestOperation::create(c.name);
        ASSERT_TRUE(project->root_group()->add_child(op));
        op->core().set_tool_preset_id(c.preset->id());
        op->core().set_end_depth(c.end);
        // The span ties a run of moves to an operation through the id bytes; the moves themselves
        // do not name one. It is half open: the first operation gets moves 0 to 2 with first_move
        // 0 and end_move 3, and the next starts at 3.
        toolpath::plan::GroupSpan span;
        span.operation_id = op->id().bytes();
        span.first_move = job.moves.size();
        // At -70 this would exceed both tools if rapids were counted, and "Too deep" could not
        // fall silent after planning.
        job.moves.push_back(move(MoveType::Rapid, 0, 0, -70));  // not a cut
        job.moves.push_back(move(MoveType::Linear, 0, 0, c.planned));
        // A shallower cut after the deep one, so that taking the last cut instead of the deepest
        // would give 26 mm for the first operation and miss it.
        job.moves.push_back(move(MoveType::Linear, 5, 0, c.planned / 2));
        span.end_move = job.moves.size();
        job.group_spans.push_back(span);
    }
    // Runs the check again on each call, so it can be asked before and after the job is stored.
    // The text it looks for belongs to the overall-length message alone among those expected here.
    const auto long_issues = [&] {
        std::vector<ValidationIssue> found;
        for (const ValidationIssue& issue : check(*project)) {
            if (issue.message.find("mm overall)") != std::string::npos)
                found.push_back(issue);
        }
        return found;
    };
    // Before a job, by the operations' end depths.
    std::vector<ValidationIssue> found = long_issues();
    ASSERT_EQ(found.size(), 2u) << testing::PrintToString(messages(found));
    EXPECT_EQ(found[0].severity, Severity::Warning);
    EXPECT_EQ(found[0].source, "Too deep");
    EXPECT_EQ(found[0].message,
              "Too deep cuts 60.50 mm deep, deeper than 6mm flat is long (50 mm overall): the "
              "collet and the spindle would run into the stock beside the cut");
    EXPECT_EQ(found[0].suggestion,
              "Use a longer tool, cut less deep, or set the tool's overall length to what it "
              "measures if it is longer");
    EXPECT_EQ(found[1].source, "Deep hole");
    // Once planned, by the deepest cut of each operation's moves.
    store_job(*project, {job});
    found = long_issues();
    // "Too deep" has dropped out, since its planned 45 mm fits a 50 mm tool, and "As long" has
    // come in with 52 mm.
    ASSERT_EQ(found.size(), 2u) << testing::PrintToString(messages(found));
    EXPECT_EQ(found[0].message,
              "As long cuts 52.00 mm deep, deeper than 6mm flat is long (50 mm overall): the "
              "collet and the spindle would run into the stock beside the cut");
    EXPECT_EQ(found[1].source, "Deep hole");
}

// --------------------------------------------------------------- keep-outs

KeepOut rectangle_keep_out(std::string name, Frame frame = Frame::Work, double top = 25) {
    // The top is measured from the underside of the stock: the default of 25 on an 18 mm stock
    // stands 7 mm above the stock top, the figure that the safe Z advice depends on.
    return validate_keep_out(Uuid::new_v4(), std::move(name), KeepOutRectangle{0, 0, 10, 10}, 0,
                             top, 0, frame)
        .value();
}

// The fixture and its definition have separate ids. The stock is located by the fixture's own id,
// not by that of the definition. Being placed in the machine frame, a fixture can be related to
// the work only once the work zero's place on the machine is known.
Fixture fixture(std::string name, FixtureKind kind, uint8_t turns = 0) {
    Fixture f;
    f.id = Uuid::new_v4();
    f.frame = Frame::Machine;
    f.quarter_turns = turns;
    f.definition.id = Uuid::new_v4();
    f.definition.name = std::move(name);
    f.definition.kind = kind;
    return f;
}

TEST(KeepOutChecks, DefinitionsFixturesAndVise) {
    Machine machine = Machine::create("M");
    machine.fixtures = {fixture("Left clamp", FixtureKind::Clamp),
                        fixture("Right clamp", FixtureKind::Clamp)};
    auto project = Project::create("P", "Oak", Vec3{300, 200, 18}, machine);
    const Uuid missing_path = Uuid::new_v4();
    project->set_keep_outs(
        {rectangle_keep_out("Setter", Frame::Machine),
         validate_keep_out(Uuid::new_v4(), "Machine path", KeepOutPath{Uuid::new_v4()}, 0, 25, 0,
                           Frame::Machine)
             .value(),
         validate_keep_out(Uuid::new_v4(), "Gone", KeepOutPath{missing_path}, 0, 25, 0, Frame::Work)
             .value(),
         rectangle_keep_out("Fine")});
    auto issues = check::keep_out_issues(*project, {});
    // Keep-outs come first in their own order, then fixtures. "Machine path" points to a path the
    // project lacks as well, but is reported once, for its frame; "Fine" is placed from the work
    // zero and says nothing.
    EXPECT_EQ(messages(issues),
              (std::vector<std::string>{
                  "Keep-out Setter is placed from the machine's zero, and where the work zero is "
                  "on the machine is not known",
                  "Keep-out Machine path is placed from the machine's zero, and where the work "
                  "zero is on the machine is not known",
                  "Keep-out Gone is not kept out: No path " + missing_path.to_string() +
                      " in the project",
                  "Fixture Left clamp is mounted on the machine, and where the work zero is on "
                  "the machine is not known",
                  "Fixture Right clamp is mounted on the machine, and where the work zero is on "
                  "the machine is not known"}));
    for (const ValidationIssue& issue : issues) {
        EXPECT_EQ(issue.severity, Severity::Critical);
        EXPECT_EQ(issue.source, "Keep-outs");
    }
    EXPECT_EQ(issues[0].suggestion,
              "Set the work zero's machine position, or place the keep-out from the work zero");
    EXPECT_EQ(issues[2].suggestion, "Give it a closed path, or draw it as a rectangle or circle");
    EXPECT_EQ(issues[3].suggestion,
              "Set the work zero's machine position, or hold the stock in a machine vise");

    // With the work zero's machine position: only the missing path remains
    // (the machine-frame path is now tested too).
    project->set_machine_position(Xy{100, 100});
    // The two left are "Machine path" and "Gone", which both name a path that is not in the
    // project. "Setter" and the two clamps are cleared by the position.
    EXPECT_EQ(check::keep_out_issues(*project, {}).size(), 2u);

    // A stock held by a clamp, or by a fixture the machine lacks.
    project->set_keep_outs({});
    // A clamp is a fixture of the machine but not a vise, so it cannot locate the stock. The
    // machine position set above still holds, which leaves this as the only finding.
    project->set_located_by(machine.fixtures[0].id);
    issues = check::keep_out_issues(*project, {});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message,
              "The stock is held in a vise that is not on the machine, not a vise, or turned "
              "from square");
    EXPECT_EQ(issues[0].suggestion, "Choose a vise mounted square on the machine, or set no vise");
    project->set_located_by(Uuid::new_v4());
    EXPECT_EQ(check::keep_out_issues(*project, {}).size(), 1u);
    project->set_located_by(std::nullopt);
    EXPECT_TRUE(check::keep_out_issues(*project, {}).empty());

    // A square vise locates the stock: fixtures and vise pass without a
    // stored position.
    Machine vised = machine;
    vised.fixtures.push_back(fixture("Vise", FixtureKind::Vise));
    auto held = Project::create("P", "Oak", Vec3{300, 200, 18}, vised);
    // Index 2 is the vise, added after the two clamps. The project has no machine position, yet
    // the clamps pass too, because the vise tells where the work zero is.
    held->set_located_by(vised.fixtures[2].id);
    EXPECT_TRUE(check::keep_out_issues(*held, {}).empty());
}

TEST(KeepOutChecks, EntriesOfTheJob) {
    auto project = test_support::new_project(18);
    project->set_safe_z(5);
    const KeepOut clamp = rectangle_keep_out("Clamp", Frame::Work, 25);
    project->set_keep_outs({clamp});
    // The entry carries both the name and the id of the keep-out: the message can use the name
    // even after the keep-out is deleted, while its height has to be looked up among the project's
    // keep-outs.
    const auto entry = [&](std::optional<std::string> operation, uint8_t id, Point3D at) {
        KeepOutIntrusion e;
        e.keep_out_name = "Clamp";
        e.operation_name = std::move(operation);
        e.keep_out_id = clamp.id.bytes();
        e.position = at;
        e.has_operation_id = id != 0 ? 1 : 0;
        e.operation_id[0] = id;
        return e;
    };
    Toolpath job = program({});
    // Twelve entries at different places but for one operation and one keep-out make one finding:
    // the first position and "11 more places". The Y of -0.125 is written -0.13, rounded away from
    // zero.
    for (int i = 0; i < 12; ++i) {
        job.keep_out_intrusions.push_back(entry("Contour", 1, {5 + i * 0.5, -0.125, -2}));
    }
    job.keep_out_intrusions.push_back(entry("Pocket", 2, {1, 1, 1}));
    // An entry with no operation is filed under "Keep-outs", the general source of this check.
    job.keep_out_intrusions.push_back(entry(std::nullopt, 0, {2, 2, 2}));
    auto issues = check::keep_out_issues(*project, std::vector<Toolpath>{job});
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0].severity, Severity::Critical);
    EXPECT_EQ(issues[0].source, "Contour");
    EXPECT_EQ(issues[0].message,
              "The tool enters keep-out Clamp at X5.00 Y-0.13 Z-2.00, and in 11 more places");
    // 25 − 18 = 7 ≥ 5: the tool can travel over the clamp.
    EXPECT_EQ(issues[0].suggestion, "Raise safe Z above the keep-out, so the tool travels over it");
    EXPECT_EQ(issues[1].source, "Pocket");
    EXPECT_EQ(issues[1].message, "The tool enters keep-out Clamp at X1.00 Y1.00 Z1.00");
    EXPECT_EQ(issues[2].source, "Keep-outs");

    // Safe Z at 8 is already above the clamp's 7 mm, so advice to raise it would not help and the
    // other suggestion has to be given.
    project->set_safe_z(8);
    issues = check::keep_out_issues(*project, std::vector<Toolpath>{job});
    EXPECT_EQ(issues[0].suggestion, "Move the cut clear of the keep-out, or move the keep-out");
    // A keep-out deleted since the job was generated cannot be travelled over.
    project->set_safe_z(5);
    project->set_keep_outs({});
    issues = check::keep_out_issues(*project, std::vector<Toolpath>{job});
    EXPECT_EQ(issues[0].suggestion, "Move the cut clear of the keep-out, or move the keep-out");

    // In check_project the entries come after the contacts and before the
    // long-job step; the job's tool loads come first.
    project->set_keep_outs({clamp});
    // T1 is loaded twice around T2, which adds the tool change finding that has to come before the
    // contacts.
    job.moves = {tool_change(1), move(MoveType::Linear), tool_change(2), tool_change(1)};
    CollisionEvent shank;
    shank.operation_name = "Contour";
    job.collision_events = {shank};
    store_job(*project, {job});
    const auto all = check(*project);
    // "Contour" appears twice in a row, once for the contact and once for the keep-out, so the
    // sources alone do not prove the order; the message compared below settles which is first.
    EXPECT_EQ(sources(all), (std::vector<std::string>{"Operations", "Tool changes", "Contour",
                                                      "Contour", "Pocket", "Keep-outs"}));
    EXPECT_EQ(all[2].message.substr(0, 20), "The bit's shank meet");
}

// ------------------------------------------------------------ end to end

std::shared_ptr<path::BasePath> square_path(const std::string& name, double x0, double y0,
                                            double x1, double y1) {
    path::SegmentList edge;
    const std::vector<Point3D> corners{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    // The modulo closes the loop: the last segment runs from corner 3 to corner (3 + 1) % 4 = 0.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        edge.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % corners.size()]));
    }
    return std::make_shared<path::BasePath>(path::BasePath::create(name, edge, true));
}

// Runs the real generator rather than planting entries as EntriesOfTheJob does, so it also covers
// the link between the planner that records an intrusion and the check that reports it.
TEST(ProjectChecks, AGeneratedContourThatEntersAKeepOut) {
    auto project = Project::create("P", "Oak", Vec3{100, 50, 12}, Machine::create("M"));
    // Leaves the run started by hand further down as the one whose result is checked.
    project->set_auto_generate_toolpaths(false);
    OptimizationConfig coarse;
    coarse.voxel_resolution = 0.5;
    project->set_optimization(coarse);
    const auto mill =
        tool::FlatEndmill::create(Uuid::new_v4(), "Mill", tool::EndmillDims{3, 12, 40, 3, 2})
            .value();
    project->add_tool(mill);
    const auto preset = preset_for(*project, mill, "Mill preset");

    // A pocket beside the clamp, and a contour whose edge runs into it.
    const auto pocket_edge = square_path("Pocket edge", 10, 10, 40, 40);
    // The outline spans X 45 to 60 and so crosses the clamp's left side at X 50. The pocket ends
    // at X 40, 10 mm short of it, and must stay unmentioned.
    const auto contour_edge = square_path("Contour edge", 45, 15, 60, 35);
    project->add_part(std::make_shared<part::BasePart>(
        Uuid::new_v4(), "Part",
        part::PathMap{{pocket_edge->id(), pocket_edge}, {contour_edge->id(), contour_edge}}));
    const auto pocket = operation::pocket::PocketOperation::create(
        operation::pocket::PocketKind::Pocket, Uuid::new_v4(), "Pocket", pocket_edge, {});
    const auto contour = operation::ContourOperation::create(Uuid::new_v4(), "Outline");
    // A raw pointer is passed, so the path must outlive its use; contour_edge and the part's map
    // both hold it until the test ends.
    contour->set_edge(contour_edge.get());
    for (const operation::SharedNode& op : std::vector<operation::SharedNode>{pocket, contour}) {
        ASSERT_TRUE(project->root_group()->add_child(op));
        op->core().set_tool_preset_id(preset->id());
        op->core().set_end_depth(-2.0);
        // Equal to the full depth of 2 mm, so one pass is enough and the run stays short.
        op->core().set_depth_of_cut(2.0);
        op->core().set_h_feed_rate(1000.0);
        op->core().set_v_feed_rate(300.0);
        op->core().set_rpm(18000);
    }
    project->set_keep_outs(
        {validate_keep_out(Uuid::new_v4(), "Clamp", KeepOutRectangle{50, 10, 70, 40}, 0, 30, 1,
                           Frame::Work)
             .value()});

    const auto& state = project->generation_state();
    // The new id must be stored in the counter before start_run() is called with it. Reading and
    // storing are two separate steps, which relies on no other request being made for this project
    // meanwhile.
    const uint64_t id = state->request_counter().load() + 1;
    state->request_counter().store(id);
    ASSERT_TRUE(state->start_run(id));
    ASSERT_TRUE(gcode::run_generation(state, project, id).has_value());
    // Ensures a finished job is in place; otherwise a missing finding below could not be told from
    // a generation that never completed.
    ASSERT_EQ(state->status(), generation::GenerationStatus::Complete);

    const auto issues = check(*project);
    std::vector<ValidationIssue> entries;
    for (const ValidationIssue& issue : issues) {
        if (issue.message.starts_with("The tool enters keep-out")) {
            entries.push_back(issue);
        }
    }
    // The outline may touch the clamp in many places, but they share an operation and a keep-out
    // and so give one finding. A second one would mean that the pocket strayed into the clamp too.
    ASSERT_EQ(entries.size(), 1u) << ::testing::PrintToString(messages(issues));
    EXPECT_EQ(entries[0].severity, Severity::Critical);
    EXPECT_EQ(entries[0].source, "Outline");
    // The position is left open, since it depends on how the generator lays out its moves.
    EXPECT_TRUE(entries[0].message.starts_with("The tool enters keep-out Clamp at X"))
        << entries[0].message;
    // The clamp's top stands 18 mm above the stock, higher than safe Z.
    EXPECT_EQ(entries[0].suggestion,
              "Raise safe Z above the keep-out, so the tool travels over it");
}

}  // namespace
}  // namespace rid_uri::project::project_checks_test
