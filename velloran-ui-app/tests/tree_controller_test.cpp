#include "velloran_ui_app/tree/controller.hpp"

#include <gtest/gtest.h>

#include "session_support.hpp"
#include "tree_fixture.hpp"
#include "velloran_ui_app/selection/tree_clicks.hpp"

namespace velloran_ui_app::tree_controller_test {
namespace {

using namespace tree::state;
using namespace tree_fixture;
using tree::controller::TreeBinding;
using tree::controller::TreeController;
using velloran_ui_session::testing::ManualGui;
namespace sel = velloran_ui_app::selection;

template <typename T>
std::shared_ptr<lib_ui_kit::ObservableList<T>> list_of(std::vector<T> items) {
    auto list = std::make_shared<lib_ui_kit::ObservableList<T>>();
    for (auto& item : items)
        list->push(std::move(item));
    return list;
}

// A bound project without a server: the session's lists filled by hand.
struct Fixture {
    ManualGui gui;
    std::shared_ptr<HiddenIds> hidden = std::make_shared<HiddenIds>(std::set<std::string>{});
    std::shared_ptr<sel::SelectionSlot> slot = std::make_shared<sel::SelectionSlot>();
    std::shared_ptr<TreeController> controller =
        TreeController::create(gui.executor(), hidden, slot);
    TreeBinding binding;

    Fixture() {
        TreeSnapshot s = two_part_project();
        s.operations[1].tool_preset_id = "preset";
        s.operations[2].tool_preset_id = "preset";
        records::ToolPresetDto preset;
        preset.id = "preset";
        preset.tool_id = "t1";
        binding.parts = list_of(s.parts);
        binding.operations = list_of(s.operations);
        binding.groups = list_of(s.groups);
        binding.tool_presets = list_of(std::vector{preset});
        binding.tools = list_of(s.tools);
        binding.project =
            std::make_shared<lib_ui_kit::Observable<records::ProjectDto>>(records::ProjectDto{});
        binding.selection = sel::Selection::create();
        binding.selection.parts_source->set([parts = binding.parts] {
            std::vector<records::PartDto> out;
            for (const auto& p : parts->items())
                out.push_back(p.part);
            return out;
        });
    }

    void bind() { controller->bind_tree_session(binding); }
    TreeView view() const { return controller->tree_view->get(); }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& row : view().rows)
            out.push_back(row.label);
        return out;
    }
    std::vector<std::string> highlighted() const {
        std::vector<std::string> out;
        for (const auto& row : view().rows)
            if (row.selected)
                out.push_back(row.label);
        return out;
    }
    size_t row_of(const TreeNodeKey& key) const {
        const TreeView v = view();
        for (size_t i = 0; i < v.rows.size(); ++i)
            if (v.rows[i].key == key)
                return i;
        ADD_FAILURE() << "no row for " << key.id << "/" << key.second;
        return v.rows.size();
    }
    const sel::Selection& selection() const { return binding.selection; }
};

TEST(TreeBindingNoServer, BeforeBindingTheTreeIsNoProjectAndBindingPublishesTheProject) {
    Fixture f;
    EXPECT_EQ(f.labels(), std::vector<std::string>{"No Project"});
    f.bind();
    EXPECT_EQ(f.labels(), (std::vector<std::string>{
                              "Project", "Parts", "Lid (4 paths)", "Base (2 paths)", "Operations",
                              "Roughing (1)", "Pocket 1", "Contour 1", "Tools", "Flat (6.35 mm)"}));
    ASSERT_TRUE(sel::active_selection(*f.slot));
    EXPECT_EQ(sel::active_selection(*f.slot)->selected_paths, f.selection().selected_paths);
}

TEST(TreeBindingNoServer, ABurstOfChangesCostsOneRebuildAndOneDuringItOneMore) {
    Fixture f;
    f.bind();
    for (int i = 0; i < 10; ++i)
        f.binding.operations->push(operation("new" + std::to_string(i), "drill", "D"));
    EXPECT_EQ(f.gui.pump(), 1u);
    EXPECT_EQ(f.labels().size(), 20u);

    // A change arriving while the refresh runs (its publication) queues
    // exactly one more.
    int during = 0;
    f.controller->tree_view->subscribe([&](const TreeView&) {
        if (during++ == 0)
            f.binding.operations->push(operation("late", "drill", "Late"));
    });
    f.binding.operations->push(operation("first", "drill", "First"));
    f.binding.operations->push(operation("second", "drill", "Second"));
    EXPECT_EQ(f.gui.pump(), 2u);
    EXPECT_EQ(f.labels().size(), 23u);
    EXPECT_EQ(f.labels().at(f.labels().size() - 3), "Late");
}

TEST(TreeBindingNoServer, HiddenIdsRebuildWithoutRevealing) {
    Fixture f;
    f.bind();
    f.selection().select_path("a1");
    EXPECT_TRUE(f.view().scroll_to);
    f.controller->set_node_expanded(TreeNodeKey::part("partA"), false);
    const uint64_t serial = f.view().reveal_serial;
    f.hidden->set({"partA"});
    const TreeView view = f.view();
    EXPECT_FALSE(view.scroll_to);
    EXPECT_EQ(view.reveal_serial, serial);
    EXPECT_EQ(view.rows[f.row_of(TreeNodeKey::part("partA"))].expansion, Expansion::Collapsed);
    EXPECT_EQ(view.rows[f.row_of(TreeNodeKey::part("partA"))].check, CheckState::Unchecked);
}

TEST(TreeBindingNoServer, UnbindingShowsNoProjectAndResetsExpansionAndAnchors) {
    Fixture f;
    f.bind();
    f.controller->set_node_expanded(TreeNodeKey::part("partB"), true);
    sel::tree_clicked(*f.controller, f.row_of(TreeNodeKey::operation("op2")), false, false);
    f.controller->bind_tree_session(std::nullopt);
    EXPECT_EQ(f.labels(), std::vector<std::string>{"No Project"});
    EXPECT_FALSE(sel::active_selection(*f.slot));
    f.controller->with_tree_state([](TreeState& state) {
        EXPECT_TRUE(state.expanded.empty());
        EXPECT_FALSE(state.operation_anchor);
        EXPECT_FALSE(state.last_clicked_node);
        EXPECT_FALSE(state.snapshot);
    });
    // The old session's changes no longer reach the tree.
    f.binding.operations->push(operation("x", "drill", "X"));
    EXPECT_EQ(f.gui.pump(), 0u);
}

TEST(TreeBindingNoServer, ExpansionSurvivesRebuildsByKey) {
    Fixture f;
    f.bind();
    f.controller->set_node_expanded(TreeNodeKey::part("partA"), true);
    f.controller->set_node_expanded(TreeNodeKey::part("partA"), false);
    f.controller->set_node_expanded(TreeNodeKey::part("partB"), true);
    f.binding.operations->push(operation("added", "pocket", "Added"));
    auto renamed = *f.binding.parts->get(1);
    renamed.part.name = "Renamed";
    f.binding.parts->set(1, renamed);
    EXPECT_EQ(f.gui.pump(), 1u);
    const TreeView view = f.view();
    EXPECT_EQ(view.rows[f.row_of(TreeNodeKey::part("partA"))].expansion, Expansion::Collapsed);
    EXPECT_EQ(view.rows[f.row_of(TreeNodeKey::part("partB"))].expansion, Expansion::Expanded);
    EXPECT_EQ(view.rows[f.row_of(TreeNodeKey::part("partB"))].label, "Renamed (2 paths)");
    EXPECT_EQ(view.rows[f.row_of(TreeNodeKey::operation("added"))].label, "Added");
}

TEST(TreeBindingNoServer, UsedToolsAndWasteComeFromTheSession) {
    using tree::controller::collect_used_tools;
    const std::vector<records::OperationDto> ops = [] {
        std::vector<records::OperationDto> v = {
            operation("a", "pocket", "A"), operation("b", "drill", "B"),
            operation("g", "group", "G"), operation("c", "bore", "C"), operation("d", "bore", "D")};
        v[0].tool_preset_id = "p1";
        v[1].tool_preset_id = "p2";  // the same tool through another preset
        v[2].tool_preset_id = "p3";  // a group: skipped
        v[3].tool_preset_id = "p4";  // its tool is not in the project
        v[4].tool_preset_id = "p3";
        return v;
    }();
    const auto preset = [](std::string id, std::string tool_id) {
        records::ToolPresetDto p;
        p.id = std::move(id);
        p.tool_id = std::move(tool_id);
        return p;
    };
    const std::vector<records::ToolDto> tools = {tool("t1", {{"name", "One"}}),
                                                 tool("t3", {{"name", "Three"}})};
    const auto used = collect_used_tools(
        ops, {preset("p1", "t1"), preset("p2", "t1"), preset("p3", "t3"), preset("p4", "gone")},
        tools);
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0].id, "t1");
    EXPECT_EQ(used[1].id, "t3");

    records::ProjectDto project;
    project.waste_areas = {records::WasteAreaDto{{"x", "y"}, -1.0, "INSIDE"},
                           records::WasteAreaDto{{"y", "z"}, -1.0, "INSIDE"}};
    EXPECT_EQ(tree::controller::collect_waste_path_ids(project),
              (std::set<std::string>{"x", "y", "z"}));
}

// ---- clicks and keys ------------------------------------------------------

TEST(TreeClicks, ShiftClickOnPathsSpansTreeOrderAcrossCollapsedBranches) {
    Fixture f;
    f.bind();
    const TreeNodeKey a2 = TreeNodeKey::path("partA", "a2");
    sel::select_tree_node(*f.controller, a2, false, true);  // no anchor: toggles, sets it
    EXPECT_EQ(f.selection().selected_paths->get(), std::vector<std::string>{"a2"});
    f.controller->set_node_expanded(TreeNodeKey::part("partA"), false);
    sel::select_tree_node(*f.controller, TreeNodeKey::path("partB", "b1"), false, true);
    EXPECT_EQ(f.selection().selected_paths->get(),
              (std::vector<std::string>{"a2", "a3", "a4", "a1", "b1"}));
    // The anchor stays: a second span replaces the first.
    sel::select_tree_node(*f.controller, TreeNodeKey::path("partA", "a3"), false, true);
    EXPECT_EQ(f.selection().selected_paths->get(), (std::vector<std::string>{"a2", "a3"}));
}

TEST(TreeClicks, CtrlClickOnTheOnlySelectedPathLeavesNothing) {
    Fixture f;
    f.bind();
    sel::select_tree_node(*f.controller, TreeNodeKey::path("partB", "b1"), false, false);
    sel::select_tree_node(*f.controller, TreeNodeKey::path("partB", "b1"), true, false);
    EXPECT_TRUE(f.selection().selected_paths->get().empty());
    EXPECT_FALSE(f.selection().selected_part->get());
    EXPECT_FALSE(f.selection().current_path->get());
}

TEST(TreeClicks, ShiftClickOnAnOperationWithoutAnchorUsesTheCurrentOperation) {
    Fixture f;
    f.bind();
    f.selection().select_operation("op1");  // from elsewhere: no anchor
    sel::select_tree_node(*f.controller, TreeNodeKey::operation("op2"), false, true);
    EXPECT_EQ(f.selection().selected_operations->get(), (std::vector<std::string>{"op1", "op2"}));

    // With the anchor's row hidden only the clicked operation is selected.
    Fixture g;
    g.bind();
    g.selection().select_operation("op1");
    g.controller->set_node_expanded(TreeNodeKey::group("grp"), false);
    sel::select_tree_node(*g.controller, TreeNodeKey::operation("op2"), false, true);
    EXPECT_EQ(g.selection().selected_operations->get(), std::vector<std::string>{"op2"});
}

TEST(TreeClicks, APathGroupSelectsTheUnionOfItsNestedGroupsOnce) {
    Fixture f;
    auto part = *f.binding.parts->get(0);
    part.part.path_groups = {path_group(
        "gA", "Holes", {"a2", "a1"},
        {path_group("gA2", "Inner", {"a3", "a2"}), path_group("gA3", "More", {"a4", "a1"})})};
    f.binding.parts->set(0, part);
    f.bind();
    sel::select_tree_node(*f.controller, TreeNodeKey::path_group("partA", "gA"), true, true);
    EXPECT_EQ(f.selection().selected_paths->get(),
              (std::vector<std::string>{"a2", "a1", "a3", "a4"}));
    EXPECT_EQ(f.selection().selected_part->get(), std::optional<std::string>("partA"));
    sel::select_tree_node(*f.controller, TreeNodeKey::path_group("partA", "missing"), false, false);
    EXPECT_TRUE(f.selection().selected_paths->get().empty());
}

TEST(TreeClicks, PartGroupAndOtherNodes) {
    Fixture f;
    f.bind();
    sel::select_tree_node(*f.controller, TreeNodeKey::part("partB"), true, false);  // as plain
    EXPECT_EQ(f.selection().selected_paths->get(), (std::vector<std::string>{"b1", "b2"}));
    // Its paths are selected too, so the part opens to show them.
    EXPECT_EQ(f.highlighted(), (std::vector<std::string>{"Base (2 paths)", "Rim", "Slot"}));
    sel::select_tree_node(*f.controller, TreeNodeKey::group("grp"), true, false);
    EXPECT_EQ(f.selection().selected_group->get(), std::optional<std::string>("grp"));
    EXPECT_TRUE(f.selection().selected_paths->get().empty());
    sel::select_tree_node(*f.controller, TreeNodeKey::tool("t1"), false, false);
    EXPECT_FALSE(f.selection().selected_group->get());
    EXPECT_EQ(f.highlighted(), (std::vector<std::string>{"Flat (6.35 mm)"}));
    EXPECT_EQ(sel::last_clicked_node(*f.controller), TreeNodeKey::tool("t1"));
}

TEST(TreeClicks, ATreeClickNeverScrollsAKeyboardClickMay) {
    Fixture f;
    f.bind();
    // Every view published on the way, as the widget receives them.
    std::vector<std::optional<uint64_t>> scrolls;
    f.controller->tree_view->subscribe([&](const TreeView& view) {
        if (view.scroll_to)
            scrolls.push_back(view.scroll_to);
    });
    sel::tree_clicked(*f.controller, f.row_of(TreeNodeKey::operation("op2")), false, false);
    EXPECT_EQ(f.highlighted(), (std::vector<std::string>{"Contour 1"}));
    EXPECT_TRUE(scrolls.empty());
    EXPECT_TRUE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Up));
    EXPECT_EQ(f.highlighted(), (std::vector<std::string>{"Pocket 1"}));
    EXPECT_EQ(scrolls,
              std::vector<std::optional<uint64_t>>{f.row_of(TreeNodeKey::operation("op1"))});
    sel::tree_clicked(*f.controller, 999, false, false);  // beyond the rows: nothing
    EXPECT_EQ(f.highlighted(), (std::vector<std::string>{"Pocket 1"}));
}

TEST(TreeKeys, ArrowsWalkTheVisibleRowsAndStopAtTheEnds) {
    Fixture f;
    f.bind();
    EXPECT_FALSE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Down));  // nothing lit
    sel::tree_clicked(*f.controller, 0, false, false);                          // the root
    EXPECT_FALSE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Up));
    const size_t last = f.view().rows.size() - 1;
    sel::tree_clicked(*f.controller, last, false, false);
    EXPECT_FALSE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Down));
    EXPECT_FALSE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Right));  // a leaf

    // Left on a leaf goes to its parent; Left on an expanded row collapses
    // it; Left on a collapsed section selects the root alone.
    EXPECT_TRUE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Left));
    EXPECT_EQ(f.highlighted(), std::vector<std::string>{"Tools"});
    EXPECT_TRUE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Left));
    EXPECT_EQ(f.view().rows[f.row_of(TreeNodeKey::of_section(TreeSection::Tools))].expansion,
              Expansion::Collapsed);
    EXPECT_TRUE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Left));
    EXPECT_EQ(f.highlighted(), std::vector<std::string>{"Project"});

    // Right expands a collapsed row, then enters its first child.
    sel::tree_toggled(*f.controller, f.row_of(TreeNodeKey::group("grp")));
    sel::tree_clicked(*f.controller, f.row_of(TreeNodeKey::group("grp")), false, false);
    EXPECT_EQ(f.view().rows[f.row_of(TreeNodeKey::group("grp"))].expansion, Expansion::Collapsed);
    EXPECT_TRUE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Right));
    EXPECT_EQ(f.view().rows[f.row_of(TreeNodeKey::group("grp"))].expansion, Expansion::Expanded);
    EXPECT_TRUE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Right));
    EXPECT_EQ(f.selection().selected_operations->get(), std::vector<std::string>{"op1"});

    // Left on the collapsed root answers false and changes nothing.
    sel::tree_clicked(*f.controller, 0, false, false);
    sel::tree_toggled(*f.controller, 0);
    ASSERT_EQ(f.view().rows.size(), 1u);
    EXPECT_FALSE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Left));
    EXPECT_EQ(f.view().rows.size(), 1u);
}

TEST(TreeClicks, SelectAllOperationsSkipsGroups) {
    Fixture f;
    f.bind();
    sel::select_tree_node(*f.controller, TreeNodeKey::operation("op1"), false, false);
    sel::select_all_operations(*f.controller);
    EXPECT_EQ(f.selection().selected_operations->get(), (std::vector<std::string>{"op1", "op2"}));
    EXPECT_FALSE(sel::last_clicked_node(*f.controller));
    EXPECT_EQ(f.highlighted(), (std::vector<std::string>{"Pocket 1", "Contour 1"}));
}

TEST(TreeClicks, WithoutABindingClicksDoNothing) {
    Fixture f;
    sel::select_tree_node(*f.controller, TreeNodeKey::part("partA"), false, false);
    sel::select_all_operations(*f.controller);
    EXPECT_FALSE(sel::last_clicked_node(*f.controller));
    EXPECT_FALSE(sel::move_tree_cursor(*f.controller, sel::CursorMove::Down));
}

}  // namespace
}  // namespace velloran_ui_app::tree_controller_test
