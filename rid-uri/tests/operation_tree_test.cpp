/*
 * Exercises the operation tree through its public calls: how nodes find tools, paths and depths
 * through their project, how groups combine, copy and move their children, and how settings
 * resolve from operation to group to default. Nearly all tests build a project, hang groups and
 * stub operations under its root group and then read values back from a node. Nodes reach the
 * project through their parents without owning it, so the test's own pointer decides how long
 * lookups work. One test applies random edits from a fixed seed and then checks the links between
 * parents and children and that all nodes are freed.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_voxel/union_volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project::operation_tree_test {
namespace {

using lib_base::Uuid;
using operation::OperationGroup;
using operation::SharedNode;
using test_support::BoxVolume;
using test_support::new_project;
using test_support::PeckSettings;
using test_support::preset_for;
using test_support::TestOperation;

// The corners run counter-clockwise with y up, which makes the signed area positive: square(0, 0,
// 10) gives 100.
lib_polygon::PolygonSet square(double x, double y, double size) {
    return lib_polygon::PolygonSet(
        {lib_polygon::Polygon::create({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}})
             .value()});
}

// Sums the polygons as they are, without merging, so two overlapping squares left side by side in
// a set would count their overlap twice.
double area(const lib_polygon::PolygonSet& set) {
    double total = 0.0;
    for (const auto& p : set.polygons()) {
        total += p.signed_area();
    }
    return total;
}

// Records the names of the events a support fires.
struct Names {
    std::vector<std::string> seen;
    // The listener keeps this pointer, so the object must stay where it was built for as long as
    // the support can fire.
    explicit Names(property::PropertyChangeSupport& support) {
        support.add_listener(std::nullopt, [this](const property::PropertyChangeEvent& e) {
            seen.push_back(e.name);
        });
    }
};

TEST(OperationCoreLinks, EndDepthPresetsAndTools) {
    auto project = new_project(12);
    auto op = TestOperation::create("Pocket 1");
    ASSERT_TRUE(project->root_group()->add_child(op));
    // No end depth was set, so it is derived from the stock: 12 thick with the top at 0 gives -12.
    EXPECT_EQ(op->core().end_depth(), -12.0);
    EXPECT_DOUBLE_EQ(op->cut_depth(), 12.0);
    EXPECT_EQ(op->retract_heights()[2], project->safe_z());

    // With explicit_end true, the stock thickness is not filled in, and an end depth nobody has
    // set reads as none.
    auto fixed = TestOperation::create("Bore", true);
    ASSERT_TRUE(project->root_group()->add_child(fixed));
    EXPECT_EQ(fixed->core().end_depth(), std::nullopt);

    // Tools reach the operation through the presets: own first, then the
    // nearest group's; an id the project does not hold is no preset.
    const tool::EndmillDims dims{6, 20, 50, 6, 2};
    auto endmill = tool::FlatEndmill::create(Uuid::new_v4(), "6 mm", dims).value();
    auto laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                         tool::LaserSpec{"m", 0.1, 0.2, 1000, 2, 5});
    project->add_tool(endmill);
    project->add_tool(laser);
    auto group = OperationGroup::create("G");
    ASSERT_TRUE(project->root_group()->add_child(group));
    auto inside = TestOperation::create("Inside");
    ASSERT_TRUE(group->add_child(inside));
    group->core().set_tool_preset_id(preset_for(*project, endmill, "rough")->id());
    inside->core().set_tool_preset_id(Uuid::new_v4());
    EXPECT_EQ(inside->core().tool_preset(), nullptr);
    EXPECT_EQ(inside->core().inherited_tool_preset()->name(), "rough");
    EXPECT_EQ(inside->core().tool(), endmill);
    EXPECT_EQ(inside->core().end_depth(), -12.0);
    EXPECT_FALSE(inside->dynamic_power_tool());

    const auto burn = preset_for(*project, laser, "burn");
    inside->core().set_tool_preset_id(burn->id());
    // This id does resolve, so the operation's own preset now hides the group's "rough", and the
    // tool changes from endmill to laser without any edit to the group.
    EXPECT_EQ(inside->core().tool_preset(), burn);
    EXPECT_EQ(inside->effective_tool_preset(), burn);
    EXPECT_EQ(inside->core().tool(), laser);
    EXPECT_EQ(inside->core().end_depth(), std::nullopt);  // a laser has no depth
    // The cut depth is still the stock thickness here, so it cannot be worked out from
    // end_depth(), which is none.
    EXPECT_DOUBLE_EQ(inside->cut_depth(), 12.0);
    EXPECT_TRUE(inside->dynamic_power_tool());
}

TEST(OperationCoreLinks, EdgeIslandsAndAFreedProject) {
    auto project = new_project();
    auto edge = std::make_shared<path::BasePath>(
        path::BasePath::create("outline", {path::PathSegment::line({0, 0, 0}, {10, 0, 0})}, false));
    auto island = std::make_shared<path::BasePath>(
        path::BasePath::create("hole", {path::PathSegment::line({1, 1, 0}, {2, 1, 0})}, false));
    part::PathMap paths;
    paths.emplace(edge->id(), edge);
    paths.emplace(island->id(), island);
    // The operation finds its paths by id among the project's parts, so the part has to be added
    // before edge() and islands() can answer.
    project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", paths));
    auto op = TestOperation::create("Contour");
    ASSERT_TRUE(project->root_group()->add_child(op));
    op->set_edge(edge.get());
    op->add_island(*island);
    op->core().add_island(Uuid::new_v4());  // no such path: skipped
    // set_edge() was given a bare pointer, yet the shared pointer held by the part comes back,
    // because the path is looked up again on reading.
    EXPECT_EQ(op->edge(), edge);
    EXPECT_EQ(op->islands(), std::vector<path::PathPtr>{island});

    // The tree keeps no project alive; every reader then answers none.
    std::weak_ptr<Project> weak = project;
    // This drops the last strong pointer to the project while op is still held, so a node that
    // owned its project would make the next check fail.
    project.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(op->project(), nullptr);
    // The test still holds the edge path itself; the answer is null because the way to it led
    // through the project.
    EXPECT_EQ(op->edge(), nullptr);
    EXPECT_TRUE(op->islands().empty());
    EXPECT_EQ(op->core().tool(), nullptr);
    EXPECT_EQ(op->core().end_depth(), std::nullopt);
    // With no project there is no stock to measure, so the depth falls to 0, while the retract
    // height below falls back to a fixed 30.
    EXPECT_DOUBLE_EQ(op->cut_depth(), 0.0);
    EXPECT_EQ(op->retract_heights()[2], 30.0);
    // Clearing works on the stored ids and needs no project, so the id that never matched a path
    // goes too.
    op->clear_islands();
    EXPECT_TRUE(op->core().island_ids().empty());
}

TEST(OperationCoreLinks, EntryPointFiresOnlyOnAChange) {
    auto op = TestOperation::create("Pocket");
    Names names(op->core().events());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    op->core().set_entry_point(std::nullopt);        // none to none
    op->core().set_entry_point(Point3D{1, nan, 0});  // fires
    // A plain floating-point comparison would call NaN different from itself and fire again, so
    // the setter has to treat two NaN coordinates as equal.
    op->core().set_entry_point(Point3D{1, nan, 0});  // NaN equals NaN
    op->core().set_entry_point(Point3D{1, 2, 0});    // fires
    op->core().set_entry_point(std::nullopt);        // fires
    // Five calls give three events: none to none and the repeated NaN point stay silent.
    EXPECT_EQ(names.seen, (std::vector<std::string>{"entryPoint", "entryPoint", "entryPoint"}));
    EXPECT_EQ(op->core().entry_point(), std::nullopt);
}

TEST(OperationGroups, FootprintVolumeAndIssuesCombineTheChildren) {
    auto group = OperationGroup::create("G");
    const auto grid = lib_voxel::VoxelGrid::create({0, 0, -12, 10, 10, 0}, 1.0).value();
    // An empty group is no error here: the result is good and holds an empty optional, and the
    // volume below is a good result holding null.
    EXPECT_EQ(group->footprint().value(), std::nullopt);
    EXPECT_EQ(group->volume(grid).value(), nullptr);
    const auto lonely = group->issues();
    ASSERT_EQ(lonely.size(), 1u);
    EXPECT_EQ(lonely[0], check::ValidationIssue::create(check::Severity::Critical, "G",
                                                        "Operation group 'G' has no operations"));

    auto a = TestOperation::create("A");
    auto b = TestOperation::create("B");
    a->region = square(0, 0, 10);
    b->region = square(5, 0, 10);
    a->box = lib_voxel::VoxelBox{0, 0, 0, 1, 1, 1};
    b->box = lib_voxel::VoxelBox{5, 5, 5, 6, 6, 6};
    a->found = {check::ValidationIssue::create(check::Severity::Warning, "A", "first")};
    b->found = {check::ValidationIssue::create(check::Severity::Info, "B", "second")};
    ASSERT_TRUE(group->add_child(a));
    ASSERT_TRUE(group->add_child(b));
    // The squares cover x from 0 to 10 and from 5 to 15, so they share 5 by 10. A true union gives
    // 100 + 100 - 50 = 150, where a mere list of both would give 200.
    EXPECT_NEAR(area(*group->footprint().value()), 150.0, 1e-9);
    auto both = group->volume(grid).value();
    // Two volumes are wrapped in a union. Later, with one child left, the child's own volume is
    // returned without a wrapper.
    ASSERT_NE(dynamic_cast<lib_voxel::UnionVolume*>(both.get()), nullptr);
    EXPECT_TRUE(both->contains(6, 6, 6) && both->contains(0, 0, 0));
    // The issues come in the order of the children, not by severity.
    EXPECT_EQ(group->issues(), (std::vector<check::ValidationIssue>{a->found[0], b->found[0]}));

    b->core().set_enabled(false);  // skipped for regions and volumes, not for issues
    EXPECT_NEAR(area(*group->footprint().value()), 100.0, 1e-9);
    auto one = group->volume(grid).value();
    ASSERT_NE(dynamic_cast<BoxVolume*>(one.get()), nullptr);
    EXPECT_EQ(group->issues().size(), 2u);

    // A disabled child is skipped, so b has to be enabled again before its failure can reach the
    // group.
    b->core().set_enabled(true);
    b->failure = CamError::invalid_state("no region");
    // One failing child fails the whole group, and its error is passed on unchanged; the good
    // result of a is not returned as a partial answer.
    EXPECT_EQ(group->volume(grid).error(), *b->failure);
    EXPECT_EQ(group->footprint().error(), *b->failure);
    EXPECT_EQ(group->capabilities(), operation::group_capabilities());
    EXPECT_EQ(group->tool_requirement().description, "Any tool");
}

TEST(OperationGroups, DuplicateCopiesTheSubtree) {
    auto project = new_project();
    auto top = ensure_side_group(*project, operation::Side::Top);
    auto outer = OperationGroup::create("Outer");
    ASSERT_TRUE(top->add_child(outer));
    outer->set_expanded(true);
    auto inner = OperationGroup::create("Inner");
    ASSERT_TRUE(outer->add_child(inner));
    auto op = TestOperation::create("Pocket 1");
    ASSERT_TRUE(inner->add_child(op));
    // No preset with this id exists in the project. That is enough here, since the copy carries
    // the id and not the preset.
    const Uuid preset = Uuid::new_v4();
    outer->core().set_tool_preset_id(preset);

    const SharedNode copied_top = top->duplicate();
    EXPECT_EQ(copied_top->as_group()->side(), std::nullopt);  // the side stays behind

    const SharedNode copy = outer->duplicate();
    auto* copy_group = copy->as_group();
    ASSERT_NE(copy_group, nullptr);
    EXPECT_NE(copy->id(), outer->id());
    EXPECT_EQ(copy->name(), "Outer (Copy)");
    EXPECT_TRUE(copy_group->expanded());
    EXPECT_EQ(copy->tool_preset_id(), preset);
    // The copy belongs to no tree until somebody adds it, so lookups that go through the project
    // find nothing before then.
    EXPECT_EQ(copy->project(), nullptr);
    EXPECT_EQ(copy->core().parent(), nullptr);
    const auto level = copy_group->children();
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0]->name(), "Inner (Copy)");
    // New ids are needed at each level, not just at the top, or the original and its copy could
    // not both live in one project.
    EXPECT_NE(level[0]->id(), inner->id());
    const auto leaves = level[0]->as_group()->children();
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]->name(), "Pocket 1 (Copy)");
    EXPECT_NE(leaves[0]->id(), op->id());
    // The copied leaf must point to the copied inner group; a link left on the original would mix
    // the two trees.
    EXPECT_EQ(leaves[0]->core().parent().get(), level[0]->as_group());
}

TEST(OperationGroups, AGroupCannotGoIntoItselfOrBelowItself) {
    auto project = new_project();
    auto root = project->root_group();
    auto a = OperationGroup::create("A");
    auto b = OperationGroup::create("B");
    ASSERT_TRUE(root->add_child(a));
    ASSERT_TRUE(a->add_child(b));
    // The listeners are attached after the setup, so the adds above are not recorded and any name
    // seen later comes from a refused move.
    Names root_events(root->core().events());
    Names a_events(a->core().events());
    const CamError refused = CamError::invalid_argument(
        "Group 'A' cannot be moved into itself or into a group inside it");
    // Both forms of a cycle are covered: a into itself, and a into b, which already sits below a.
    EXPECT_EQ(a->add_child(a).error(), refused);
    EXPECT_EQ(b->add_child(a).error(), refused);
    // The check has to come before a is taken from its old parent. A refusal halfway through would
    // leave a without a parent, or fire events for a move that did not happen.
    EXPECT_TRUE(root_events.seen.empty());
    EXPECT_TRUE(a_events.seen.empty());
    EXPECT_EQ(a->core().parent(), root);
    EXPECT_EQ(b->core().parent(), a);
    EXPECT_EQ(b->child_count(), 0u);
    EXPECT_EQ(root->child_count(), 1u);
    // Moving the inner group up is fine.
    ASSERT_TRUE(root->add_child(b));
    // Adding a node that already has a parent is a move: b leaves the list of a as it joins that
    // of root.
    EXPECT_EQ(a->child_count(), 0u);
    EXPECT_EQ(b->core().parent(), root);
}

TEST(ProjectStructureEdits, OneSidedCheckPathsAndTools) {
    auto project = new_project();
    EXPECT_TRUE(project->check_can_be_one_sided());  // no Bottom group
    auto bottom = ensure_side_group(*project, operation::Side::Bottom);
    // It is the operations in the group that block the change, not the group's existence.
    EXPECT_TRUE(project->check_can_be_one_sided());  // an empty one
    auto op = TestOperation::create("Flip side");
    ASSERT_TRUE(bottom->add_child(op));
    EXPECT_EQ(project->check_can_be_one_sided().error(),
              CamError::invalid_state("Move or delete the operations in Bottom before making the "
                                      "project one-sided"));

    const path::SegmentList segments{path::PathSegment::line({0, 0, 0}, {1, 0, 0})};
    const path::BasePath first = path::BasePath::create("a", segments, false);
    const path::BasePath second = path::BasePath::create("a", segments, false);
    // The same name and segments still give two ids, so paths are told apart by id and not by
    // content.
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.id().version(), 4);

    auto held = std::make_shared<path::BasePath>(first);
    part::PathMap paths;
    paths.emplace(held->id(), held);
    auto part = std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", paths);
    int notified = 0;
    // The test keeps no handle to the callback, so the notification counted further down shows
    // that the part holds on to it.
    part->set_dependent(std::make_shared<std::function<void()>>([&notified] { ++notified; }));
    auto other = std::make_shared<path::BasePath>(second);
    // The path map is keyed by id; storing a path under another path's id would break the match
    // between key and entry.
    EXPECT_EQ(part->replace_path(held->id(), other).error(),
              CamError::invalid_argument("Replacement path must keep the same id"));
    EXPECT_EQ(part->path(held->id()), held);
    EXPECT_TRUE(part->replace_path(other->id(), other));  // not held: nothing happens
    EXPECT_EQ(part->path(other->id()), nullptr);
    // Neither the refused nor the ignored replacement may notify, since the part did not change.
    EXPECT_EQ(notified, 0);
    // create() would draw a new id, so this constructor is used to keep the id of the held path
    // while the segments change.
    auto edited = std::make_shared<path::BasePath>(held->id(), "a", path::SegmentList{}, false);
    EXPECT_TRUE(part->replace_path(held->id(), edited));
    EXPECT_EQ(part->path(held->id()), edited);
    EXPECT_EQ(notified, 1);

    const tool::EndmillDims dims{6, 20, 50, 6, 2};
    std::vector<tool::SharedTool> tools;
    // The number 3 appears twice, at positions 0 and 2, to show what the sort does with equal
    // numbers.
    for (int32_t number : {3, 1, 3, 2}) {
        auto t = tool::FlatEndmill::create(Uuid::new_v4(), "T", dims).value();
        t->set_tool_number(number);
        tools.push_back(t);
    }
    // The sort works on the vector in place, so both tools are kept by handle before their
    // positions change.
    const auto first_three = tools[0];
    const auto second_three = tools[2];
    tool::sort_tools_by_number(tools);
    std::vector<int32_t> numbers;
    for (const auto& t : tools) {
        numbers.push_back(t->tool_number());
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 3}));
    // The sort is stable: the 3 that came first stays in front of the other, at positions 2 and 3.
    EXPECT_EQ(tools[2], first_three);
    EXPECT_EQ(tools[3], second_three);
}

// Random edits of a tree: adds (moves), removes, reorders, duplicates and
// attempts to move groups into their own subtrees.
TEST(OperationTreeProperties, RandomEditsKeepOneTree) {
    // The fixed seed repeats the same edits on each run, so a failure can be reproduced. Another
    // standard library may shuffle differently and so take another path.
    std::mt19937_64 rng(7);
    int refused = 0;
    for (int trial = 0; trial < 20; ++trial) {
        auto project = new_project();
        // A weak pointer, so that watching the root group does not keep it alive for the check at
        // the end of the trial.
        std::weak_ptr<OperationGroup> weak_root = project->root_group();
        std::vector<SharedNode> pool;
        // The root group is in this list but not in the pool, so it can receive nodes but is never
        // itself moved or duplicated.
        std::vector<std::shared_ptr<OperationGroup>> groups{project->root_group()};
        for (int i = 0; i < 6; ++i) {
            groups.push_back(OperationGroup::create("G" + std::to_string(i)));
            pool.push_back(groups.back());
            pool.push_back(TestOperation::create("Op" + std::to_string(i)));
        }
        // n must not be zero, because of the modulo. The pool and the groups are never empty while
        // steps run, and the remove case checks its children first.
        auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
        for (int step = 0; step < 200; ++step) {
            const auto target = groups[pick(groups.size())];
            switch (pick(4)) {
                case 0: {
                    // Holding a reference into the pool is fine because this case does not grow
                    // the vector.
                    const SharedNode& node = pool[pick(pool.size())];
                    // Refusals happen when the node is the target or one of its ancestors; they
                    // are counted, not treated as failures.
                    if (!target->add_child(node)) {
                        ++refused;
                    }
                    break;
                }
                case 1: {
                    auto kids = target->children();
                    if (!kids.empty()) {
                        // The removed node stays in the pool, so a later step can add it again,
                        // with its whole subtree if it is a group.
                        target->remove_child(kids[pick(kids.size())]);
                    }
                    break;
                }
                case 2: {
                    auto kids = target->children();
                    std::shuffle(kids.begin(), kids.end(), rng);
                    // The list holds the same children in another order, so it must be accepted,
                    // an empty list included.
                    EXPECT_TRUE(target->reorder_children(kids));
                    break;
                }
                default: {
                    const SharedNode copy = pool[pick(pool.size())]->duplicate();
                    // The limit bounds the nodes the test keeps track of. Beyond it, copies still
                    // go into the tree but cannot be picked again.
                    if (pool.size() < 40) {
                        pool.push_back(copy);
                        if (auto* g = copy->as_group()) {
                            // static_pointer_cast does not check the type, so the as_group() test
                            // above is what makes it valid.
                            groups.push_back(std::static_pointer_cast<OperationGroup>(copy));
                            (void)g;
                        }
                    }
                    // A fresh copy has no parent and cannot be above the target, so unlike in the
                    // first case a refusal is a failure.
                    ASSERT_TRUE(target->add_child(copy));
                    break;
                }
            }
        }
        // Every node: its parent lists it, and walking up ends within the
        // number of groups (no cycle).
        for (const SharedNode& node : pool) {
            const auto parent = node->core().parent();
            // Nodes that were removed or never added have no parent, which is a valid state.
            if (parent) {
                const auto kids = parent->children();
                // Exactly one entry: zero would be a stale parent link, two a move that left the
                // node in a list twice.
                EXPECT_EQ(std::count(kids.begin(), kids.end(), node), 1);
            }
            size_t depth = 0;
            for (auto up = parent; up; up = up->core().parent()) {
                // Targets come only from groups, so each ancestor of a pool node is in that list,
                // even though groups inside a copied subtree are not. A walk without a cycle
                // therefore takes at most groups.size() steps.
                ASSERT_LT(++depth, groups.size() + 1);
            }
        }
        for (const auto& g : groups) {
            for (const SharedNode& kid : g->children()) {
                // The opposite direction of the check above. It also reaches children that are not
                // in the pool, such as those that came along inside a copied group.
                EXPECT_EQ(kid->core().parent(), g);
            }
        }
        // Dropping the project, Root and every outside handle frees the tree.
        std::vector<std::weak_ptr<operation::OperationNode>> weak_nodes(pool.begin(), pool.end());
        // All strong handles must go before the weak ones are read. A child that owned its parent
        // would form a cycle with it and keep both alive.
        groups.clear();
        pool.clear();
        project.reset();
        EXPECT_TRUE(weak_root.expired());
        for (const auto& w : weak_nodes) {
            EXPECT_TRUE(w.expired());
        }
    }
    // Guards the test itself: over 20 trials of 200 steps, moves into a group's own subtree must
    // really have been tried.
    EXPECT_GT(refused, 20);
}

TEST(CommonProperties, AKindsOwnKeysGoToItsSettings) {
    auto drill = TestOperation::create("Drill");
    // Filling the optional makes settings() return a pointer, and that is how the operation comes
    // to know "peckDepth".
    drill->own_settings.emplace();
    ASSERT_TRUE(drill->set_property("peckDepth", property::PropertyValue::of_double(1.5)));
    EXPECT_EQ(drill->get_property("peckDepth"), property::PropertyValue::of_double(1.5));
    EXPECT_TRUE(drill->has_property("peckDepth"));
    EXPECT_EQ(drill->set_property("peckDepth", property::PropertyValue::of_text("x")).error(),
              CamError::invalid_argument("peckDepth must be a number"));
    // Common keys still reach the core.
    ASSERT_TRUE(drill->set_property("stepover", property::PropertyValue::of_double(0.4)));
    EXPECT_EQ(drill->core().stepover(), 0.4);
    // A kind without the key, like a group, does not know it.
    auto engrave = TestOperation::create("Engrave");
    // own_settings is empty here, so settings() is null. Even clearing the key is refused, because
    // the name is checked and not just the value.
    EXPECT_EQ(engrave->set_property("peckDepth", std::nullopt).error(),
              CamError::invalid_argument("unknown property: peckDepth"));
    EXPECT_FALSE(engrave->has_property("peckDepth"));
    // Reading an unknown key gives none and no error, the same as a known key without a value;
    // has_property() tells them apart.
    EXPECT_EQ(engrave->get_property("peckDepth"), std::nullopt);
}

TEST(EffectiveValues, ChainOfOwnPresetGroupsAndDefaults) {
    auto project = new_project();
    const tool::EndmillDims dims{6, 20, 50, 6, 2};
    auto endmill = tool::FlatEndmill::create(Uuid::new_v4(), "6 mm", dims).value();
    project->add_tool(endmill);
    auto g0 = OperationGroup::create("G0");
    auto g1 = OperationGroup::create("G1");
    auto op = TestOperation::create("Pocket");
    ASSERT_TRUE(project->root_group()->add_child(g0));
    ASSERT_TRUE(g0->add_child(g1));
    ASSERT_TRUE(g1->add_child(op));

    // Nothing set anywhere.
    EXPECT_EQ(op->core().effective_stepover(), 0.5);
    EXPECT_EQ(op->core().effective_direction(), property::CutDirection::Climb);
    EXPECT_EQ(op->core().effective_coolant(), property::Coolant::Off);
    EXPECT_EQ(op->core().effective_lead_settings(), operation::LeadSettings{});
    EXPECT_FALSE(op->core().effective_clear_shoulders());
    // Unlike the stepover, the feed has no built-in default, so callers must be ready for none.
    // The same holds for "entryStrategy" below.
    EXPECT_EQ(op->core().effective_h_feed_rate(), std::nullopt);
    EXPECT_EQ(op->resolved_property("startDepth"), property::PropertyValue::of_double(0.0));
    EXPECT_EQ(op->resolved_property("entriesInWaste"), property::PropertyValue::of_bool(true));
    EXPECT_EQ(op->resolved_property("springPass"), property::PropertyValue::of_bool(false));
    EXPECT_EQ(op->resolved_property("leadType"), property::PropertyValue::of_enum("NONE"));
    EXPECT_EQ(op->resolved_property("entryStrategy"), std::nullopt);

    // A group's settings beat its own preset, never the operation's preset.
    auto g1_preset = preset_for(*project, endmill, "g1");
    tool::PresetFields g1_fields;
    g1_fields.rpm = 16000;
    g1_preset->set_fields(g1_fields);
    g1->core().set_tool_preset_id(g1_preset->id());
    // The group now has two speeds, 16000 from its preset and 12000 set directly, and the direct
    // one is what the operation inherits.
    g1->core().set_rpm(12000);
    EXPECT_EQ(op->core().effective_rpm(), 12000);
    auto own = preset_for(*project, endmill, "own");
    tool::PresetFields own_fields;
    own_fields.rpm = 18000;
    own_fields.use_chipload_feed = true;
    own_fields.chipload = 0.05;
    own->set_fields(own_fields);
    op->core().set_tool_preset_id(own->id());
    // The operation's own preset is nearer than anything on the group, so 18000 beats both 12000
    // and 16000.
    EXPECT_EQ(op->core().effective_rpm(), 18000);
    EXPECT_EQ(op->resolved_property("rpm"), property::PropertyValue::of_int(18000));

    // The chipload feed (0.05 x 2 flutes x 18000) beats the own feed.
    op->core().set_h_feed_rate(1000.0);
    // The product is compared with a tolerance because 0.05 has no exact binary form.
    EXPECT_NEAR(*op->core().effective_h_feed_rate(), 1800.0, 1e-9);
    own_fields.chipload.reset();
    // own_fields is the test's struct, so the change reaches the preset only through this call.
    // The chipload flag is still on, but without a chipload there is no feed to compute and the
    // operation's 1000 counts again.
    own->set_fields(own_fields);
    EXPECT_EQ(op->core().effective_h_feed_rate(), 1000.0);

    // The outer group's coolant reaches the grandchild; its start depth and
    // waste flag do not.
    g0->core().set_coolant(property::Coolant::Mist);
    g0->core().set_start_depth(-2.0);
    g0->core().set_entries_in_waste(false);
    EXPECT_EQ(op->core().effective_coolant(), property::Coolant::Mist);
    EXPECT_EQ(op->resolved_property("coolant"),
              property::PropertyValue::of_coolant(property::Coolant::Mist));
    EXPECT_EQ(op->resolved_property("startDepth"), property::PropertyValue::of_double(0.0));
    EXPECT_EQ(op->resolved_property("entriesInWaste"), property::PropertyValue::of_bool(true));
    // The inner group inherits from the outer one in the same way, although it is not an operation
    // itself.
    EXPECT_EQ(g1->effective_coolant(), property::Coolant::Mist);
    EXPECT_EQ(g0->effective_stepover(), std::nullopt);  // groups apply no default

    // The group's settings as a transient preset.
    const auto transient = g1->settings_as_preset();
    EXPECT_EQ(transient->name(), "group-overrides");
    // The speed is the one set on the group, not the 16000 of the preset the group refers to.
    EXPECT_EQ(transient->fields().rpm, 12000);
    EXPECT_EQ(transient->tool_id(), std::nullopt);
    // Each call builds a new preset with its own id, so that id must not be kept as a lasting
    // reference.
    EXPECT_NE(g1->settings_as_preset()->id(), transient->id());

    // Spring pass: kinds that cut walls default to on.
    EXPECT_TRUE(op->core().effective_spring_pass(std::nullopt, true));
    g1->core().set_spring_pass(false);
    // The group's false beats the default of the kind, which is the second argument.
    EXPECT_FALSE(op->core().effective_spring_pass(std::nullopt, true));
    // A value passed as the first argument beats both the group's false and the default.
    EXPECT_TRUE(op->core().effective_spring_pass(true, false));
}

}  // namespace
}  // namespace rid_uri::project::operation_tree_test
