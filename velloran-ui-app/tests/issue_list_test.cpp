// The list that the issue count under Generate opens: a row per issue in
// the panel's order, those found on an operation choosing it, and the
// answer that selects the chosen operation.

#include <gtest/gtest.h>

#include "velloran_ui_app/generation/issue_list.hpp"

namespace velloran_ui_app::issue_list_test {
namespace {

using generation::PanelIssue;
using services::dialogs::PickItem;
using services::dialogs::PickKind;
using velloran_client::records::OperationDto;

OperationDto operation(std::string id, std::string type, std::string name) {
    OperationDto op;
    op.id = std::move(id);
    op.type = std::move(type);
    op.name = std::move(name);
    return op;
}

TEST(IssueList, AnIssueOnAnOperationIsARowThatSelectsIt) {
    const std::vector<OperationDto> operations{
        operation("g1", "group", "Deep"),
        operation("op-plain", "contour", "Plain"),
        operation("op-deep", "contour", "Deep"),
        operation("op-deep-2", "pocket", "Deep"),
    };
    const std::vector<PanelIssue> issues{
        {"\u26a0 Overcut", false, std::nullopt},
        {"\u26a0 No tool preset", true, "Deep"},
        {"\u26a0 Stock is too thin", true, "Stock"},
        {"\u26a0 Nothing to cut", false, "Plain"},
    };
    const services::dialogs::PickRequest request =
        generation::issue_list_request(issues, operations);
    EXPECT_EQ(request.title, "Issues");
    EXPECT_EQ(request.prompt,
              "4 issues found by the last check. Choose one to select its operation:");
    EXPECT_EQ(request.accept_text, "Select Operation");
    EXPECT_TRUE(request.filters.empty());
    EXPECT_FALSE(request.preselected.has_value());
    // The first operation of the name, never a group.
    EXPECT_EQ(
        request.source(""),
        (std::vector<PickItem>{
            {.id = "", .text = "\u26a0 Overcut", .depth = 0, .kind = PickKind::Plain},
            {.id = "op-deep",
             .text = "\u26a0 No tool preset",
             .depth = 0,
             .kind = PickKind::Choice},
            {.id = "", .text = "\u26a0 Stock is too thin", .depth = 0, .kind = PickKind::Plain},
            {.id = "op-plain",
             .text = "\u26a0 Nothing to cut",
             .depth = 0,
             .kind = PickKind::Choice},
        }));
    EXPECT_EQ(generation::issue_list_request({issues[1]}, operations).prompt,
              "1 issue found by the last check. Choose one to select its operation:");
}

TEST(IssueList, TheAnswerSelectsTheOperationInTheActiveProject) {
    auto slot = std::make_shared<selection::SelectionSlot>();
    // Without a project, or cancelled, nothing happens.
    generation::select_issue_operation(slot)("op-deep");
    const selection::Selection chosen = selection::Selection::create();
    selection::set_active_selection(*slot, chosen);
    generation::select_issue_operation(slot)(std::nullopt);
    EXPECT_TRUE(chosen.selected_operations->get().empty());
    generation::select_issue_operation(slot)("op-deep");
    EXPECT_EQ(chosen.selected_operations->get(), (selection::IdList{"op-deep"}));
    EXPECT_EQ(chosen.current_operation->get(), "op-deep");
}

}  // namespace
}  // namespace velloran_ui_app::issue_list_test
