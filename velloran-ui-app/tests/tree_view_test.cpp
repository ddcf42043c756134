/*
 * Composes tree views from hand-made snapshots, with no controller, server or thread, and checks
 * their rows, highlights, scrolling and menus. The Tree helper derives the model and its index
 * from a snapshot once and keeps them in one state beside a selection. Its refresh first reveals
 * the selection, which writes to that state, and then composes the view from it. Tests that call
 * compose_tree_view directly therefore see the state as it stands, while those that refresh also
 * see what a selection changes. The small readers turn a view into plain lists that can be
 * compared.
 */
#include <gtest/gtest.h>

#include "tree_fixture.hpp"
#include "velloran_ui_app/tree/view.hpp"

namespace velloran_ui_app::tree_view_test {
namespace {

using namespace tree::state;
using namespace tree_fixture;

// The state a view is composed from. The declaration order matters: members are initialised from
// top to bottom, and state is created from hidden.
struct Tree {
    HiddenIds hidden{{}};
    TreeState state = TreeState::create(hidden);
    Selection selection = Selection::create();

    explicit Tree(TreeSnapshot snapshot) {
        // The selection gets a function that lists the parts. It captures its own copy of them,
        // which has to be taken before the snapshot is moved into the state below.
        selection.parts_source->set([parts = snapshot.parts] {
            std::vector<records::PartDto> out;
            for (const auto& p : parts)
                out.push_back(p.part);
            return out;
        });
        state.snapshot = std::move(snapshot);
        // From here on the snapshot is read through the state, as the parameter has been moved
        // from. The index is computed from the finished model, so it comes last.
        state.model = build_tree_model(state.snapshot, hidden);
        TreeIndex index = index_tree_model(state.model);
        state.parent_map = std::move(index.parent_map);
        state.tree_order_paths = std::move(index.tree_order_paths);
    }

    // What the controller does after a selection change.
    TreeView refresh() {
        // Revealing comes first because it opens the ancestors of the selected rows; composed
        // earlier, the view would lack rows that were still inside a collapsed node.
        reveal_selection(state, &selection);
        return compose_tree_view(state, &selection);
    }
};

// Each level of depth becomes two spaces, so one comparison checks order, nesting and text. A part
// at depth 2 reads "    Lid (4 paths)".
std::vector<std::string> labels(const TreeView& view) {
    std::vector<std::string> out;
    for (const auto& row : view.rows)
        out.push_back(std::string(row.depth * 2, ' ') + row.label);
    return out;
}

// Lists highlighted rows from top to bottom, whatever order they were selected in. A selected item
// inside a collapsed node has no row and is not listed.
std::vector<std::string> selected(const TreeView& view) {
    std::vector<std::string> out;
    for (const auto& row : view.rows)
        if (row.selected)
            out.push_back(row.label);
    return out;
}

// ADD_FAILURE marks the test as failed but does not leave it, so the function still has to return
// something: the row count, which is the index of no row.
size_t row_of(const TreeView& view, const TreeNodeKey& key) {
    for (size_t i = 0; i < view.rows.size(); ++i)
        if (view.rows[i].key == key)
            return i;
    ADD_FAILURE() << "no row for " << key.id << "/" << key.second;
    return view.rows.size();
}

TEST(TreeRows, ANewProjectShowsPartsCollapsedAndTheRestExpanded) {
    Tree tree(two_part_project());
    const TreeView view = compose_tree_view(tree.state, &tree.selection);
    EXPECT_EQ(labels(view), (std::vector<std::string>{
                                "Project", "  Parts", "    Lid (4 paths)", "    Base (2 paths)",
                                "  Operations", "    Roughing (1)", "      Pocket 1",
                                "    Contour 1", "  Tools", "    Flat (6.35 mm)"}));
    // Index 2 is the part Lid, 4 the Operations section and 6 the operation Pocket 1. The
    // collapsed parts give their number of paths in the label although no path has a row yet.
    EXPECT_EQ(view.rows[2].expansion, Expansion::Collapsed);
    EXPECT_EQ(view.rows[4].expansion, Expansion::Expanded);
    EXPECT_EQ(view.rows[6].expansion, Expansion::Leaf);
    EXPECT_EQ(view.rows[2].check, CheckState::Checked);
    EXPECT_FALSE(view.scroll_to);
    // Menus run parallel to rows: the menu at an index belongs to the row at the same index.
    EXPECT_EQ(view.menus.size(), view.rows.size());
}

TEST(TreeRows, WithoutAProjectTheOnlyRowIsNoProject) {
    HiddenIds hidden({});
    TreeState state = TreeState::create(hidden);
    // A null selection is accepted, as is a state that has no snapshot set.
    const TreeView view = compose_tree_view(state, nullptr);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].label, "No Project");
    EXPECT_EQ(view.rows[0].expansion, Expansion::Leaf);
    EXPECT_EQ(view.menus[0].kind, RowMenuKind::None);
}

TEST(TreeRows, ASelectionFromOutsideExpandsHighlightsAndScrollsOnce) {
    Tree tree(two_part_project());
    // Inside Lid > Holes > Inner, first of its group: "Path 1".
    tree.selection.select_path("a3");
    const TreeView first = tree.refresh();
    EXPECT_EQ(selected(first), (std::vector<std::string>{"Path 1"}));
    const size_t row = row_of(first, TreeNodeKey::path("partA", "a3"));
    EXPECT_EQ(first.scroll_to, row);
    // Counted from the project at 0: Parts 1, Lid 2, Holes 3, Inner 4 and the path 5. All of them
    // had to be opened, since parts start collapsed.
    EXPECT_EQ(first.rows[row].depth, 5u);
    EXPECT_EQ(first.reveal_serial, 1u);

    // Selecting the same path again keeps the highlight but asks for no scrolling, and the serial
    // stays at 1.
    tree.selection.select_path("a3");
    const TreeView again = tree.refresh();
    EXPECT_FALSE(again.scroll_to);
    EXPECT_EQ(again.reveal_serial, 1u);
    EXPECT_EQ(selected(again), selected(first));
}

TEST(TreeRows, ATreeClickNeverScrolls) {
    Tree tree(two_part_project());
    // Marks the coming selection as made in the tree itself. It has to be set before refresh,
    // where the scroll target is decided.
    tree.state.tree_click = true;
    tree.selection.select_operation("op2");
    const TreeView view = tree.refresh();
    EXPECT_EQ(selected(view), (std::vector<std::string>{"Contour 1"}));
    EXPECT_FALSE(view.scroll_to);
}

TEST(TreeRows, TwoSelectedPathsScrollToTheLowerOne) {
    Tree tree(two_part_project());
    // The ids are given against the tree order. The highlights still come out in row order, and
    // the scroll target is b2, in the lower of the two parts.
    tree.selection.select_paths({"b2", "a1"});
    const TreeView view = tree.refresh();
    EXPECT_EQ(selected(view), (std::vector<std::string>{"Outline", "Slot"}));
    EXPECT_EQ(view.scroll_to, row_of(view, TreeNodeKey::path("partB", "b2")));
}

TEST(TreeRows, OperationsWinOverTheGroupAndCollapsingHidesWithoutDeselecting) {
    Tree tree(two_part_project());
    // The group starts collapsed, so finding it expanded after refresh shows that revealing op1
    // opened it.
    tree.state.expanded[TreeNodeKey::group("grp")] = false;
    tree.selection.select_operation("op1");
    tree.selection.selected_group->set("grp");
    TreeView view = tree.refresh();
    EXPECT_EQ(selected(view), (std::vector<std::string>{"Pocket 1"}));
    EXPECT_TRUE(tree.state.expanded.at(TreeNodeKey::group("grp")));
    // Composed without another reveal, so the view shows the effect of the collapse alone: the row
    // is gone while the selection still holds op1.
    tree.state.expanded[TreeNodeKey::group("grp")] = false;
    view = compose_tree_view(tree.state, &tree.selection);
    EXPECT_TRUE(selected(view).empty());
    EXPECT_EQ(tree.selection.selected_operations->get(), std::vector<std::string>{"op1"});
}

TEST(TreeRows, TheFocusedNodeIsHighlightedAloneUntilASelectionShows) {
    Tree tree(two_part_project());
    tree.state.focused_node = TreeNodeKey::of_section(TreeSection::Tools);
    EXPECT_EQ(selected(tree.refresh()), (std::vector<std::string>{"Tools"}));
    tree.selection.select_operation("op2");
    // A selection that shows takes the highlight from the focused node, and revealing it also
    // clears the focus in the state.
    EXPECT_EQ(selected(tree.refresh()), (std::vector<std::string>{"Contour 1"}));
    EXPECT_FALSE(tree.state.focused_node);
}

TEST(TreeMenus, SideGroupsOfferNoMenuAndTheirOperationsCannotLeave) {
    TreeSnapshot s;
    // A group appears twice, as an operation of type "group" and as a record in the groups list.
    // That record gives "top" and "bottom" a side, while "mine" has none.
    s.operations = {operation("top", "group", "Top"),       operation("bottom", "group", "Bottom"),
                    operation("mine", "group", "Mine"),     operation("op", "pocket", "Op", "top"),
                    operation("in", "drill", "In", "mine"), operation("loose", "bore", "Loose")};
    s.groups = {group("top", "TOP"), group("bottom", "BOTTOM"), group("mine")};
    s.parts.push_back(part("P", "Plate", {path("w", "W"), path("k", "K")}));
    s.waste_path_ids = {"w"};
    Tree tree(std::move(s));
    // Parts start collapsed; without this the paths w and k would have no rows to look up.
    tree.state.expanded[TreeNodeKey::part("P")] = true;
    const TreeView view = compose_tree_view(tree.state, &tree.selection);
    const auto menu = [&](const TreeNodeKey& key) { return view.menus[row_of(view, key)]; };

    EXPECT_EQ(menu(TreeNodeKey::group("top")).kind, RowMenuKind::None);
    EXPECT_EQ(menu(TreeNodeKey::group("bottom")).kind, RowMenuKind::None);
    EXPECT_EQ(menu(TreeNodeKey::group("mine")).kind, RowMenuKind::Group);

    using Targets = std::vector<std::pair<std::string, std::string>>;
    // The operation's own group is left out of the targets. The first flag, in_group, is false
    // although op stands in "top", because a side group cannot be left.
    EXPECT_EQ(menu(TreeNodeKey::operation("op")),
              (RowMenu{RowMenuKind::Operation, Targets{{"bottom", "Bottom"}, {"mine", "Mine"}},
                       false, false}));
    // In an ordinary group the flag is true, and the two side groups remain as targets.
    EXPECT_EQ(menu(TreeNodeKey::operation("in")),
              (RowMenu{RowMenuKind::Operation, Targets{{"top", "Top"}, {"bottom", "Bottom"}}, true,
                       false}));
    // An operation in no group has nothing to leave out, so all three groups are offered.
    EXPECT_EQ(menu(TreeNodeKey::operation("loose")).move_targets.size(), 3u);
    EXPECT_FALSE(menu(TreeNodeKey::operation("loose")).in_group);

    // The last flag tells whether the path is waste: true for w, which is in waste_path_ids, and
    // false for k.
    EXPECT_EQ(menu(TreeNodeKey::path("P", "w")), (RowMenu{RowMenuKind::Path, {}, false, true}));
    EXPECT_EQ(menu(TreeNodeKey::path("P", "k")), (RowMenu{RowMenuKind::Path, {}, false, false}));
    EXPECT_EQ(menu(TreeNodeKey::part("P")).kind, RowMenuKind::Part);
    EXPECT_EQ(menu(TreeNodeKey::of_section(TreeSection::Operations)).kind, RowMenuKind::NewGroup);
    EXPECT_EQ(menu(TreeNodeKey::of_section(TreeSection::Parts)).kind, RowMenuKind::None);
    EXPECT_EQ(menu(TreeNodeKey::project()).kind, RowMenuKind::None);
}

}  // namespace
}  // namespace velloran_ui_app::tree_view_test
