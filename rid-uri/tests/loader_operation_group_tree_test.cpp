/*
 * Checks how load_operation_group_tree rearranges a project's operations after loading. In a
 * two-sided project it moves root's children into a Top and a Bottom group by the face stored on
 * their operations, splits groups that cut both, and then sets the stored faces to Front. Each of
 * its tests builds a tree under the root group, runs the function once and compares the outcome as
 * text, where a group is written as its name with its children in brackets. The last test covers
 * node_faces and reset_faces, which answer and clear the same question of faces for a single node.
 */
#include "rid_uri/loader/operation_group_tree.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "operation_tree_text.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"

namespace rid_uri::loader::loader_operation_group_tree_test {
namespace {

using operation::Face;
using operation::OperationGroup;
using operation::OperationNode;
using operation::SharedNode;
using operation::Side;
using project::test_support::new_project;
using project::test_support::TestOperation;
using rid_uri::test_support::tree_text;

// Collects the node's own face first and then those of its descendants, depth first. Groups
// contribute their own face too, so a check over this list also catches a group whose face was not
// reset.
std::vector<Face> faces_below(const OperationNode& node) {
    std::vector<Face> faces{node.core().face()};
    if (const OperationGroup* group = node.as_group()) {
        for (const SharedNode& child : group->children()) {
            const auto more = faces_below(*child);
            faces.insert(faces.end(), more.begin(), more.end());
        }
    }
    return faces;
}

std::shared_ptr<TestOperation> op(const std::string& name, Face face) {
    auto made = TestOperation::create(name);
    made->core().set_face(face);
    return made;
}

std::shared_ptr<project::Project> two_sided_project() {
    auto project = new_project();
    project->set_two_sided(
        *project::TwoSided::create(project::Turn::EndForEnd, {20, 100}, {280, 100}, 6, 0));
    return project;
}

// A failed ASSERT returns from this helper alone and the calling test runs on, though it is
// already marked as failed.
void add(OperationGroup& group, const SharedNode& node) {
    ASSERT_TRUE(group.add_child(node).has_value());
}

// Without set_two_sided there are no sides to sort into, so no side groups appear and the stored
// Back face survives instead of being reset.
TEST(LoadOperationGroupTree, OneSidedProjectIsLeftAsLoaded) {
    auto project = new_project();
    auto& root = *project->root_group();
    auto g = OperationGroup::create("G");
    add(*g, op("back", Face::Back));
    add(root, g);
    add(root, op("A", Face::Front));

    load_operation_group_tree(*project);

    EXPECT_EQ(tree_text(root), "Root [G [back], A]");
    EXPECT_EQ(g->children().front()->core().face(), Face::Back);
}

// A and C go to Top and B to Bottom. The empty group has no operation to decide for it and goes to
// Top as well. Within a side the nodes keep the order they had under root.
TEST(LoadOperationGroupTree, FacesSortTopLevelNodesIntoNewSideGroups) {
    auto project = two_sided_project();
    auto& root = *project->root_group();
    add(root, op("A", Face::Front));
    add(root, op("B", Face::Back));
    add(root, TestOperation::create("C"));  // no face stored: the front
    add(root, OperationGroup::create("Empty"));

    load_operation_group_tree(*project);

    EXPECT_EQ(tree_text(root), "Root [Top [A, C, Empty []], Bottom [B]]");
    // side_group must return the very nodes that now sit under root, Top at index 0 and Bottom at
    // index 1.
    EXPECT_EQ(project::side_group(*project, Side::Top), root.children()[0]);
    EXPECT_EQ(project::side_group(*project, Side::Bottom), root.children()[1]);
    EXPECT_TRUE(root.children()[0]->as_group()->expanded());
    EXPECT_FALSE(root.children()[0]->as_group()->auto_optimize());
    // Once a node's side follows from the group it is in, a Back face left on it would state the
    // side a second time, so root and all nodes below it read Front.
    for (Face face : faces_below(root)) {
        EXPECT_EQ(face, Face::Front);
    }
}

// The split goes down through nested groups. G holds a front operation, a back operation and H,
// which itself holds one of each, so both sides end up with a G containing an H, and each
// operation lands in exactly one of them.
TEST(LoadOperationGroupTree, GroupCuttingBothFacesIsSplitUnderANewId) {
    auto project = two_sided_project();
    auto& root = *project->root_group();
    auto g = OperationGroup::create("G");
    // These three settings belong to the group as a whole, so the half made for the other side has
    // to carry them too; they are checked on the bottom G below.
    g->set_expanded(true);
    g->set_auto_optimize(true);
    g->core().set_depth_of_cut(1.5);
    auto inner = OperationGroup::create("H");
    add(*inner, op("h front", Face::Front));
    add(*inner, op("h back", Face::Back));
    add(*g, op("front op", Face::Front));
    add(*g, inner);
    add(*g, op("back op", Face::Back));
    add(root, g);

    load_operation_group_tree(*project);

    EXPECT_EQ(tree_text(root),
              "Root [Top [G [front op, H [h front]]], Bottom [G [H [h back], back op]]]");
    const auto top_g = project::side_group(*project, Side::Top)->children().at(0);
    const auto bottom_g = project::side_group(*project, Side::Bottom)->children().at(0);
    // The front half is the original object, so pointers and ids that refer to G still lead to it.
    // The back half and the H inside it get new ids, because two nodes of one tree must not share
    // one.
    EXPECT_EQ(top_g, g);
    EXPECT_NE(bottom_g->id(), g->id());
    EXPECT_NE(bottom_g->as_group()->children().at(0)->id(), inner->id());
    EXPECT_TRUE(bottom_g->as_group()->expanded());
    EXPECT_TRUE(bottom_g->as_group()->auto_optimize());
    EXPECT_EQ(bottom_g->core().params().depth_of_cut, 1.5);
    // The new half has to be attached to the project just like nodes that were there from the
    // start.
    EXPECT_EQ(bottom_g->core().project().get(), project.get());
    for (Face face : faces_below(root)) {
        EXPECT_EQ(face, Face::Front);
    }
}

// Root starts as A, Lower, Upper, B. The stored groups are recognized by their side and not by
// name, so no new ones are made: B joins Upper, A joins Lower, and Upper moves to the front.
TEST(LoadOperationGroupTree, StoredSideGroupsAreKeptWithTopFirst) {
    auto project = two_sided_project();
    auto& root = *project->root_group();
    add(root, op("A", Face::Back));
    auto bottom = OperationGroup::create("Lower");
    bottom->set_side(Side::Bottom);
    auto top = OperationGroup::create("Upper");
    top->set_side(Side::Top);
    add(root, bottom);
    add(root, top);
    add(root, op("B", Face::Front));

    load_operation_group_tree(*project);

    EXPECT_EQ(tree_text(root), "Root [Upper [B], Lower [A]]");
    EXPECT_EQ(root.children()[0], top);
}

// With two groups marked Top the order of root is left alone, so Lower stays first, unlike in the
// test above. The loose front operation joins the first of the two, and the second stays as an
// empty group.
TEST(LoadOperationGroupTree, SecondGroupOfOneSideKeepsRootsOrder) {
    auto project = two_sided_project();
    auto& root = *project->root_group();
    auto bottom = OperationGroup::create("Lower");
    bottom->set_side(Side::Bottom);
    auto first_top = OperationGroup::create("Upper 1");
    first_top->set_side(Side::Top);
    auto second_top = OperationGroup::create("Upper 2");
    second_top->set_side(Side::Top);
    add(root, bottom);
    add(root, first_top);
    add(root, second_top);
    add(root, op("A", Face::Front));

    load_operation_group_tree(*project);

    EXPECT_EQ(tree_text(root), "Root [Lower [], Upper 1 [A], Upper 2 []]");
}

// The pair reads front, then back. An empty group counts for neither, and the back operation is
// found although it sits two levels down, inside H.
TEST(NodeFaces, OperationsByFaceGroupsByTheirDescendants) {
    auto g = OperationGroup::create("G");
    EXPECT_EQ(operation::node_faces(*g), (operation::NodeFaces{false, false}));
    auto inner = OperationGroup::create("H");
    add(*g, inner);
    add(*inner, op("back", Face::Back));
    EXPECT_EQ(operation::node_faces(*g), (operation::NodeFaces{false, true}));
    add(*g, op("front", Face::Front));
    EXPECT_EQ(operation::node_faces(*g), (operation::NodeFaces{true, true}));
    EXPECT_EQ(operation::node_faces(*op("x", Face::Front)), (operation::NodeFaces{true, false}));

    // The reset reaches the nested operation as well: if it stopped at the direct children, the
    // one in H would still make the second value true.
    operation::reset_faces(*g);
    EXPECT_EQ(operation::node_faces(*g), (operation::NodeFaces{true, false}));
}

}  // namespace
}  // namespace rid_uri::loader::loader_operation_group_tree_test
