#include "velloran_qt/tree_rows.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/project_tree_view.hpp"

namespace velloran_qt::tree_rows_test {
namespace {

namespace state = velloran_ui_app::tree::state;
using state::CheckState;
using state::Expansion;
using state::RowMenu;
using state::RowMenuKind;
using state::TreeNodeKey;

state::TreeRow logic_row(std::string label, uint64_t depth, Expansion expansion = Expansion::Leaf,
                         CheckState check = CheckState::None) {
    state::TreeRow row;
    row.label = std::move(label);
    row.key = TreeNodeKey::operation(row.label);
    row.depth = depth;
    row.expansion = expansion;
    row.check = check;
    return row;
}

TEST(TreeRowsTest, EachRowTakesItsFlagsAndOnlyItsOwnKindsMenuExtras) {
    state::TreeView view;
    view.rows = {
        logic_row("Project", 0, Expansion::Expanded),
        logic_row("Lid", 2, Expansion::Collapsed, CheckState::Checked),
        logic_row("Rim", 3),
        logic_row("Pocket", 3, Expansion::Leaf, CheckState::Unchecked),
        logic_row("Top", 2, Expansion::Expanded, CheckState::Checked),
    };
    view.rows[3].dimmed = true;
    view.rows[3].icon = "pocket";
    view.rows[2].selected = true;
    // Extras on a descriptor of another kind do not travel.
    view.menus = {
        RowMenu{.kind = RowMenuKind::None, .move_targets = {}, .in_group = true, .waste = true},
        RowMenu{.kind = RowMenuKind::Part,
                .move_targets = {{"g", "G"}},
                .in_group = true,
                .waste = true},
        RowMenu{.kind = RowMenuKind::Path,
                .move_targets = {{"g", "G"}},
                .in_group = true,
                .waste = true},
        RowMenu{.kind = RowMenuKind::Operation,
                .move_targets = {{"g1", "Finishing"}, {"g2", "Bottom"}},
                .in_group = true,
                .waste = true},
        RowMenu{},
    };

    const std::vector<TreeRow> rows = ui::tree_update_from(view).rows;
    ASSERT_EQ(rows.size(), 5U);
    const std::vector<TreeRow> expected{
        {.depth = 0, .label = "Project", .has_children = true, .expanded = true},
        {.depth = 2,
         .label = "Lid",
         .has_children = true,
         .checkable = true,
         .checked = true,
         .menu = TreeMenuKind::Part},
        {.depth = 3, .label = "Rim", .selected = true, .menu = TreeMenuKind::Path, .waste = true},
        {.depth = 3,
         .label = "Pocket",
         .checkable = true,
         .dimmed = true,
         .menu = TreeMenuKind::Operation,
         .icon = "pocket",
         .in_group = true,
         .groups = {{"g1", "Finishing"}, {"g2", "Bottom"}}},
        {.depth = 2,
         .label = "Top",
         .has_children = true,
         .expanded = true,
         .checkable = true,
         .checked = true},
    };
    EXPECT_EQ(rows, expected);
}

TEST(TreeRowsTest, DepthIsClampedAndTheScrollRowMustFitASigned32BitIndex) {
    constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();
    state::TreeView view;
    view.rows = {logic_row("deep", kU32Max), logic_row("deeper", kU32Max + 1),
                 logic_row("deepest", std::numeric_limits<uint64_t>::max())};
    view.menus.resize(3);
    const ui::TreeUpdate update = ui::tree_update_from(view);
    ASSERT_EQ(update.rows.size(), 3U);
    for (const TreeRow& row : update.rows)
        EXPECT_EQ(row.depth, kU32Max) << row.label;

    const std::vector<std::pair<std::optional<uint64_t>, int32_t>> scrolls{
        {std::nullopt, -1},       {0, 0},           {5, 5},
        {2147483647, 2147483647}, {2147483648, -1}, {std::numeric_limits<uint64_t>::max(), -1},
    };
    for (const auto& [asked, sent] : scrolls) {
        view.scroll_to = asked;
        EXPECT_EQ(ui::tree_update_from(view).scroll_to, sent);
    }
}

TEST(TreeRowsTest, OnlyRowsWithAMenuDescriptorAreSent) {
    state::TreeView view;
    view.rows = {logic_row("a", 0), logic_row("b", 0), logic_row("c", 0)};
    view.menus.resize(2);
    EXPECT_EQ(ui::tree_update_from(view).rows.size(), 2U);
    view.menus.resize(4);
    EXPECT_EQ(ui::tree_update_from(view).rows.size(), 3U);
}

class TreeRowsPostTest : public testing::QtApp {};

TEST_F(TreeRowsPostTest, TheListenerPostsTheRowsToTheWindowsTree) {
    bridge::install_main_window(std::make_unique<MainWindow>(
        std::make_unique<testing::RecordingEvents>(std::make_shared<testing::EventRecord>())));
    state::TreeView view;
    view.rows = {logic_row("Project", 0, Expansion::Expanded), logic_row("Parts", 1)};
    view.menus.resize(2);

    ui::refresh_tree(view);
    view.rows[1].label = "Operations";
    ui::refresh_tree(view);  // the last one posted decides
    testing::run_ui_tasks();

    bridge::with_main_window([&](MainWindow& window) {
        ASSERT_EQ(window.tree_view()->rows(), ui::tree_update_from(view).rows);
        EXPECT_EQ(window.tree_view()->row_item(1)->text(0), "Operations");
    });
}

}  // namespace
}  // namespace velloran_qt::tree_rows_test
