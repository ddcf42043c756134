/*
 * Tests the way from an operation tree to cutting groups sorted by machine kind: prepare_paths
 * plans root nodes into groups, split_by_machine_kind batches groups by the kind of their tool,
 * and lookups in the project find a node's kind or a tool by id. The stage tests share the Job
 * fixture, which stores each progress report and then calls an optional hook. Through that hook a
 * test sets the cancel flag or moves the request counter in the middle of a run. A run whose id is
 * no longer the newest request ends as cancelled, just like one whose flag is set.
 */
#include "rid_uri/generation/path_preparation.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/project/machine_kind.hpp"

namespace rid_uri::generation::path_preparation_test {
namespace {

using lib_base::Uuid;
using project::test_support::new_project;
using project::test_support::preset_for;
using project::test_support::TestOperation;
using tool::ToolClass;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;

// Each call makes a tool with a fresh random id, so two flat() tools are different tools. Later
// tests use this to get a tool that the project does not hold.
tool::SharedTool flat() {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat", tool::EndmillDims{6, 20, 50, 6, 2})
        .value();
}
tool::SharedTool laser() {
    return tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                   tool::LaserSpec{"m", 0.1, 0.1, 1000, 2, 5});
}
// No id is passed in here, so a test that needs it reads it back from the tool.
tool::SharedTool drag() {
    return tool::DragEngraver::create(std::nullopt, "Drag",
                                      tool::DragSpec{false, 0, 90, 0, 3, 20, 3})
        .value();
}

// One straight cut, 5 long at z -1. The comment is the label by which the tests recognise the
// group in a result; a tool_id of nullopt leaves the group without a tool.
CuttingGroup line_group(std::string comment, std::optional<Uuid> tool_id) {
    auto line = CuttingLine::create({CutSegment::line({0, 0, -1}, {5, 0, -1})}).value();
    CuttingGroup group = CuttingGroup::create({line}).value();
    group.comment = std::move(comment);
    group.tool_id = tool_id;
    return group;
}

// Has a message but no cuts and no tool set, so nothing in the group itself tells its machine
// kind; the split has to take it from the neighbouring groups.
CuttingGroup pause_group(std::string comment) {
    CuttingGroup group;
    group.pause_message = "stop";
    group.comment = std::move(comment);
    return group;
}

TEST(MachineBatches, SplitByTheKindOfEachGroupsTool) {
    const tool::SharedTool router = flat();
    const tool::SharedTool beam = laser();
    const tool::SharedTool knife = drag();
    // Stands in for the project's lookup and gives null for an unknown id, which is how the split
    // learns that a tool is gone. It captures the three tools by reference and so must not outlive
    // them.
    const ToolResolver resolve = [&](const Uuid& id) -> tool::SharedTool {
        for (const auto& t : {router, beam, knife}) {
            if (t->id() == id) {
                return t;
            }
        }
        return nullptr;
    };
    // No tool above has this id, so resolve returns null for it.
    const Uuid gone = Uuid::new_v4();
    const auto R = [&](const char* c) { return line_group(c, router->id()); };
    const auto L = [&](const char* c) { return line_group(c, beam->id()); };
    const auto D = [&](const char* c) { return line_group(c, knife->id()); };
    const auto P = [](const char* c) { return pause_group(c); };

    using Batches = std::vector<std::pair<ToolClass, std::vector<std::string>>>;
    // Batches are expected in the order in which their kinds first appear, and groups keep their
    // order within a batch. In the second case r1 opens the spindle batch and l1 the laser batch,
    // p follows l1, l2 joins them, and r2 goes back to the first batch, which gives r1, r2 and
    // then l1, p, l2.
    const struct {
        const char* what;
        std::vector<CuttingGroup> groups;
        ToolClass default_kind;
        Batches expected;
    } cases[] = {
        {"router, laser, router: both routers first, then the laser",
         {R("r1"), L("l1"), R("r2")},
         ToolClass::Spindle,
         {{ToolClass::Spindle, {"r1", "r2"}}, {ToolClass::Laser, {"l1"}}}},
        {"a pause between laser groups stays with them",
         {R("r1"), L("l1"), P("p"), L("l2"), R("r2")},
         ToolClass::Spindle,
         {{ToolClass::Spindle, {"r1", "r2"}}, {ToolClass::Laser, {"l1", "p", "l2"}}}},
        {"a leading pause joins the first group that is no pause",
         {P("p1"), P("p2"), D("d"), R("r")},
         ToolClass::Spindle,
         {{ToolClass::Drag, {"p1", "p2", "d"}}, {ToolClass::Spindle, {"r"}}}},
        {"a pause after a router group is a router's",
         {L("l"), R("r"), P("p")},
         ToolClass::Laser,
         {{ToolClass::Laser, {"l"}}, {ToolClass::Spindle, {"r", "p"}}}},
        {"a tool the project no longer has, and no tool, take the default kind",
         {line_group("gone", gone), line_group("none", std::nullopt), R("r")},
         ToolClass::Laser,
         {{ToolClass::Laser, {"gone", "none"}}, {ToolClass::Spindle, {"r"}}}},
        {"pauses alone take the default kind",
         {P("p")},
         ToolClass::Drag,
         {{ToolClass::Drag, {"p"}}}},
        {"no groups, no batches", {}, ToolClass::Spindle, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MachineBatch> batches =
            split_by_machine_kind(c.groups, resolve, c.default_kind);
        Batches got;
        // Reduces each batch to its kind and its groups' comments. Comparing vectors checks the
        // order of the batches, the order within them, and that no group is lost or doubled.
        for (const MachineBatch& batch : batches) {
            std::vector<std::string> names;
            for (const CuttingGroup& g : batch.groups) {
                names.push_back(g.comment.value_or("?"));
            }
            got.emplace_back(batch.kind, names);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A project with one spindle tool and its preset. Automatic generation is
// off, so no worker starts a run of its own; edits of the tree still move
// the request counter, so a test takes its run's id last.
struct Job {
    // Members are initialised in the order of declaration, so project has to stay above state,
    // which is read from it.
    std::shared_ptr<project::Project> project = new_project();
    tool::SharedTool cutter = flat();
    tool::SharedToolPreset preset;
    std::shared_ptr<GenerationState> state = project->generation_state();
    std::vector<GenerationProgress> reports;
    // Called after the report has been stored, while the run is still under way, so a change made
    // here is seen by the stage's later checks. The reference it gets points into reports and
    // holds only until the next report is added.
    std::function<void(const GenerationProgress&)> on_report;

    Job() {
        // Switched off before the first edit, so that adding the tool and the preset below already
        // happens without automatic runs.
        project->set_auto_generate_toolpaths(false);
        project->add_tool(cutter);
        preset = preset_for(*project, cutter, "Preset");
        // The listener captures this, so a Job has to stay where it was built: a copy or a moved
        // Job would not receive the reports.
        project->events()->add_listener(
            "generationProgress", [this](const property::PropertyChangeEvent& e) {
                // Takes for granted that an event of this name carries a GenerationProgress as its
                // new value.
                reports.push_back(*e.new_value->get<GenerationProgress>());
                if (on_report) {
                    on_report(reports.back());
                }
            });
    }

    // An operation that plans one straight cut (its comment is its name);
    // without the preset its planning fails for want of a tool.
    std::shared_ptr<TestOperation> op(const std::string& name, bool with_preset = true) {
        auto o = TestOperation::create(name);
        CuttingGroup group = line_group("", std::nullopt);
        // With the comment cleared, the planned group comes back with the operation's name in its
        // place, which lets comments() tell whose group it is. An empty string would count as a
        // comment that is already there.
        group.comment.reset();
        o->generated = {group};
        if (with_preset) {
            o->core().set_tool_preset_id(preset->id());
        }
        return o;
    }
    // The id of a run that is the newest request.
    uint64_t start() {
        // One above the counter is newer than any request so far: with the counter at 7 the run
        // gets 8 and the counter then holds 8 as well. Load and store are two steps, so nothing
        // else may post a request between them.
        const uint64_t id = state->request_counter().load() + 1;
        state->request_counter().store(id);
        // A flag still set from before would cancel the new run too.
        state->cancel_flag().store(false);
        return id;
    }
    // Hands the node back with its own type, so that a test can go on to call add_child or core on
    // it. It checks with EXPECT because GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value.
    template <typename Node>
    std::shared_ptr<Node> at_root(std::shared_ptr<Node> node) {
        EXPECT_TRUE(project->root_group()->add_child(node));
        return node;
    }
    std::vector<std::string> comments(const std::vector<CuttingGroup>& groups) const {
        std::vector<std::string> out;
        for (const auto& g : groups) {
            out.push_back(g.comment.value_or("?"));
        }
        return out;
    }
    // Renders each report as name, number and total, such as "B 2/3", and checks on the way that
    // all of them belong to the path preparation stage.
    std::vector<std::string> reported() const {
        std::vector<std::string> out;
        for (const auto& r : reports) {
            EXPECT_EQ(r.status, GenerationStatus::PreparingPaths);
            out.push_back(r.operation_name.value_or("?") + " " + std::to_string(r.current) + "/" +
                          std::to_string(r.total));
        }
        return out;
    }
};

// Reports count the nodes handed in, not the operations below them: G has three children but is a
// single step, 2 of 4. Empty plans no group and still gets its report, so four reports stand
// beside the four groups A, B, C and D, of which B and C come from inside G.
TEST(PreparePaths, EveryRootNodesGroupsInTreeOrderWithOneReportEach) {
    Job run;
    auto a = run.at_root(run.op("A"));
    auto group = run.at_root(operation::OperationGroup::create("G"));
    ASSERT_TRUE(group->add_child(run.op("B")));
    auto off = run.op("Off");
    // A disabled child stays in the tree but adds neither a group nor an error.
    off->core().set_enabled(false);
    ASSERT_TRUE(group->add_child(off));
    ASSERT_TRUE(group->add_child(run.op("C")));
    auto empty = run.at_root(TestOperation::create("Empty"));
    auto d = run.at_root(run.op("D"));

    const auto groups = prepare_paths(run.state, {a, group, empty, d}, run.start());
    ASSERT_TRUE(groups) << groups.error().message();
    EXPECT_EQ(run.comments(*groups), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(run.reported(), (std::vector<std::string>{"A 1/4", "G 2/4", "Empty 3/4", "D 4/4"}));

    // An empty node list is a success with no groups, not an error.
    const auto none = prepare_paths(run.state, {}, run.start());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// No failure list is passed, so the first node that fails ends the stage with its own planning
// error, and the groups already planned for A are not returned. Broken is still reported, since
// the report goes out before the node's planning has failed; Later is not.
TEST(PreparePaths, APlanningErrorEndsTheStage) {
    Job run;
    auto a = run.at_root(run.op("A"));
    auto broken = run.at_root(run.op("Broken", false));
    auto later = run.at_root(run.op("Later"));
    const auto groups = prepare_paths(run.state, {a, broken, later}, run.start());
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error().message(), "No tool preset assigned");
    EXPECT_EQ(run.reported(), (std::vector<std::string>{"A 1/3", "Broken 2/3"}));
}

TEST(PreparePaths, CancellationIsTestedBeforeEveryNode) {
    {
        // Cancelled while the second node is prepared: it is finished, the
        // third never starts.
        Job run;
        auto a = run.at_root(run.op("A"));
        auto b = run.at_root(run.op("B"));
        auto c = run.at_root(run.op("C"));
        // The hook runs when node 2 is reported, so the flag is already set when the stage comes
        // to node 3.
        run.on_report = [&](const GenerationProgress& p) {
            if (p.current == 2) {
                run.state->cancel_flag().store(true);
            }
        };
        const auto groups = prepare_paths(run.state, {a, b, c}, run.start());
        ASSERT_FALSE(groups);
        EXPECT_EQ(groups.error().kind(), CamError::Kind::Cancelled);
        EXPECT_EQ(run.reported(), (std::vector<std::string>{"A 1/3", "B 2/3"}));
    }
    {
        // Cancelled while the last node is prepared: what that node hands
        // back (the work it stopped part way, or all of it) is not the
        // stage's groups.
        Job run;
        auto a = run.at_root(run.op("A"));
        auto b = run.at_root(run.op("B"));
        run.on_report = [&](const GenerationProgress& p) {
            if (p.current == 2) {
                run.state->cancel_flag().store(true);
            }
        };
        // There is no third node whose check could notice the flag, so the cancellation has to be
        // found after the report of node 2. Without such a last look the stage would return groups
        // for a run that was already called off.
        const auto groups = prepare_paths(run.state, {a, b}, run.start());
        ASSERT_FALSE(groups);
        EXPECT_EQ(groups.error().kind(), CamError::Kind::Cancelled);
    }
    {
        // A newer request than this run: nothing is prepared or reported.
        Job run;
        auto a = run.at_root(run.op("A"));
        // The id is taken on its own line, not within the call, so that the counter can be moved
        // past it before the run begins.
        const uint64_t id = run.start();
        // The cancel flag stays false here: the newer request alone is enough to make the run
        // stale.
        run.state->request_counter().store(id + 1);
        const auto groups = prepare_paths(run.state, {a}, id);
        ASSERT_FALSE(groups);
        EXPECT_EQ(groups.error().kind(), CamError::Kind::Cancelled);
        EXPECT_TRUE(run.reports.empty());
    }
    {
        // A group's collection checks the same run between its children.
        Job run;
        auto group = run.at_root(operation::OperationGroup::create("G"));
        ASSERT_TRUE(group->add_child(run.op("A")));
        ASSERT_TRUE(group->add_child(run.op("B")));
        const uint64_t id = run.start();
        // The one root node gives one report, and from that moment the run is stale while its
        // children are still to be collected. A check made only between root nodes would come too
        // late, as there is no second one.
        run.on_report = [&](const GenerationProgress&) {
            run.state->request_counter().store(id + 1);
        };
        const auto groups = prepare_paths(run.state, {group}, id);
        ASSERT_FALSE(groups);
        EXPECT_EQ(groups.error().kind(), CamError::Kind::Cancelled);
    }
}

// On several workers the stage hands back what it does on one: the groups
// in tree order, the failures by node index, the first error in tree order
// (a later node that fails as well does not take its place), and one
// report per node started, counted 1, 2, ... as they start.
TEST(PreparePaths, OnSeveralWorkersTheSerialStagesGroupsFailuresAndError) {
    Job run;
    std::vector<operation::SharedNode> nodes;
    // The names expected back in node order. Leaving out the two failing nodes makes 22 of the 24.
    std::vector<std::string> planned;
    // Node 7 has no preset, node 16 a preset whose tool the project lacks.
    const auto stray = preset_for(*run.project, flat(), "Stray");
    for (int i = 0; i < 24; ++i) {
        const std::string name = "N" + std::to_string(i);
        auto node = run.at_root(run.op(name, i != 7));
        if (i == 16) {
            // Replaces the preset that op() has set, so that this node fails with a different
            // message from node 7 and the two errors can be told apart.
            node->core().set_tool_preset_id(stray->id());
        }
        if (i != 7 && i != 16) {
            planned.push_back(name);
        }
        nodes.push_back(node);
    }
    // Both rounds use the same Job and the same nodes, so the reports are cleared and a new run id
    // is taken before each call.
    for (const auto& execution :
         {lib_polygon::Execution::serial(), lib_polygon::Execution::with_threads(4)}) {
        SCOPED_TRACE(std::string(execution.name()));
        std::vector<NodeFailure> failed;
        run.reports.clear();
        // With a failure list the stage does not stop at a failing node: it notes the index and
        // the error, goes on, and succeeds with the groups of the others.
        const auto groups = prepare_paths(run.state, nodes, run.start(), &failed, execution);
        ASSERT_TRUE(groups) << groups.error().message();
        EXPECT_EQ(run.comments(*groups), planned);
        ASSERT_EQ(failed.size(), 2U);
        EXPECT_EQ(failed[0].index, 7U);
        EXPECT_EQ(failed[1].index, 16U);
        EXPECT_EQ(failed[0].error.message(), "No tool preset assigned");
        EXPECT_EQ(failed[1].error.message(), "Tool preset has no tool");
        ASSERT_EQ(run.reports.size(), nodes.size());
        // The number follows the order in which nodes start, which under four threads need not be
        // the node order. That is why the counts are checked here but not the names.
        for (size_t i = 0; i < run.reports.size(); ++i) {
            EXPECT_EQ(run.reports[i].current, i + 1);
            EXPECT_EQ(run.reports[i].total, nodes.size());
        }

        run.reports.clear();
        // Without a list the same nodes make the stage fail. Node 16 may fail as well on another
        // worker, but the error of node 7 is the one returned, because it comes first in the tree.
        const auto ended = prepare_paths(run.state, nodes, run.start(), nullptr, execution);
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error().message(), "No tool preset assigned");
        // Node 7 ends the stage: nodes after it may have started on other
        // workers, the nodes before it all did.
        EXPECT_GE(run.reports.size(), 8U);
    }
}

TEST(MachineKind, OfANodeByItsPresetsTool) {
    Job run;
    const tool::SharedTool beam = laser();
    const tool::SharedTool knife = drag();
    run.project->add_tool(beam);
    run.project->add_tool(knife);
    const auto laser_preset = preset_for(*run.project, beam, "Burn");
    const auto drag_preset = preset_for(*run.project, knife, "Scratch");
    // A preset whose tool the project does not hold.
    const auto stray = preset_for(*run.project, flat(), "Stray");

    // Builds an operation that is not attached to the project's tree. A null preset gives an
    // operation with no preset id at all.
    auto with = [&](const tool::SharedToolPreset& p) -> operation::SharedNode {
        auto o = TestOperation::create("op");
        if (p) {
            o->core().set_tool_preset_id(p->id());
        }
        return o;
    };
    // An id that belongs to no preset. This is the third way to have no kind, besides no preset
    // and a preset without its tool, and each of them gives nullopt, not an error.
    auto unknown_preset = TestOperation::create("op");
    unknown_preset->core().set_tool_preset_id(Uuid::new_v4());

    const project::Project& p = *run.project;
    EXPECT_EQ(project::node_machine_kind(p, *with(run.preset)), ToolClass::Spindle);
    EXPECT_EQ(project::node_machine_kind(p, *with(laser_preset)), ToolClass::Laser);
    EXPECT_EQ(project::node_machine_kind(p, *with(nullptr)), std::nullopt);
    EXPECT_EQ(project::node_machine_kind(p, *with(stray)), std::nullopt);
    EXPECT_EQ(project::node_machine_kind(p, *unknown_preset), std::nullopt);

    // A group answers with its first child that has a kind, nested groups
    // walked in order; an operation without its own preset inherits the
    // group's.
    auto outer = operation::OperationGroup::create("Outer");
    auto inner = operation::OperationGroup::create("Inner");
    ASSERT_TRUE(outer->add_child(with(nullptr)));
    ASSERT_TRUE(outer->add_child(inner));
    ASSERT_TRUE(outer->add_child(with(laser_preset)));
    ASSERT_TRUE(inner->add_child(with(stray)));
    ASSERT_TRUE(inner->add_child(with(drag_preset)));
    // The walk meets the child without a preset, then in Inner the stray one, then the drag one,
    // which answers. The laser child stands after Inner and so does not count.
    EXPECT_EQ(project::node_machine_kind(p, *outer), ToolClass::Drag);
    auto inheriting = operation::OperationGroup::create("Inheriting");
    inheriting->core().set_tool_preset_id(laser_preset->id());
    ASSERT_TRUE(inheriting->add_child(with(nullptr)));
    // The child has no preset of its own, so the laser kind can only come from the preset set on
    // the group above it.
    ASSERT_TRUE(run.project->root_group()->add_child(inheriting));
    EXPECT_EQ(project::node_machine_kind(p, *inheriting), ToolClass::Laser);
    EXPECT_EQ(project::node_machine_kind(p, *operation::OperationGroup::create("E")), std::nullopt);

    // The first node with a kind decides: the one without a preset is passed over, and Outer's
    // drag wins over the spindle preset after it. When no node has a kind, or there are no nodes,
    // the answer is Spindle, as the two checks below show.
    EXPECT_EQ(project::default_machine_kind(p, {with(nullptr), outer, with(run.preset)}),
              ToolClass::Drag);
    EXPECT_EQ(project::default_machine_kind(p, {with(stray)}), ToolClass::Spindle);
    EXPECT_EQ(project::default_machine_kind(p, {}), ToolClass::Spindle);
}

TEST(MachineKind, TheResolverFindsToolsByOriginAndHoldsNoProject) {
    // Held by pointer so that the whole Job, project included, can be destroyed in the middle of
    // the test.
    auto run = std::make_unique<Job>();
    const tool::SharedTool copy = flat();
    const Uuid library_id = Uuid::new_v4();
    // The tool now answers to two ids, its own and this origin id. The resolver has to find it by
    // the origin id as well.
    copy->add_origin_id(library_id);
    run->project->add_tool(copy);
    const ToolResolver resolve = project::resolve_tool_by_id(run->project);
    EXPECT_EQ(resolve(run->cutter->id()), run->cutter);
    EXPECT_EQ(resolve(library_id), copy);
    EXPECT_EQ(resolve(Uuid::new_v4()), nullptr);

    const std::weak_ptr<project::Project> weak = run->project;
    run.reset();
    // Expires only if no strong reference is left, so a resolver that kept the project alive would
    // fail here.
    EXPECT_TRUE(weak.expired());
    // The tool itself still lives through copy, so the null comes from the project being gone. A
    // resolver may therefore be called after its project has ended.
    EXPECT_EQ(resolve(library_id), nullptr);
}

}  // namespace
}  // namespace rid_uri::generation::path_preparation_test
