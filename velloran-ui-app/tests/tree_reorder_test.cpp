// Dragging rows of the tree and Move Up / Move Down over a fixture project:
// the indicator each drag-over shows and the one command each drop sends.

#include "velloran_ui_app/tree/reorder.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session_support.hpp"
#include "tree_actions_support.hpp"
#include "tree_fixture.hpp"
#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_ui_app::tree_reorder_test {
namespace {

using namespace tree::state;
using namespace tree_fixture;
using tree::controller::TreeBinding;
using tree::controller::TreeController;
using tree::reorder::DropPosition;
using tree_actions_support::RecordingActions;
using velloran_ui_session::testing::ManualGui;
namespace sel = velloran_ui_app::selection;
namespace reorder = velloran_ui_app::tree::reorder;

template <typename T>
std::shared_ptr<lib_ui_kit::ObservableList<T>> list_of(std::vector<T> items) {
    auto list = std::make_shared<lib_ui_kit::ObservableList<T>>();
    for (auto& item : items)
        list->push(std::move(item));
    return list;
}

// A two-sided project's operation list: the side groups Top (holding t1)
// and Bottom, an ordinary group "Roughing" holding r1 and r2, a group
// "Nested" inside Roughing, a group "Finish", and the top-level operations
// a, b and c.
TreeSnapshot operations_project() {
    TreeSnapshot s = two_part_project();
    s.operations = {operation("top", "group", "Top"),
                    operation("t1", "drill", "Drill T", "top"),
                    operation("bottom", "group", "Bottom"),
                    operation("grp", "group", "Roughing"),
                    operation("r1", "pocket", "Pocket 1", "grp"),
                    operation("r2", "pocket", "Pocket 2", "grp"),
                    operation("nested", "group", "Nested", "grp"),
                    operation("a", "contour", "Contour A"),
                    operation("b", "contour", "Contour B"),
                    operation("fin", "group", "Finish"),
                    operation("c", "contour", "Contour C")};
    s.groups = {group("top", "top"), group("bottom", "bottom"), group("grp"), group("nested"),
                group("fin")};
    return s;
}

struct Fixture {
    ManualGui gui;
    std::shared_ptr<TreeController> controller =
        TreeController::create(gui.executor(), std::make_shared<HiddenIds>(std::set<std::string>{}),
                               std::make_shared<sel::SelectionSlot>());
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();

    Fixture() {
        const TreeSnapshot s = operations_project();
        TreeBinding binding;
        binding.parts = list_of(s.parts);
        binding.operations = list_of(s.operations);
        binding.groups = list_of(s.groups);
        binding.tool_presets = list_of(std::vector<records::ToolPresetDto>{});
        binding.tools = list_of(std::vector<records::ToolDto>{});
        binding.project =
            std::make_shared<lib_ui_kit::Observable<records::ProjectDto>>(records::ProjectDto{});
        binding.selection = sel::Selection::create();
        controller->actions = actions;
        actions->operations = s.operations;
        controller->bind_tree_session(binding);
        gui.pump();
        expand_groups();
    }
    ~Fixture() { controller->bind_tree_session(std::nullopt); }

    // The visible row of the node; every group is expanded by then.
    size_t row_of(const TreeNodeKey& key) {
        const TreeView view = controller->tree_view->get();
        for (size_t i = 0; i < view.rows.size(); ++i)
            if (view.rows[i].key == key)
                return i;
        ADD_FAILURE() << "no row for " << key.id;
        return 0;
    }
    void expand_groups() {
        for (bool expanded = true; expanded;) {
            expanded = false;
            for (const TreeRow& row : controller->tree_view->get().rows) {
                if (row.expansion == Expansion::Collapsed && row.key.kind != NodeKind::Part &&
                    row.key.kind != NodeKind::PathGroup) {
                    controller->set_node_expanded(row.key, true);
                    gui.pump();
                    expanded = true;
                    break;
                }
            }
        }
    }
};

TreeNodeKey key_of(const std::string& id) {
    for (const auto& op : operations_project().operations)
        if (op.id == id)
            return op.type == "group" ? TreeNodeKey::group(id) : TreeNodeKey::operation(id);
    return TreeNodeKey::part(id);
}

TEST(TreeDragStart, OnlyOperationAndGroupRowsDrag) {
    Fixture f;
    const TreeView view = f.controller->tree_view->get();
    for (size_t i = 0; i < view.rows.size(); ++i) {
        const NodeKind kind = view.rows[i].key.kind;
        const bool draggable = kind == NodeKind::Operation || kind == NodeKind::Group;
        EXPECT_EQ(reorder::tree_drag_start(*f.controller, i), draggable) << view.rows[i].label;
    }
    EXPECT_FALSE(reorder::tree_drag_start(*f.controller, view.rows.size()));
    // A refused start leaves the last accepted source in place; the end of
    // the gesture clears it.
    EXPECT_TRUE(f.controller->with_tree_state([](const TreeState& s) { return s.drag_source; }));
    reorder::tree_drag_end(*f.controller);
    EXPECT_FALSE(f.controller->with_tree_state([](const TreeState& s) { return s.drag_source; }));
    EXPECT_EQ(reorder::tree_drag_over(*f.controller, f.row_of(key_of("a")), true),
              DropPosition::None);
}

struct DropCase {
    std::string source;
    std::string target;
    bool below;
    DropPosition shown;
    std::vector<std::string> sent;
};

TEST(TreeDrop, EachDropShowsItsIndicatorAndSendsItsCommand) {
    const std::vector<DropCase> cases = {
        // Side groups never move; anything dropped on one goes into it.
        {"top", "grp", false, DropPosition::None, {}},
        {"top", "a", true, DropPosition::None, {}},
        {"a", "bottom", false, DropPosition::IntoGroup, {"move a -> bottom"}},
        {"fin", "top", true, DropPosition::IntoGroup, {"move fin -> top"}},
        // Into an ordinary group, and out of one onto a top-level operation.
        {"a", "grp", true, DropPosition::IntoGroup, {"move a -> grp"}},
        {"r1", "b", false, DropPosition::OutOfGroup, {"move r1 -> (none)"}},
        // A group beside another top-level group; on itself nothing.
        {"fin", "grp", false, DropPosition::Before, {"reorder top bottom fin grp a b c"}},
        {"grp", "fin", true, DropPosition::After, {"reorder top bottom a b fin grp c"}},
        {"grp", "grp", true, DropPosition::None, {}},
        // Top-level operations reorder the whole top level.
        {"c", "a", false, DropPosition::Before, {"reorder top bottom grp c a b fin"}},
        {"a", "c", true, DropPosition::After, {"reorder top bottom grp b fin c a"}},
        {"a", "a", true, DropPosition::None, {}},
        // Inside one group: only that group's order, nested group included.
        {"r2", "r1", false, DropPosition::Before, {"reorder in grp: r2 r1 nested"}},
        {"r1", "r2", true, DropPosition::After, {"reorder in grp: r2 r1 nested"}},
        // Across levels the indicator shows, the drop sends nothing.
        {"a", "r1", true, DropPosition::After, {}},
        {"t1", "r1", false, DropPosition::Before, {}},
        {"nested", "a", false, DropPosition::Before, {}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.source + " on " + c.target);
        Fixture f;
        const size_t source_row = f.row_of(key_of(c.source));
        const size_t target_row = f.row_of(key_of(c.target));
        ASSERT_TRUE(reorder::tree_drag_start(*f.controller, source_row));
        EXPECT_EQ(reorder::tree_drag_over(*f.controller, target_row, c.below), c.shown);
        reorder::tree_drop(*f.controller, target_row, c.below);
        reorder::tree_drag_end(*f.controller);
        EXPECT_EQ(f.actions->calls, c.sent);
        // The drop took the source: a second drop sends nothing.
        f.actions->calls.clear();
        reorder::tree_drop(*f.controller, target_row, c.below);
        EXPECT_TRUE(f.actions->calls.empty());
    }
}

TEST(TreeDrop, ADropOnAPartOrBeyondTheRowsSendsNothing) {
    Fixture f;
    ASSERT_TRUE(reorder::tree_drag_start(*f.controller, f.row_of(key_of("a"))));
    const size_t part = f.row_of(TreeNodeKey::part("partA"));
    EXPECT_EQ(reorder::tree_drag_over(*f.controller, part, false), DropPosition::None);
    EXPECT_EQ(reorder::tree_drag_over(*f.controller, 10'000, false), DropPosition::None);
    reorder::tree_drop(*f.controller, part, false);
    EXPECT_TRUE(f.actions->calls.empty());
}

TEST(MoveOperationStep, SwapsWithTheTopLevelNeighbourOnly) {
    const std::vector<std::tuple<std::string, bool, std::vector<std::string>>> cases = {
        {"top", false, {}},
        {"c", true, {}},
        {"a", false, {"reorder top bottom a grp b fin c"}},
        {"a", true, {"reorder top bottom grp b a fin c"}},
        {"r1", true, {}},
        {"r2", false, {}},
        {"unknown", true, {}},
    };
    for (const auto& [id, down, sent] : cases) {
        SCOPED_TRACE(id + (down ? " down" : " up"));
        RecordingActions actions;
        actions.operations = operations_project().operations;
        reorder::move_operation_step(actions, id, down);
        EXPECT_EQ(actions.calls, sent);
    }
}

TEST(MoveIdNextTo, KeepsEveryOtherIdInPlace) {
    using L = std::vector<std::string>;
    EXPECT_EQ(reorder::move_id_next_to({"a", "b", "c"}, "a", "c", true), (L{"b", "c", "a"}));
    EXPECT_EQ(reorder::move_id_next_to({"a", "b", "c"}, "c", "a", false), (L{"c", "a", "b"}));
    EXPECT_EQ(reorder::move_id_next_to({"a", "b", "a", "c"}, "a", "c", false), (L{"b", "a", "c"}));
    EXPECT_EQ(reorder::move_id_next_to({"a", "b"}, "x", "b", false), std::nullopt);
    EXPECT_EQ(reorder::move_id_next_to({"a"}, "a", "a", false), std::nullopt);
}

}  // namespace
}  // namespace velloran_ui_app::tree_reorder_test
