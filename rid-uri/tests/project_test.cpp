/*
 * Exercises a project record through its public surface: creation defaults, setters, the operation
 * tree, tool and path lookups, and the readers that rebuild fields from database columns. Most
 * tests go through a small fixture that records the project's property events and reads the
 * generation state's request counter, so one edit can be judged on two separate effects: which
 * event it raised and whether it scheduled a generation. Those effects do not always go together,
 * and much of what is checked here is which setter does which. Tests that share one project run
 * their steps in order, each relying on the state left by the step before.
 */
#include "rid_uri/project/project.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/project/project_rows.hpp"

namespace rid_uri::project::project_test {
namespace {

using property::PropertyChangeEvent;
// NaN compares unequal to itself, which makes it a probe for how a setter detects change: plain
// comparison reports a change even when the same NaN is set twice.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Holds a fresh project and a log of the events it raises. The values given at creation matter to
// the tests: setting "Sign", "Oak" or 300 x 200 x 18 again is how they produce a no-change call.
struct Watched {
    std::shared_ptr<Project> project =
        Project::create("Sign", "Oak", Vec3{300, 200, 18}, Machine::create("Unconfigured"));
    std::vector<property::PropertyChangeEvent> seen;
    Watched() {
        // The listener captures this, so a Watched has to stay where it was built; a copy would
        // share the project while events kept landing in the first object's log. No property name
        // is given, so events of differing names arrive here.
        project->events()->add_listener(
            std::nullopt, [this](const property::PropertyChangeEvent& e) { seen.push_back(e); });
    }
    // A running counter, so tests compare it with a value taken just before the call and do not
    // rely on its absolute size.
    uint64_t requests() const { return project->generation_state()->requested_id(); }
    // Reduces the log to event names in the order they were raised, so an expected list checks
    // order and absence of extras at once.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : seen) {
            out.push_back(e.name);
        }
        return out;
    }
};

// These defaults are also the baseline for the setter tests: safe Z 5.0 and helix(3.0), for
// instance, are the values that later count as "unchanged".
TEST(ProjectRecord, NewProjectDefaults) {
    Watched w;
    Project& p = *w.project;
    EXPECT_EQ(p.id().version(), 4);
    EXPECT_EQ(p.name(), "Sign");
    EXPECT_EQ(p.material(), "Oak");
    EXPECT_EQ(p.stock_thickness(), 18.0);
    EXPECT_EQ(p.safe_z(), 5.0);
    EXPECT_EQ(p.clearance(), 3.0);
    EXPECT_TRUE(p.skim_lifts());
    EXPECT_EQ(p.z_datum(), ZDatum::StockTop);
    EXPECT_EQ(p.xy_zero(), (Xy{0, 0}));
    EXPECT_EQ(p.entry_strategy(), property::EntryStrategy::helix(3.0));
    EXPECT_EQ(p.work_offset(), std::nullopt);
    EXPECT_EQ(p.two_sided(), std::nullopt);
    EXPECT_EQ(p.notes(), std::nullopt);
    EXPECT_TRUE(p.parts().empty());
    EXPECT_TRUE(p.tools().empty());
    EXPECT_TRUE(p.tool_preset_snapshot().empty());
    EXPECT_EQ(p.root_group()->name(), "Root");
    // The root group has an id of its own, so a project id cannot be used to look it up.
    EXPECT_NE(p.root_group()->id(), p.id());
    EXPECT_EQ(p.root_group()->project(), w.project);
    EXPECT_EQ(p.generation_state()->project(), w.project);
    // The generation state raises its events on the project's own emitter, so a listener on the
    // project hears them too.
    EXPECT_EQ(p.generation_state()->events(), p.events());
    EXPECT_EQ(w.requests(), 0u);  // nothing scheduled by creation
    const OptimizationConfig o = p.optimization();
    EXPECT_EQ(o, (OptimizationConfig{0.001, 0.01, 0.01, 0.1, 15.0, 0.2, true, false}));
    EXPECT_EQ(p.optimization(), o);
    // Reading optimization() twice above returned defaults without storing them; the project still
    // counts as having no configuration of its own until one is set.
    EXPECT_FALSE(p.has_optimization());
}

TEST(ProjectRecord, PlaceholderMachine) {
    const Machine m = Machine::create("Unconfigured");
    EXPECT_EQ(m.name, "Unconfigured");
    EXPECT_EQ(m.id.version(), 4);
    EXPECT_EQ(m.manufacturer, "");
    EXPECT_EQ(m.min_rpm, 10000);
    EXPECT_EQ(m.max_rpm, 30000);
    EXPECT_EQ(m.max_feed_rate, 5000.0);
    EXPECT_EQ(m.max_cutting_rate, 3000.0);
    EXPECT_EQ(m.work_area, (Vec3{300, 300, 100}));
    EXPECT_TRUE(m.spindle_control);
    EXPECT_EQ(m.spin_up_time, 2.0);
    EXPECT_EQ(m.mist_coolant, (CoolantConfig{"M7", "M9"}));
    EXPECT_EQ(m.air_coolant, (CoolantConfig{"M8", "M9"}));
    EXPECT_EQ(m.gcode_dialect, GcodeDialect::Grbl);
    EXPECT_EQ(m.gcode_units, GcodeUnits::Mm);
    EXPECT_EQ(m.cutter_comp, CutterCompensation::Off);
    EXPECT_TRUE(m.laser_power_limit);
    EXPECT_FALSE(m.supports_tool_change);
    EXPECT_EQ(m.tool_table, std::nullopt);
    EXPECT_EQ(m.pin_row, MachinePinRow{});
    // Only the ends are trimmed: "  Shop  Bot \t" keeps the double space between the words.
    EXPECT_EQ(m.with_manufacturer("  Shop  Bot \t").manufacturer, "Shop  Bot");
}

// A tool occupies one pocket at a time, and pockets are numbered from 1 up to the pocket count.
TEST(ProjectRecord, ToolTableAssign) {
    ToolTable table;
    table.pockets = 8;
    const auto endmill =
        tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "E", tool::EndmillDims{6, 20, 50, 6, 2})
            .value();
    const auto a = endmill->id();
    ASSERT_TRUE(table.assign(1, a));
    // Assigning the same tool again moves it: pocket 1 is given up for pocket 3, so the table
    // still holds one entry.
    ASSERT_TRUE(table.assign(3, a));
    EXPECT_EQ(table.tools.size(), 1u);
    EXPECT_EQ(table.pocket_of(*endmill), 3);
    EXPECT_EQ(table.assign(9, a).error().message(), "Pocket 9 is not on a 8-pocket tool changer");
    // Pocket 0 is refused just like 9 in an 8-pocket table, because numbering starts at 1.
    EXPECT_EQ(table.assign(0, a).error().message(), "Pocket 0 is not on a 8-pocket tool changer");
}

// Runs one project through a table of setter calls and checks, for each, the exact events and
// whether the request counter rose by one. Many setters schedule even when the value is unchanged
// and no event is raised, while others, such as name, material, work offset and notes, schedule
// nothing even on a change.
TEST(ProjectSetters, EventsAndScheduling) {
    Watched w;
    Project& p = *w.project;
    // One row of the table: the call, the event names it must raise in order, and whether it must
    // add a generation request.
    struct Step {
        std::function<void()> call;
        std::vector<std::string> events;
        bool schedules;
    };
    // The order of rows matters, as each starts from what the previous ones left. Setting G54
    // twice, for example, gives an event the first time and none the second. Inserting or moving a
    // row can change what its neighbours should expect.
    const Step steps[] = {
        {[&] { p.set_skim_lifts(true); }, {}, true},
        {[&] { p.set_skim_lifts(false); }, {"skimLifts"}, true},
        {[&] { p.set_xy_zero(0, 0); }, {}, true},
        {[&] { p.set_xy_zero(kNan, 0); }, {"xyZero"}, true},
        {[&] { p.set_xy_zero(kNan, 0); }, {"xyZero"}, true},
        {[&] { p.set_work_offset(WorkOffset::G54); }, {"workOffset"}, false},
        {[&] { p.set_work_offset(WorkOffset::G54); }, {}, false},
        {[&] { p.set_back_work_offset(WorkOffset::G55); }, {"backWorkOffset"}, false},
        {[&] { p.set_z_datum(ZDatum::Spoilboard); }, {"zDatum"}, false},
        {[&] { p.set_z_datum(ZDatum::Spoilboard); }, {}, false},
        {[&] { p.set_notes(std::string("glue first")); }, {"notes"}, false},
        {[&] { p.set_notes(std::string("glue first")); }, {}, false},
        {[&] {
             // The position starts out unset, so this first value is a change.
             p.set_machine_position(Xy{10, 20});
         },
         {"machinePosition"},
         true},
        {[&] {
             // The same position again raises no event, yet a generation is still requested.
             p.set_machine_position(Xy{10, 20});
         },
         {},
         true},
        {[&] { p.set_machine_position(std::nullopt); }, {"machinePosition"}, true},
        {[&] {
             p.set_back_machine_position(Xy{kNan, 1});
         },
         {"backMachinePosition"},
         true},
        {[&] {
             // Repeating the call raises the event again, because the NaN in x makes the stored
             // position unequal to the new one.
             p.set_back_machine_position(Xy{kNan, 1});
         },
         {"backMachinePosition"},
         true},
        {[&] { p.set_safe_z(5.0); }, {}, true},
        {[&] { p.set_safe_z(8.0); }, {"safeZ"}, true},
        {[&] { p.set_clearance(kNan); }, {"clearance"}, true},
        {[&] { p.set_clearance(kNan); }, {"clearance"}, true},
        {[&] { p.set_entry_strategy(property::EntryStrategy::helix(3.0)); }, {}, true},
        {[&] { p.set_entry_strategy(property::EntryStrategy::helix(4.0)); },
         {"entryStrategy"},
         true},
        {[&] { p.set_entry_strategy(property::EntryStrategy::plunge()); }, {"entryStrategy"}, true},
        {[&] { p.set_optimization(OptimizationConfig{}); }, {}, true},
        {[&] { p.set_located_by(std::nullopt); }, {"locatedBy"}, true},
        {[&] { p.set_two_sided(std::nullopt); }, {}, false},
        {[&] { p.set_fixtures({}); }, {}, false},
        {[&] { p.set_machine(Machine::create("Mill")); }, {"machine"}, true},
        // Another record of the same machine: replaced without an event.
        {[&] { p.set_machine(p.machine()->with_manufacturer("Shop")); }, {}, true},
        {[&] { p.set_material("Oak"); }, {}, false},
        {[&] { p.set_material("Walnut"); }, {"material"}, false},
        {[&] { p.set_name("Sign"); }, {}, false},
        {[&] { p.set_name("Sign 2"); }, {"name"}, false},
        {[&] {
             // The stock still has its creation size here, so there is no event, only a request.
             p.set_stock(Vec3{300, 200, 18});
         },
         {},
         true},
        {[&] {
             // Leaves a thickness of negative zero behind, which the next row depends on.
             p.set_stock(Vec3{300, 200, -0.0});
         },
         {"stock"},
         true},
        {[&] {
             // -0.0 == 0.0 holds in ordinary floating-point comparison, but the stock setter tells
             // the two apart and raises an event.
             p.set_stock(Vec3{300, 200, 0.0});
         },
         {"stock"},
         true},
        {[&] {
             p.set_stock(Vec3{kNan, 200, 0.0});
         },
         {"stock"},
         true},
        {[&] {
             // NaN over NaN counts as unchanged for stock, even with the sign flipped, whereas
             // xyZero, clearance and backMachinePosition report a change each time. Swapping the
             // stock comparison for a plain == would break this row and the negative zero one.
             p.set_stock(Vec3{-kNan, 200, 0.0});
         },
         {},
         true},
    };
    int index = 0;
    for (const Step& step : steps) {
        // Log and counter are both reset to a baseline per row, so a failure points at one call
        // and does not carry into the rows after it.
        w.seen.clear();
        const uint64_t before = w.requests();
        step.call();
        EXPECT_EQ(w.names(), step.events) << "step " << index;
        // The rise must be exactly one, so a setter that scheduled twice would fail here as well.
        EXPECT_EQ(w.requests(), before + (step.schedules ? 1 : 0)) << "step " << index;
        ++index;
    }
    // Only x was given as NaN; y is stored independently and stays 0.
    EXPECT_EQ(p.xy_zero().y, 0.0);
    // The default configuration set in the table raised no event, since it equals what was already
    // reported, but it is now stored as the project's own.
    EXPECT_TRUE(p.has_optimization());
    EXPECT_EQ(p.safe_z(), 8.0);
}

// Checks the payload of events, not just their names: the type held in old_value and new_value
// differs by property, and a reader has to ask for the right one.
TEST(ProjectSetters, EventValues) {
    Watched w;
    w.project->set_work_offset(WorkOffset::G56);
    // Stops the test if nothing was recorded, since the next lines index the first event.
    ASSERT_EQ(w.seen.size(), 1u);
    // An unset property is reported as an absent old value, not as some default work offset.
    EXPECT_FALSE(w.seen[0].old_value.has_value());
    EXPECT_EQ(*w.seen[0].new_value->get<WorkOffset>(), WorkOffset::G56);
    w.seen.clear();
    w.project->set_xy_zero(1.5, 2.5);
    EXPECT_EQ(*w.seen[0].old_value->get<Xy>(), (Xy{0, 0}));
    EXPECT_EQ(*w.seen[0].new_value->get<Xy>(), (Xy{1.5, 2.5}));
    w.seen.clear();
    const Uuid placeholder = w.project->machine()->id;
    const Machine mill = Machine::create("Mill");
    w.project->set_machine(mill);
    // A machine event carries the ids of the two machines, not the records. That fits the setter
    // treating a different record with the same id as no change to announce.
    EXPECT_EQ(*w.seen[0].old_value->get<Uuid>(), placeholder);
    EXPECT_EQ(*w.seen[0].new_value->get<Uuid>(), mill.id);
    EXPECT_EQ(*w.project->machine(), mill);
    w.seen.clear();
    w.project->set_name("Board");
    EXPECT_EQ(*w.seen[0].old_value->get<std::string>(), "Sign");
    EXPECT_EQ(*w.seen[0].new_value->get<std::string>(), "Board");
    w.seen.clear();
    w.project->set_stock(Vec3{600, 300, 12});
    EXPECT_EQ(*w.seen[0].old_value->get<Vec3>(), (Vec3{300, 200, 18}));
    EXPECT_EQ(*w.seen[0].new_value->get<Vec3>(), (Vec3{600, 300, 12}));
    w.seen.clear();
    w.project->set_auto_generate_toolpaths(false);
    EXPECT_EQ(w.names(), std::vector<std::string>{"autoGenerateToolpaths"});
}

// Requesting and queueing are separate steps: the counter keeps rising while automatic generation
// is off, but no job is put in the queue.
TEST(ProjectSetters, AutoGenerateOffCountsRequestsButQueuesNoRun) {
    Watched w;
    w.project->set_auto_generate_toolpaths(false);
    const auto queued = [&] {
        size_t count = 0;
        for (const auto& job : generation::GenerationQueue::instance().jobs()) {
            // The queue is shared by the whole process and may hold jobs of other projects, so
            // only those pointing at this project's state are counted. Jobs hold that state
            // weakly; lock() gives null once it is gone, which matches nothing here.
            count += job.state.lock() == w.project->generation_state() ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(queued(), 0u);  // switching it off queued nothing
    const uint64_t before = w.requests();
    w.project->set_stock(Vec3{1, 2, 3});
    w.project->set_machine(Machine::create("Mill"));
    // One request for the stock and one for the machine, even though neither can start a run.
    EXPECT_EQ(w.requests(), before + 2);
    EXPECT_EQ(queued(), 0u);
    w.project->set_auto_generate_toolpaths(true);
    // Switching generation back on does not queue a run for the two requests that piled up
    // meanwhile.
    EXPECT_EQ(queued(), 0u);
}

TEST(ProjectSetters, KeepOutAndWasteNoticesFireOnlyOnAChange) {
    Watched w;
    Project& p = *w.project;
    // The id and all dimensions are fixed, so two clamps built here differ only in their frame.
    const auto clamp = [](Frame frame) {
        return validate_keep_out(Uuid::parse("50000000-0000-4000-8000-000000000005").value(),
                                 "Clamp", KeepOutRectangle{0, 0, 10, 10}, 0, 20, 0, frame)
            .value();
    };
    p.set_keep_outs({clamp(Frame::Work)});
    uint64_t before = w.requests();
    // The argument is the list as it was before an edit; it is compared with the keep-outs the
    // project holds now.
    p.notify_keep_outs_changed({clamp(Frame::Work)});
    EXPECT_TRUE(w.seen.empty());
    EXPECT_EQ(w.requests(), before + 1);  // scheduled all the same
    p.notify_keep_outs_changed({clamp(Frame::Machine)});
    ASSERT_EQ(w.names(), std::vector<std::string>{"keepOuts"});
    // The old value is the list passed in, with the Machine frame, and the new value is the
    // project's current list. Swapping the two would reverse the change for listeners.
    EXPECT_EQ(w.seen[0].old_value->get<std::vector<KeepOut>>()->front().frame, Frame::Machine);
    EXPECT_EQ(*w.seen[0].new_value->get<std::vector<KeepOut>>(), p.keep_outs());

    w.seen.clear();
    before = w.requests();
    const Uuid a = Uuid::new_v4();
    const Uuid b = Uuid::new_v4();
    const WasteArea ab = WasteArea::create({a, b}, -2, WasteSide::Inside).value();
    // The same two ids in the opposite order make a different waste area, so the comparison
    // further down must report a change.
    const WasteArea ba = WasteArea::create({b, a}, -2, WasteSide::Inside).value();
    notify_waste_areas_changed(*p.events(), {ab}, {ab});
    EXPECT_TRUE(w.seen.empty());
    notify_waste_areas_changed(*p.events(), {ab}, {ba});
    EXPECT_EQ(w.names(), std::vector<std::string>{"wasteAreas"});
    EXPECT_EQ(w.requests(), before);  // the waste notice schedules nothing
    // A NaN never equals itself, so a list holding one always counts as changed.
    WasteArea nan_area = ab;
    // Set on the struct directly, after creation, so the value does not pass through
    // WasteArea::create.
    nan_area.end_depth = kNan;
    w.seen.clear();
    notify_waste_areas_changed(*p.events(), {nan_area}, {nan_area});
    EXPECT_EQ(w.names(), std::vector<std::string>{"wasteAreas"});
}

// Follows a change through the operation tree: a node raises its own event, each parent relays it
// as "children", and when it reaches the root the project schedules a generation. "project" events
// are the exception and stop at the node that raised them.
TEST(ProjectTree, ChangesClimbToRootAndScheduleExceptProjectEvents) {
    Watched w;
    auto root = w.project->root_group();
    // Recorders go on before the tree is built, so each node's own listener
    // runs before the relay its parent registers.
    std::vector<std::string> order;
    const auto record = [&order](operation::OperationGroup& g) {
        // Logs as "group:event", so the sequence across several nodes can be compared as one flat
        // list.
        g.core().events().add_listener(std::nullopt,
                                       [&order, &g](const property::PropertyChangeEvent& e) {
                                           order.push_back(g.name() + ":" + e.name);
                                       });
    };
    auto top = operation::OperationGroup::with_id(lib_base::Uuid::new_v4(), "Top", true, false);
    top->set_side(operation::Side::Top);
    auto group = operation::OperationGroup::create("Pockets");
    auto inner = operation::OperationGroup::create("Inner");
    for (auto* g : {inner.get(), group.get(), top.get(), root.get()}) {
        record(*g);
    }
    ASSERT_TRUE(root->add_child(top));
    // A Top side group already sits under the root, so it is returned and no second one is made.
    EXPECT_EQ(ensure_side_group(*w.project, operation::Side::Top), top);
    EXPECT_EQ(top->project(), w.project);
    ASSERT_TRUE(group->add_child(inner));
    const uint64_t before = w.requests();
    ASSERT_TRUE(top->add_child(group));  // "project" events below, then "children" up the tree
    EXPECT_EQ(inner->project(), w.project);
    // Both "Pockets" and "Inner" received a project, but only the single "children" event that
    // reached the root counts, hence one request and not three.
    EXPECT_EQ(w.requests(), before + 1);
    order.clear();
    inner->set_expanded(true);
    // The node's own event comes first, then one relay per ancestor from the bottom up.
    EXPECT_EQ(order, (std::vector<std::string>{"Inner:expanded", "Pockets:children", "Top:children",
                                               "Root:children"}));
    EXPECT_EQ(w.requests(), before + 2);
    order.clear();
    inner->set_expanded(true);  // same value: nothing
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(w.requests(), before + 2);

    // A subtree attached to a project: "project" on each node, no "children".
    order.clear();
    auto other = Project::create("Other", "", Vec3{1, 1, 1}, Machine::create("M"));
    group->set_project(other);
    EXPECT_EQ(order, (std::vector<std::string>{"Pockets:project", "Inner:project"}));
    // No "children" event was raised, so nothing reached the first project's root and its counter
    // stands still.
    EXPECT_EQ(w.requests(), before + 2);
}

TEST(ProjectTree, RemoveAndReorderChildren) {
    auto root = operation::OperationGroup::create("Root");
    auto a = operation::OperationGroup::create("A");
    auto b = operation::OperationGroup::create("B");
    ASSERT_TRUE(root->add_child(a));
    ASSERT_TRUE(root->add_child(b));
    // The call still succeeds for a child already present; the count below shows it was not added
    // twice.
    ASSERT_TRUE(root->add_child(a));  // same id: ignored
    EXPECT_EQ(root->child_count(), 2u);
    int children_events = 0;
    // Registered after the children were added, so the count starts at zero for the edits that
    // follow.
    root->core().events().add_listener(
        "children", [&](const property::PropertyChangeEvent&) { ++children_events; });
    // A new order must name each current child exactly once: {b, b} repeats one and leaves out a,
    // and {b} is too short. Both are refused without an event, as the count of 1 after the valid
    // call shows.
    EXPECT_FALSE(root->reorder_children({b, b}));
    EXPECT_FALSE(root->reorder_children({b}));
    EXPECT_TRUE(root->reorder_children({b, a}));
    EXPECT_EQ(root->children()[0], b);
    EXPECT_EQ(children_events, 1);
    root->remove_child(a);
    EXPECT_EQ(children_events, 2);
    EXPECT_EQ(a->core().parent(), nullptr);
    // A new group starts collapsed, so this is a real change on a; the unchanged count shows that
    // removal also disconnected the relay to the old parent.
    a->set_expanded(true);  // no longer relayed
    EXPECT_EQ(children_events, 2);
    root->remove_child(a);  // not a child: nothing
    EXPECT_EQ(children_events, 2);
    // Moving a node to another group takes it out of the first.
    auto c = operation::OperationGroup::create("C");
    // A node has one parent at a time, so adding b here detaches it from root with no separate
    // remove call.
    ASSERT_TRUE(c->add_child(b));
    EXPECT_EQ(root->child_count(), 0u);
    EXPECT_EQ(b->core().parent(), c);
}

TEST(ProjectTree, SideOfANode) {
    Watched w;
    auto bottom = ensure_side_group(*w.project, operation::Side::Bottom);
    auto inner = operation::OperationGroup::create("G");
    ASSERT_TRUE(bottom->add_child(inner));
    auto leaf = operation::OperationGroup::create("Leaf");
    ASSERT_TRUE(inner->add_child(leaf));
    // The side is inherited from the side group above, through any groups in between: the leaf is
    // two levels below the Bottom group and still reports Bottom.
    EXPECT_EQ(leaf->core().side(), operation::Side::Bottom);
    EXPECT_EQ(inner->core().side(), operation::Side::Bottom);
    // The side group itself has no side group above it, so its core reports Top although it stands
    // for Bottom.
    EXPECT_EQ(bottom->core().side(), operation::Side::Top);
    // A plain lookup gives null for a side that has no group, whereas ensure_side_group creates
    // one.
    EXPECT_EQ(side_group(*w.project, operation::Side::Top), nullptr);
    // A side group is refused by a group that has a parent.
    ASSERT_TRUE(inner->add_child(ensure_side_group(*w.project, operation::Side::Bottom)));
    EXPECT_EQ(inner->child_count(), 1u);
}

// A tool can be found by its own id or by an origin id it was given. Own ids are tried over the
// whole list first; only then does the earliest tool with a matching origin answer.
TEST(ProjectTools, FindToolPrefersOwnIds) {
    Watched w;
    Project& p = *w.project;
    const tool::EndmillDims dims{6, 20, 50, 6, 2};
    const auto library_id = lib_base::Uuid::new_v4();
    auto first = tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "A", dims).value();
    first->add_origin_id(library_id);
    auto second = tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "B", dims).value();
    second->add_origin_id(library_id);
    auto own = tool::FlatEndmill::create(library_id, "C", dims).value();
    EXPECT_TRUE(p.tools().empty());
    EXPECT_EQ(p.find_tool(library_id), nullptr);
    p.add_tool(first);
    p.add_tool(second);
    EXPECT_EQ(p.find_tool(library_id), first);  // the earlier copy
    const auto snapshot = p.tools();
    p.add_tool(own);
    // Added last, yet it beats the two earlier tools that merely name this id as an origin.
    EXPECT_EQ(p.find_tool(library_id), own);  // its own id wins
    EXPECT_EQ(snapshot.size(), 2u);           // later additions stay out of a snapshot
    EXPECT_EQ(find_tool(*p.tool_list(), second->id()), second);
    const WeakProject weak = w.project->downgrade();
    EXPECT_EQ(weak.upgrade(), w.project);
    // The weak handle reaches the live tool list, so it sees all three tools, unlike the snapshot
    // taken earlier.
    EXPECT_EQ(weak.tools->snapshot().size(), 3u);
}

// Removal matches an entry's own id only and takes out all entries with that id, for tools and
// presets alike. This is narrower than find_tool, which also answers to origin ids.
TEST(ProjectTools, RemovalByIdKeepsTheOthersInOrder) {
    Watched w;
    Project& p = *w.project;
    // Tools of different sizes, so that adoption does not match them up.
    const auto dims = [](double diameter) { return tool::EndmillDims{diameter, 20, 50, 6, 2}; };
    const auto library_id = lib_base::Uuid::new_v4();
    auto a = tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "A", dims(3)).value();
    auto b = tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "B", dims(4)).value();
    b->add_origin_id(library_id);
    // A distinct tool that shares b's id, so removal has to deal with two entries, the second of
    // them at the end of the list.
    auto b_twin = tool::FlatEndmill::create(b->id(), "B again", dims(5)).value();
    auto c = tool::FlatEndmill::create(lib_base::Uuid::new_v4(), "C", dims(6)).value();
    for (const auto& t : {a, b, c, b_twin}) {
        p.add_tool(t);
    }
    const auto preset = [](const tool::SharedTool& t) {
        return tool::ToolPreset::create(lib_base::Uuid::new_v4(), "P", std::nullopt, t,
                                        std::nullopt);
    };
    const auto pa = preset(a);
    const auto pb = preset(b);
    const auto pc = preset(c);
    for (const auto& q : {pa, pb, pc, pb}) {
        p.add_tool_preset(q);
    }

    // An id that names nothing, or only names an origin, removes nothing and
    // schedules nothing.
    uint64_t before = w.requests();
    // This id would find b through its origin, but removal does not follow origins; otherwise
    // removing one tool could take out a different one.
    EXPECT_EQ(p.remove_tool(library_id), nullptr);
    EXPECT_EQ(p.remove_tool_preset(library_id), nullptr);
    EXPECT_EQ(w.requests(), before);
    EXPECT_EQ(p.tools().size(), 4u);
    EXPECT_EQ(p.tool_preset_snapshot().size(), 4u);

    // Every entry of the id goes, the first is given back, the others keep
    // their order, and a generation is requested.
    EXPECT_EQ(p.remove_tool_preset(pb->id()), pb);
    EXPECT_GT(w.requests(), before);
    // Four entries were pa, pb, pc, pb; both pb entries go, leaving pa and pc in their order.
    EXPECT_EQ(p.tool_preset_snapshot(), (std::vector<tool::SharedToolPreset>{pa, pc}));
    EXPECT_EQ(p.find_tool_preset(pb->id()), nullptr);

    before = w.requests();
    EXPECT_EQ(p.remove_tool(b->id()), b);
    EXPECT_GT(w.requests(), before);
    EXPECT_EQ(p.tools(), (std::vector<tool::SharedTool>{a, c}));
    // The origin id led only to b, so it resolves to nothing once b is gone.
    EXPECT_EQ(p.find_tool(library_id), nullptr);
    // The presets are not touched by a tool's removal.
    EXPECT_EQ(p.tool_preset_snapshot().size(), 2u);

    // Removed entries come back through adoption.
    ASSERT_TRUE(Project::adopt_tool(w.project->downgrade(), b).has_value());
    ASSERT_TRUE(Project::adopt_tool_preset(w.project->downgrade(), pb).has_value());
    EXPECT_EQ(p.find_tool(b->id()), b);
    EXPECT_EQ(p.find_tool_preset(pb->id()), pb);
}

// Reads four stored rows, each mixing valid, missing and malformed columns, to fix which problems
// give an error, which read as absent and which leave the project as it was.
TEST(ProjectRows, SetupColumnReaders) {
    auto db = persistence::Database::open_in_memory().value();
    ASSERT_TRUE(db.execute(
        "CREATE TABLE project (xy_zero_x REAL, xy_zero_y REAL, back_work_offset TEXT, "
        "two_sided_turn TEXT, pin1_x REAL, pin1_y REAL, pin2_x REAL, pin2_y REAL, "
        "pin_hole_diameter REAL, pin_pitch REAL, fixtures TEXT, located_by TEXT);"
        "INSERT INTO project VALUES (1, NULL, 'G59', 'END_FOR_END', 10, 20, 40, 20, NULL, NULL, "
        "NULL, 'not-a-uuid');"
        "INSERT INTO project VALUES (1, 2, 'g54', 'SIDE_OVER_SIDE', 10, 20, 10, 120, 6, 0, "
        "'fixtures = 3', '67e55044-10b1-426f-9247-bb680e5fe0c8');"
        "INSERT INTO project VALUES (NULL, NULL, NULL, 'SIDEWAYS', 0, 0, 0, 0, 0, 0, "
        "'fixtures = [1]', NULL);"
        "INSERT INTO project VALUES (NULL, NULL, NULL, NULL, 0, 0, 0, 0, 0, 0, NULL, NULL);"));
    // Rows must come back in insertion order, because each step() below is followed by checks
    // written for that particular row.
    auto stmt = db.prepare("SELECT * FROM project ORDER BY rowid").value();

    Watched w;
    w.project->set_fixtures(parse_fixtures_toml("").value());

    ASSERT_TRUE(stmt.step().value());
    // Row one has x = 1 and a null y; half a point reads as no point at all.
    EXPECT_EQ(read_xy_columns(stmt, "xy_zero_x", "xy_zero_y").value(), std::nullopt);
    EXPECT_EQ(read_work_offset_column(stmt, "back_work_offset").value(), WorkOffset::G59);
    auto pins = read_two_sided_columns(stmt);
    ASSERT_FALSE(pins);
    EXPECT_EQ(pins.error().kind(), CamError::Kind::Storage);
    // The null diameter reaches the pin check as 0 and is refused there. The reader passes that
    // failure on as a storage error with its own prefix.
    EXPECT_EQ(pins.error().message(),
              "Invalid pin pair: Pin hole diameter must be positive, got 0");
    auto located = read_fixture_columns(stmt, *w.project);
    ASSERT_FALSE(located);
    EXPECT_EQ(located.error().kind(), CamError::Kind::Storage);
    // Only the prefix is compared, leaving the wording of the id parser's message free to change.
    EXPECT_TRUE(located.error().message().starts_with("Invalid located_by: "));

    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(read_xy_columns(stmt, "xy_zero_x", "xy_zero_y").value(), (Xy{1, 2}));
    // Offset names are case-sensitive: 'g54' is not recognised and reads as no offset, without an
    // error. An unknown turn, by contrast, is an error.
    EXPECT_EQ(read_work_offset_column(stmt, "back_work_offset").value(), std::nullopt);
    auto sos = read_two_sided_columns(stmt).value();
    // The pins sit at the same x, 100 apart in y, with a hole diameter of 6. A pitch of 0 does not
    // stand in the way, while a diameter of 0 did in the row before.
    ASSERT_TRUE(sos);
    EXPECT_EQ(sos->turn, Turn::SideOverSide);
    w.seen.clear();
    const uint64_t before = w.requests();
    ASSERT_TRUE(read_fixture_columns(stmt, *w.project));
    EXPECT_EQ(w.project->located_by()->to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
    // The text 'fixtures = 3' parses but holds no list of fixtures, so the fixtures stay empty
    // without an event. The one event and the one request come from located_by.
    EXPECT_EQ(w.names(), std::vector<std::string>{"locatedBy"});
    EXPECT_EQ(w.requests(), before + 1);

    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(read_two_sided_columns(stmt).error().message(), "Unknown turn: SIDEWAYS");
    auto bad_fixtures = read_fixture_columns(stmt, *w.project);
    ASSERT_FALSE(bad_fixtures);
    // An array whose entry lacks the required fields is an error, unlike the plain number in the
    // row before.
    EXPECT_EQ(bad_fixtures.error().message(), "Invalid fixtures: Missing required field: frame");

    ASSERT_TRUE(stmt.step().value());
    // A null turn means the project is not two-sided, and the zero pin columns are then no cause
    // for an error.
    EXPECT_EQ(read_two_sided_columns(stmt).value(), std::nullopt);
    const std::string doc =
        "[[fixtures]]\nframe = \"WORK\"\nid = \"6f1c2a3e-8b4d-4e5f-9a0b-1c2d3e4f5a6b\"\n"
        "at = [0, 0]\n[fixtures.fixture]\nkind = \"CLAMP\"\n"
        "id = \"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\"\nname = \"C\"\n"
        "[[fixtures.fixture.solids]]\nshape = \"CIRCLE\"\ncentre = [0, 0]\nradius = 5\n"
        "name = \"s\"\nbottom = 0\ntop = 10\n";
    w.project->set_fixtures(parse_fixtures_toml(doc).value());
    ASSERT_TRUE(read_fixture_columns(stmt, *w.project));
    EXPECT_EQ(w.project->fixtures().size(), 1u);  // a null column keeps them
    // The two null columns act differently: fixtures keep their current value, while located_by is
    // cleared of the id read from the second row.
    EXPECT_EQ(w.project->located_by(), std::nullopt);
}

// Path lookups answer from the project's index; the scan over the parts is
// the reference, so both must agree after every edit of the part list.
TEST(ProjectParts, FindPathFollowsThePartList) {
    auto project = Project::create("Nest", "Oak", Vec3{300, 200, 18}, Machine::create("M"));
    // Builds a one-segment path from x = 0 to x = 10 at the given y. Passing an id makes a second
    // path object under an existing id, which the duplicate and replacement cases need.
    const auto line = [](double y, std::optional<Uuid> id = std::nullopt) {
        return std::make_shared<path::BasePath>(
            id.value_or(Uuid::new_v4()), "p",
            path::SegmentList{path::PathSegment::line({0, y, 0}, {10, y, 0})}, false);
    };
    const auto part_of = [](std::vector<path::PathPtr> paths) {
        part::PathMap map;
        for (auto& p : paths) {
            map.emplace(p->id(), p);
        }
        return std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", std::move(map));
    };
    auto a1 = line(1);
    auto shared_a = line(2);
    // Pointers are compared below, so shared_a and shared_b stay distinguishable in spite of the
    // common id.
    auto shared_b = line(3, shared_a->id());  // a second part holds the same id
    auto b1 = line(4);
    auto part_a = part_of({a1, shared_a});
    auto part_b = part_of({shared_b, b1});
    // The last id belongs to no path, so the comparison also covers a lookup that finds nothing.
    std::vector<Uuid> ids{a1->id(), shared_a->id(), b1->id(), Uuid::new_v4()};
    const auto agrees = [&](const char* when) {
        for (const Uuid& id : ids) {
            // The qualified name calls the base class version directly and bypasses the project's
            // own lookup, giving a scan to compare with the index. The ids are captured by
            // reference, so those added later are checked too.
            EXPECT_EQ(project->find_path(id), project->operation::ProjectLink::find_path(id))
                << when << " " << id.to_string();
        }
    };

    // Looks up the id before its part exists, so an index that remembered this miss would fail
    // once the part is added.
    EXPECT_EQ(project->find_path(a1->id()), nullptr);
    project->add_part(part_a);
    project->add_part(part_b);
    EXPECT_EQ(project->find_path(a1->id()), a1);
    EXPECT_EQ(project->find_path(shared_a->id()), shared_a);  // the first part in order
    EXPECT_EQ(project->find_path(b1->id()), b1);
    agrees("both parts");

    // A part added after a lookup is found; a path replaced under its id is
    // the one answered.
    auto c1 = line(5);
    ids.push_back(c1->id());
    project->add_part(part_of({c1}));
    EXPECT_EQ(project->find_path(c1->id()), c1);
    auto b1_moved = line(6, b1->id());
    // The edit is made on the part, not through the project, so the index has to notice changes
    // inside parts as well as changes to the part list.
    ASSERT_TRUE(part_b->replace_path(b1->id(), b1_moved));
    EXPECT_EQ(project->find_path(b1->id()), b1_moved);
    agrees("after adding");

    // Removing the first holder exposes the second.
    project->remove_part(*part_a);
    EXPECT_EQ(project->find_path(a1->id()), nullptr);
    // The shared id must not vanish with part_a; part_b still holds a path under it, and that one
    // now answers.
    EXPECT_EQ(project->find_path(shared_a->id()), shared_b);
    agrees("after removing");

    // A layer's path is its transformed one, rebuilt when the layer changes.
    auto d1 = line(7);
    ids.push_back(d1->id());
    auto moved =
        part::TransformPart::create(part_of({d1}), "T", part::Pivot::custom(0, 0), 5, 0, 1.0, 0.0)
            .value();
    project->add_part(moved);
    // Looks the path up afresh on each call; a kept pointer would go on showing the geometry from
    // before the parameters changed.
    const auto start_x = [&] { return project->find_path(d1->id())->segments()->front().start.x; };
    // The line starts at x = 0 and the layer shifts it by 5; with translate_x at 8 the same lookup
    // gives 8, measured from the source path and not added to the earlier shift.
    EXPECT_DOUBLE_EQ(start_x(), 5.0);
    part::TransformParams params = moved->params();
    params.translate_x = 8;
    ASSERT_TRUE(moved->set_params(params));
    EXPECT_DOUBLE_EQ(start_x(), 8.0);
    // Both routes must yield the same path object, not merely equal geometry.
    EXPECT_EQ(moved->path(d1->id()), project->find_path(d1->id()));
    agrees("with a layer");
}

}  // namespace
}  // namespace rid_uri::project::project_test
