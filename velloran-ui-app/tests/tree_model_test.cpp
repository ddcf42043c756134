#include <algorithm>

#include <gtest/gtest.h>

#include "tree_fixture.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/tree/state.hpp"

namespace velloran_ui_app::tree_model_test {
namespace {

using namespace tree::state;
using namespace tree_fixture;

HiddenIds no_hidden() {
    return HiddenIds({});
}

const TreeNode& section_of(const TreeNode& root, TreeSection section) {
    return root.children.at(static_cast<size_t>(section));
}

std::vector<std::string> labels(const TreeNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children)
        out.push_back(child.label);
    return out;
}

TEST(TreeModel, WithoutAProjectTheOnlyNodeReadsNoProject) {
    const TreeNode root = build_tree_model(std::nullopt, no_hidden());
    EXPECT_EQ(root,
              (TreeNode{"No Project", {}, TreeNodeKey::project(), {}, false, CheckState::None}));
    EXPECT_EQ(TreeState::create(no_hidden()).model, root);
}

TEST(TreeModel, AnEmptyProjectHasTheThreeSections) {
    const TreeNode root = build_tree_model(TreeSnapshot{}, no_hidden());
    EXPECT_EQ(root.label, "Project");
    EXPECT_EQ(labels(root), (std::vector<std::string>{"Parts", "Operations", "Tools"}));
    for (const auto& section : root.children) {
        EXPECT_TRUE(section.children.empty());
        EXPECT_EQ(section.check, CheckState::None);
    }
    EXPECT_EQ(root.children[1].key, TreeNodeKey::of_section(TreeSection::Operations));
}

TEST(TreeModel, PathLabelsCountPositionsAfterGroupsAndCarryTheirMarks) {
    TreeSnapshot s;
    // Items: the group first (position 0), then p1, p2, the blank p3 at 3.
    s.parts.push_back(part("P", "Plate",
                           {path("g1"), path("p1", "Outline", true), path("p2", "Rim"),
                            path("p3", "   "), path("p4", "Pad", true)},
                           {path_group("G", "Grp", {"g1", "ghost"})}));
    s.waste_path_ids = {"p1", "p2"};
    const TreeNode root = build_tree_model(s, no_hidden());
    const TreeNode& p = section_of(root, TreeSection::Parts).children.at(0);
    EXPECT_EQ(p.label, "Plate (5 paths)");
    // The paths in name order after the group; a blank one reads as its
    // place in the drawing.
    EXPECT_EQ(labels(p), (std::vector<std::string>{"Grp (2 paths)", "Outline (modified, waste)",
                                                   "Pad (modified)", "Path 4", "Rim (waste)"}));
    // The id without a path counts in the group but gets no row.
    EXPECT_EQ(labels(p.children[0]), (std::vector<std::string>{"Path 1"}));
    EXPECT_EQ(p.children[1].key, TreeNodeKey::path("P", "p1"));
    EXPECT_EQ(p.children[0].key, TreeNodeKey::path_group("P", "G"));
}

// A name made only of white space, Unicode's included, shows as the
// path's position in the tree, as in the property panels.
// Paths named after their layers and numbered list in name order, the
// numbers in numeric order, whatever order the drawing gave them.
TEST(TreeModel, PathsListByNameWithNumbersInNumericOrder) {
    TreeSnapshot s;
    s.parts.push_back(part("P", "Plate",
                           {path("a", "SLOT"), path("b", "DRILL 2"), path("c", "DRILL 10"),
                            path("d", "pocket 3"), path("e", "DRILL 4"), path("f", "Drill 02"),
                            path("g", "POCKET 1"), path("h", "x"), path("k", "DRILL 2")},
                           {path_group("G", "Layer", {"h"})}));
    const TreeNode root = build_tree_model(s, no_hidden());
    const TreeNode& p = section_of(root, TreeSection::Parts).children.at(0);
    EXPECT_EQ(labels(p),
              (std::vector<std::string>{"Layer (1 paths)", "DRILL 2", "Drill 02", "DRILL 2",
                                        "DRILL 4", "DRILL 10", "POCKET 1", "pocket 3", "SLOT"}));
    // Equal names keep the drawing's order.
    EXPECT_EQ(p.children[1].key, TreeNodeKey::path("P", "b"));
    EXPECT_EQ(p.children[3].key, TreeNodeKey::path("P", "k"));
}

TEST(TreeModel, APathNamedOnlyWithWhiteSpaceReadsAsItsPositionAsInThePanels) {
    for (const char* blank : {"\u00a0", "\u3000", " \u2003\t", "\u00a0a"}) {
        SCOPED_TRACE(blank);
        TreeSnapshot s;
        s.parts.push_back(part("P", "Plate", {path("p1", "Rim"), path("p2", blank)}, {}));
        const TreeNode root = build_tree_model(s, no_hidden());
        const TreeNode& plate = section_of(root, TreeSection::Parts).children.at(0);
        ASSERT_EQ(plate.children.size(), 2u);
        const std::string shown = properties::path_display_name(s.parts[0].paths[1], 1);
        const auto row =
            std::ranges::find(plate.children, TreeNodeKey::path("P", "p2"), &TreeNode::key);
        ASSERT_NE(row, plate.children.end());
        EXPECT_EQ(row->label, shown);
        EXPECT_EQ(shown, std::string_view(blank) == "\u00a0a" ? "\u00a0a" : "Path 2");
    }
}

TEST(TreeModel, APathInTwoGroupsIsListedUnderBothAndNotAtPartLevel) {
    TreeSnapshot s;
    s.parts.push_back(
        part("P", "Plate", {path("x", "X"), path("y", "Y")},
             {path_group("G1", "One", {"x"}),
              path_group("G2", "Two", {"y"}, {path_group("G3", "Three", {"x", "y"})})}));
    const TreeNode root = build_tree_model(s, no_hidden());
    const TreeNode& p = section_of(root, TreeSection::Parts).children[0];
    EXPECT_EQ(labels(p), (std::vector<std::string>{"One (1 paths)", "Two (2 paths)"}));
    EXPECT_EQ(labels(p.children[1]), (std::vector<std::string>{"Y", "Three (2 paths)"}));
    EXPECT_EQ(labels(p.children[1].children[1]), (std::vector<std::string>{"X", "Y"}));
}

TEST(TreeModel, OperationsNestByParentGroupInListOrder) {
    TreeSnapshot s;
    s.operations = {
        operation("early", "drill", "Early", "g1"),  // before its group: stays on top
        operation("g1", "group", "Outer"),           operation("a", "pocket", "A", "g1"),
        operation("g2", "group", "Inner", "g1"),     operation("b", "contour", "B", "g2"),
        operation("c", "engrave", "C", "g2"),        operation("d", "helical_contour", "D", "g1"),
        operation("orphan", "group", "", "nowhere"),
    };
    s.operations[2].matched_paths = std::vector<records::PathRefDto>{{"P", "x"}, {"P", "y"}};
    s.groups = {group("g1")};
    const TreeNode root = build_tree_model(s, no_hidden());
    const TreeNode& ops = section_of(root, TreeSection::Operations);
    EXPECT_EQ(labels(ops), (std::vector<std::string>{"Early", "Outer (4)", " (0)"}));
    const TreeNode& outer = ops.children[1];
    EXPECT_EQ(outer.key, TreeNodeKey::group("g1"));
    EXPECT_EQ(outer.icon, "group");
    // Four direct children counted (the early one too, as its parent is
    // g1); the sub-group's own two are not.
    EXPECT_EQ(labels(outer), (std::vector<std::string>{"A (2 paths)", "Inner (2)", "D"}));
    EXPECT_EQ(outer.children[1].key, TreeNodeKey::operation("g2"));  // no group record
    EXPECT_EQ(labels(outer.children[1]), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(outer.children[0].icon, "pocket");
    EXPECT_EQ(outer.children[2].icon, "");
    EXPECT_EQ(ops.children[0].icon, "drill");
}

TEST(TreeModel, GroupWithThreeDirectChildrenShowsThree) {
    TreeSnapshot s;
    s.operations = {operation("g", "group", "G"),          operation("x", "pocket", "X", "g"),
                    operation("sub", "group", "Sub", "g"), operation("y", "drill", "Y", "sub"),
                    operation("z", "drill", "Z", "sub"),   operation("w", "bore", "W", "g")};
    s.groups = {group("g"), group("sub")};
    const TreeNode root = build_tree_model(s, no_hidden());
    const TreeNode& ops = section_of(root, TreeSection::Operations);
    EXPECT_EQ(ops.children.at(0).label, "G (3)");
}

TEST(TreeModel, ChecksAndDimmingFollowEnabledStatesAndHiddenIds) {
    TreeSnapshot s;
    s.parts.push_back(part("P", "Plate", {}));
    s.parts.push_back(part("Q", "Other", {}));
    s.operations = {operation("g", "group", "G", std::nullopt, false),
                    operation("in", "pocket", "In", "g"), operation("hid", "pocket", "Hid"),
                    operation("off", "pocket", "Off", std::nullopt, false)};
    s.operations[1].effective_enabled = false;
    s.groups = {group("g")};
    const HiddenIds hidden({"Q", "hid", "off", "g"});
    const TreeNode root = build_tree_model(s, hidden);
    const auto& parts = section_of(root, TreeSection::Parts).children;
    EXPECT_EQ(parts[0].check, CheckState::Checked);
    EXPECT_EQ(parts[1].check, CheckState::Unchecked);
    const auto& ops = section_of(root, TreeSection::Operations).children;
    const TreeNode& g = ops[0];
    EXPECT_EQ(g.check, CheckState::Unchecked);
    EXPECT_TRUE(g.dimmed);
    EXPECT_EQ(g.children[0].check, CheckState::Checked);
    EXPECT_TRUE(g.children[0].dimmed);
    EXPECT_EQ(ops[1].check, CheckState::Unchecked);
    EXPECT_FALSE(ops[1].dimmed);
    EXPECT_EQ(ops[2].check, CheckState::Unchecked);
    EXPECT_TRUE(ops[2].dimmed);
}

TEST(TreeModel, ToolLabelsStripTheDiameter) {
    struct Case {
        records::JsonValue properties;
        std::string label;
    };
    const Case cases[] = {
        {{{"name", "Flat"}, {"diameter", 6.35}}, "Flat (6.35 mm)"},
        {{{"name", "Ball"}, {"diameter", 3}}, "Ball (3 mm)"},
        {{{"name", "Big"}, {"diameter", 10.0}}, "Big (10 mm)"},
        {{{"name", "Fine"}, {"diameter", 0.1234}}, "Fine (0.123 mm)"},
        {{{"name", "Bare"}}, "Bare"},
        {{{"name", "Text"}, {"diameter", "6"}}, "Text"},
        {{{"name", 7}, {"diameter", 6.35}}, " (6.35 mm)"},
    };
    TreeSnapshot s;
    for (size_t i = 0; i < std::size(cases); ++i)
        s.tools.push_back(tool("t" + std::to_string(i), cases[i].properties));
    const TreeNode root = build_tree_model(s, no_hidden());
    const TreeNode& tools = section_of(root, TreeSection::Tools);
    ASSERT_EQ(tools.children.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(tools.children[i].label, cases[i].label) << i;
        EXPECT_EQ(tools.children[i].key, TreeNodeKey::tool("t" + std::to_string(i)));
    }
}

TEST(TreeModel, GroupHelpers) {
    const std::vector<records::OperationDto> ops = {operation("g", "group", ""),
                                                    operation("a", "pocket", "A", "g"),
                                                    operation("h", "group", "H", "g")};
    EXPECT_EQ(group_label(ops, "g"), "");
    EXPECT_EQ(group_label(ops, "a"), "a");  // not a group record
    EXPECT_EQ(group_label(ops, "none"), "none");
    EXPECT_EQ(group_child_ids(ops, "g"), (std::vector<std::string>{"a", "h"}));
    EXPECT_TRUE(group_child_ids(ops, "h").empty());
    const auto nested = path_group("A", "", {"x", "y"},
                                   {path_group("B", "", {"y", "z"}, {path_group("C", "", {"w"})}),
                                    path_group("D", "", {"x", "v"})});
    EXPECT_EQ(collect_group_paths(nested), (std::vector<std::string>{"x", "y", "z", "w", "v"}));
}

TEST(TreeKeys, OrderByKindThenIds) {
    const std::vector<TreeNodeKey> ordered = {
        TreeNodeKey::project(),
        TreeNodeKey::of_section(TreeSection::Parts),
        TreeNodeKey::of_section(TreeSection::Tools),
        TreeNodeKey::part("a"),
        TreeNodeKey::part("ab"),
        TreeNodeKey::part("b"),
        TreeNodeKey::path_group("a", "z"),
        TreeNodeKey::path_group("b", "a"),
        TreeNodeKey::path("a", "b"),
        TreeNodeKey::operation("z"),
        TreeNodeKey::group("a"),
        TreeNodeKey::tool("a"),
    };
    for (size_t i = 0; i + 1 < ordered.size(); ++i)
        EXPECT_LT(ordered[i], ordered[i + 1]) << i;
}

TEST(TreeIndex, ParentsAndTreeOrderIncludeCollapsedBranches) {
    const TreeNode root = build_tree_model(two_part_project(), no_hidden());
    const TreeIndex index = index_tree_model(root);
    EXPECT_EQ(index.tree_order_paths,
              (std::vector<std::string>{"a2", "a3", "a4", "a1", "b1", "b2"}));
    EXPECT_EQ(index.parent_map.at(TreeNodeKey::path("partA", "a3")),
              TreeNodeKey::path_group("partA", "gA2"));
    EXPECT_EQ(index.parent_map.at(TreeNodeKey::operation("op1")), TreeNodeKey::group("grp"));
    EXPECT_FALSE(index.parent_map.contains(TreeNodeKey::project()));
}

}  // namespace
}  // namespace velloran_ui_app::tree_model_test
