// Which items a row's command applies to, the New Group question and the
// check boxes' set of switched-off items.

#include "velloran_ui_app/tree/commands.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session_support.hpp"
#include "tree_actions_support.hpp"
#include "tree_fixture.hpp"
#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_ui_app::tree_commands_test {
namespace {

using namespace tree::state;
using namespace tree::controller;
using tree_actions_support::RecordingActions;
using velloran_ui_session::testing::ManualGui;
namespace sel = velloran_ui_app::selection;
using Ids = std::vector<std::string>;

template <typename T>
std::shared_ptr<lib_ui_kit::ObservableList<T>> list_of(std::vector<T> items) {
    auto list = std::make_shared<lib_ui_kit::ObservableList<T>>();
    for (auto& item : items)
        list->push(std::move(item));
    return list;
}

struct Fixture {
    ManualGui gui;
    std::shared_ptr<TreeController> controller =
        TreeController::create(gui.executor(), std::make_shared<HiddenIds>(std::set<std::string>{}),
                               std::make_shared<sel::SelectionSlot>());
    sel::Selection selection = sel::Selection::create();

    void bind() {
        const TreeSnapshot s = tree_fixture::two_part_project();
        TreeBinding binding;
        binding.parts = list_of(s.parts);
        binding.operations = list_of(s.operations);
        binding.groups = list_of(s.groups);
        binding.tool_presets = list_of(std::vector<records::ToolPresetDto>{});
        binding.tools = list_of(s.tools);
        binding.project =
            std::make_shared<lib_ui_kit::Observable<records::ProjectDto>>(records::ProjectDto{});
        binding.selection = selection;
        controller->bind_tree_session(binding);
    }
    ~Fixture() { controller->bind_tree_session(std::nullopt); }
};

TEST(TreeCommandTargets, ARowOfTheSelectionTakesTheWholeSelection) {
    Fixture f;
    EXPECT_EQ(operation_command_targets(*f.controller, "op2"), (Ids{"op2"}));
    f.bind();
    f.selection.selected_operations->set({"op3", "op1", "op2"});
    EXPECT_EQ(operation_command_targets(*f.controller, "op1"), (Ids{"op3", "op1", "op2"}));
    EXPECT_EQ(operation_command_targets(*f.controller, "op9"), (Ids{"op9"}));
    // One selected operation: another row's command is that row's alone.
    f.selection.selected_operations->set({"op1"});
    EXPECT_EQ(operation_command_targets(*f.controller, "op2"), (Ids{"op2"}));
    EXPECT_EQ(operation_command_targets(*f.controller, "op1"), (Ids{"op1"}));
    // Paths count from one selected path.
    f.selection.selected_paths->set({"a1", "b2"});
    EXPECT_EQ(path_command_targets(*f.controller, "b2"), (Ids{"a1", "b2"}));
    EXPECT_EQ(path_command_targets(*f.controller, "a3"), (Ids{"a3"}));
    f.selection.selected_paths->set({"a4"});
    EXPECT_EQ(path_command_targets(*f.controller, "a4"), (Ids{"a4"}));
}

TEST(NewGroupQuestion, CreatesATrimmedNameAndNothingForBlankOrCancel) {
    Fixture f;
    auto actions = std::make_shared<RecordingActions>();
    f.controller->actions = actions;
    const std::vector<std::pair<std::optional<std::string>, Ids>> cases = {
        {"  Roughing  ", {"create group 'Roughing'"}},
        {"\u3000Fin\u00a0ish\t", {"create group 'Fin\u00a0ish'"}},
        {"   ", {}},
        {"", {}},
        {std::nullopt, {}},
    };
    for (const auto& [answer, sent] : cases) {
        actions->calls.clear();
        std::vector<std::string> asked;
        ask_new_group_name(*f.controller, [&](std::string_view title, std::string_view prompt,
                                              std::string_view initial, TextAnswer reply) {
            asked = {std::string(title), std::string(prompt), std::string(initial)};
            reply(answer);
        });
        EXPECT_EQ(asked, (Ids{"Create Group", "Enter a name for the new group:", "New Group"}));
        EXPECT_EQ(actions->calls, sent);
    }
}

TEST(CheckBoxes, NotifyOnlyOnARealChange) {
    HiddenIds hidden(std::set<std::string>{"partA"});
    int notified = 0;
    hidden.subscribe([&](const std::set<std::string>&) { ++notified; });
    set_item_visible(hidden, "partA", false);
    EXPECT_EQ(notified, 0);
    set_item_visible(hidden, "partB", true);
    EXPECT_EQ(notified, 0);
    set_item_visible(hidden, "partB", false);
    EXPECT_EQ(notified, 1);
    set_item_visible(hidden, "partA", true);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(hidden.get(), (std::set<std::string>{"partB"}));
}

}  // namespace
}  // namespace velloran_ui_app::tree_commands_test
