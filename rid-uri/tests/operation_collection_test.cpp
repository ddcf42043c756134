/*
 * Checks how a tree of operations and groups is turned into one list of cutting groups: which
 * children take part, in what order, and how errors and cancellations end the walk.
 * PlannedOperation returns a plan fixed by the test and counts how often it is asked, while cut()
 * and group_of() assemble the tree. Cutting groups carry a comment naming their start, so
 * comments() turns a plan into strings that show its order. Without optimisation the children's
 * order is kept; with it, the next entry is the one starting nearest to where the last cut ended,
 * beginning at the origin.
 */
#include "rid_uri/operation/aggregator.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/generation/run_cancellation.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/project/project.hpp"
#include "stub_operation.hpp"

namespace rid_uri::operation::operation_collection_test {
namespace {

using lib_base::Uuid;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;

// An operation whose plan is set by the test: its groups or an error, with
// a hook run while it plans.
class PlannedOperation final : public project::test_support::StubOperation {
  public:
    // The constructor is private, so std::make_shared cannot reach it and the object is built with
    // new.
    static std::shared_ptr<PlannedOperation> create(std::string name,
                                                    std::vector<CuttingGroup> groups = {}) {
        auto op = std::shared_ptr<PlannedOperation>(
            new PlannedOperation(Uuid::new_v4(), std::move(name)));
        op->groups = std::move(groups);
        return op;
    }

    // Left public so that a test can alter the plan after the operation has joined a tree.
    std::vector<CuttingGroup> groups;
    std::optional<CamError> failure;
    std::function<void()> while_planning;
    // Mutable because plan() is const and still has to count.
    mutable int plans = 0;

    // The count goes up first, so a plan that fails counts as asked. The hook runs before the
    // result is returned, which lets a test make an edit while planning is under way; the groups
    // are still handed back after it.
    CamResult<std::vector<CuttingGroup>> plan() const override {
        ++plans;
        if (while_planning) {
            while_planning();
        }
        if (failure) {
            return std::unexpected(*failure);
        }
        return groups;
    }
    // Neither counted nor affected by the hook or the failure, so plans tells of plan() calls
    // alone.
    CamResult<std::vector<CuttingGroup>> generate() const override { return groups; }

    std::string fmt() const override { return "PlannedOperation"; }
    OperationCore& core() const override { return core_; }
    // The copy takes the groups but not the failure, the hook or the count.
    SharedNode duplicate() const override { return create(name() + " (Copy)", groups); }
    CamResult<std::optional<lib_polygon::PolygonSet>> footprint() const override {
        return std::nullopt;
    }
    CamResult<std::unique_ptr<lib_voxel::Volume>> volume(
        const lib_voxel::VoxelGrid&) const override {
        return nullptr;
    }

  private:
    PlannedOperation(Uuid id, std::string name) : core_(id, std::move(name)) {}

    mutable OperationCore core_;
};

// One open cut 5 mm long along +X from (x, y), its comment naming where it starts.
CuttingGroup line_at(double x, double y = 0) {
    // The cut ends 5 mm after its start, and the next distance is measured from there: after
    // line_at(10) that is x = 15. The name drops fractions, so starts need whole numbers to be
    // told apart.
    auto line = CuttingLine::create({CutSegment::line({x, y, -1}, {x + 5, y, -1})}).value();
    auto group = CuttingGroup::create({line}).value();
    group.comment =
        "line " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
    return group;
}

// Holds a message and no cut, so it has no start or end to measure a distance by.
CuttingGroup pause(std::string message) {
    CuttingGroup group;
    group.pause_message = message;
    group.comment = "pause " + message;
    return group;
}

std::shared_ptr<PlannedOperation> cut(std::vector<CuttingGroup> groups, bool enabled = true) {
    auto op = PlannedOperation::create("Op", std::move(groups));
    op->core().set_enabled(enabled);
    return op;
}

// Optimisation is off unless asked for. EXPECT_TRUE is used because the ASSERT macros return
// without a value, which a function with a result does not allow.
std::shared_ptr<OperationGroup> group_of(std::vector<SharedNode> children,
                                         bool auto_optimize = false, bool enabled = true) {
    auto group = OperationGroup::create("G");
    group->set_auto_optimize(auto_optimize);
    group->core().set_enabled(enabled);
    for (const SharedNode& child : children) {
        EXPECT_TRUE(group->add_child(child));
    }
    return group;
}

std::vector<std::string> comments(const CamResult<std::vector<CuttingGroup>>& groups) {
    std::vector<std::string> out;
    // A failed plan becomes a single "error: ..." entry, so the comparison fails with the reason
    // shown instead of reading groups that are not there.
    if (!groups) {
        out.push_back("error: " + groups.error().message());
        return out;
    }
    for (const CuttingGroup& g : *groups) {
        out.push_back(g.comment.value_or("?"));
    }
    return out;
}

TEST(OperationCollection, FlattenKeepsEnabledOperationsInDisplayOrder) {
    auto a = cut({});
    auto b = cut({});
    auto c = cut({}, false);
    auto d = cut({}, false);
    auto e = cut({});
    // The enabled flag of a group covers what is inside it: e is enabled but sits in a disabled
    // group and is left out, while b is kept although its sibling c is not.
    auto root = group_of({a, group_of({b, c}), d, group_of({e}, false, false)});

    std::vector<SharedNode> out;
    flatten_enabled_operations(root->children(), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);

    // The output list is appended to, and a root that is itself listed
    // contributes its operations, never itself.
    flatten_enabled_operations({root}, out);
    // The second call adds a and b again, giving 2 + 2 entries; nothing removes duplicates.
    EXPECT_EQ(out.size(), 4u);
}

TEST(OperationCollection, ChildOrderWithoutOptimisation) {
    // Disabled children plan nothing and are never asked; nested groups are
    // expanded in place; a child (or a group) that plans nothing adds nothing.
    auto skipped = cut({line_at(99)}, false);
    auto root = group_of({cut({line_at(100), line_at(1)}), skipped, group_of({}),
                          group_of({cut({}), cut({line_at(50)})}), cut({}), cut({line_at(10)})});
    EXPECT_EQ(comments(root->plan()),
              (std::vector<std::string>{"line 100,0", "line 1,0", "line 50,0", "line 10,0"}));
    EXPECT_EQ(skipped->plans, 0);

    // Having nothing to plan is a success with an empty list, also when optimisation is on and
    // there is nothing to order.
    auto nothing = group_of({cut({}), group_of({cut({})})}, true);
    const auto planned = nothing->plan();
    ASSERT_TRUE(planned);
    EXPECT_TRUE(planned->empty());
}

TEST(OperationCollection, NearestStartOrder) {
    const struct {
        const char* what;
        std::function<std::vector<SharedNode>()> children;
        std::vector<std::string> expected;
    } cases[] = {
        {"nearest start from the origin, then from each end",
         [] {
             // From the origin the start at 10 is nearest. That cut ends at 15, from where 50 is
             // 35 away and 100 is 85 away.
             return std::vector<SharedNode>{cut({line_at(100)}), cut({line_at(10)}),
                                            cut({line_at(50)})};
         },
         {"line 10,0", "line 50,0", "line 100,0"}},
        {"equal distances keep child order",
         [] {
             // Both starts are 10 from the origin. The next row swaps the children and the result
             // swaps too, so the tie goes to the earlier child and not to a coordinate.
             return std::vector<SharedNode>{cut({line_at(0, 10)}), cut({line_at(0, -10)})};
         },
         {"line 0,10", "line 0,-10"}},
        {"equal distances keep child order, swapped",
         [] {
             return std::vector<SharedNode>{cut({line_at(0, -10)}), cut({line_at(0, 10)})};
         },
         {"line 0,-10", "line 0,10"}},
        {"a pause keeps its place; the cuts after it start from the end of the cut before",
         [] {
             auto a =
                 CuttingGroup::create(
                     {CuttingLine::create({CutSegment::line({0, 0, -1}, {100, 0, -1})}).value()})
                     .value();
             a.comment = "A";
             // A ends at x = 100, and the pause does not reset that position: 90 is 10 away and 0
             // is 100 away, so 90 comes first. Measured from the origin the two would change
             // places.
             return std::vector<SharedNode>{cut({a}), cut({pause("P")}), cut({line_at(0)}),
                                            cut({line_at(90)})};
         },
         {"A", "pause P", "line 90,0", "line 0,0"}},
        {"a nested group is one block in its own order",
         [] {
             // The block is placed by its first start, 60, and not by the 0 inside it, which would
             // have put it first. After the cut at 30 ends at 35, 60 is nearer than 100.
             return std::vector<SharedNode>{cut({line_at(100)}),
                                            group_of({cut({line_at(60)}), cut({line_at(0)})}),
                                            cut({line_at(30)})};
         },
         {"line 30,0", "line 60,0", "line 0,0", "line 100,0"}},
        {"a nested optimised group orders itself from the origin, not from its parent's place",
         [] {
             // The parent stands at x = 95 when it reaches the group, so carrying on from there
             // would begin with 100. The group begins with 0 because it orders itself before its
             // parent places it.
             return std::vector<SharedNode>{
                 cut({line_at(90)}), cut({pause("P")}),
                 group_of({cut({line_at(100)}), cut({line_at(0)})}, true)};
         },
         {"line 90,0", "pause P", "line 0,0", "line 100,0"}},
        {"one child's groups stay together in its own order",
         [] {
             // The child's place is decided by its first start, 50, so the cut at 0 does not pull
             // it ahead of 10.
             return std::vector<SharedNode>{cut({line_at(50), line_at(0)}), cut({line_at(10)})};
         },
         {"line 10,0", "line 50,0", "line 0,0"}},
        {"a single entry is left alone",
         [] {
             // The empty child adds no entry, and the groups of the remaining one are not sorted
             // among themselves.
             return std::vector<SharedNode>{cut({}), cut({line_at(50), line_at(0)})};
         },
         {"line 50,0", "line 0,0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(comments(group_of(c.children(), true)->plan()), c.expected) << c.what;
    }
}

TEST(OperationCollection, LoopsEndWhereTheirLastSegmentStarts) {
    // A square loop from (0, 0) whose last segment starts at (0, 40): the
    // cut starting at (0, 45) is nearer to that vertex than the one at (40, 5).
    auto square =
        CuttingLoop::from_vertices(
            std::vector<Point3D>{{0, 0, -1}, {40, 0, -1}, {40, 40, -1}, {0, 40, -1}}, std::nullopt)
            .value();
    auto loop = CuttingGroup::create({square}).value();
    loop.comment = "loop";
    // From (0, 40) the cut at (0, 45) is 5 away and the one at (40, 5) about 53. From the loop's
    // first vertex they would be 45 and about 40, which reverses the order, so the result tells
    // the two end points apart.
    auto root = group_of({cut({loop}), cut({line_at(40, 5)}), cut({line_at(0, 45)})}, true);
    EXPECT_EQ(comments(root->plan()), (std::vector<std::string>{"loop", "line 0,45", "line 40,5"}));
}

TEST(OperationCollection, ErrorsPassUpUnchanged) {
    auto first = cut({line_at(0)});
    auto second = cut({line_at(10)});
    second->failure = CamError::invalid_state("End depth must be specified");
    auto third = cut({line_at(20)});
    // Children are planned in turn before any ordering, and the first error ends the walk: the
    // first child has been planned once, its result is dropped, and the third is not asked. The
    // error crosses the nested group without added text.
    auto root = group_of({first, group_of({second}), third}, true);
    const auto planned = root->plan();
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error(), CamError::invalid_state("End depth must be specified"));
    EXPECT_EQ(first->plans, 1);
    EXPECT_EQ(third->plans, 0);
}

TEST(OperationCollection, AnEditDuringTheWalkCancelsItBeforeTheNextChild) {
    auto project = project::Project::create("P", "", project::Vec3{100, 100, 20},
                                            project::Machine::create("M"));
    const auto state = project->generation_state();
    state->set_auto_generate(false);
    const uint64_t id = generation::schedule_generation(state, true);
    ASSERT_TRUE(state->start_run(id));
    // Bound to the id of the started run, so it reports a cancellation once a newer generation has
    // been requested.
    const generation::RunCancellation cancellation(state, id);

    std::vector<std::shared_ptr<PlannedOperation>> children;
    for (int i = 0; i < 5; ++i) {
        children.push_back(cut({line_at(10.0 * i)}));
    }
    // An edit made while the third child plans requests a newer generation.
    children[2]->while_planning = [&] { project->request_generation(); };
    // The braces hold an iterator range, which converts the stored pointers to SharedNode.
    auto root = group_of({children.begin(), children.end()});

    // The third child finishes its plan, and the check ahead of the fourth notices the newer
    // request. The groups gathered so far are not returned.
    const auto planned = collect_operations(*root, &cancellation);
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error().kind(), CamError::Kind::Cancelled);
    EXPECT_EQ(children[2]->plans, 1);
    EXPECT_EQ(children[3]->plans, 0);
    EXPECT_EQ(children[4]->plans, 0);

    // The same walk of a run that is still current goes through; a group
    // planned on its own has no cancellation check at all.
    children[2]->while_planning = nullptr;
    const generation::RunCancellation current(state, state->requested_id());
    // With the flag lowered, the two checks below differ by run id alone: the newest id goes
    // through, and the older one is still cancelled.
    state->cancel_flag().store(false);
    EXPECT_EQ(collect_operations(*root, &current)->size(), 5u);
    EXPECT_EQ(collect_operations(*root, &cancellation).error().kind(), CamError::Kind::Cancelled);
    EXPECT_EQ(root->plan()->size(), 5u);
}

}  // namespace
}  // namespace rid_uri::operation::operation_collection_test
