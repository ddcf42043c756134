#pragma once
// The list that "⚠ N issues" under Generate opens: one row per issue of the
// generation panel, in its order; an issue found on an operation of the
// project is a row that selects that operation.

#include <memory>
#include <span>
#include <vector>

#include "velloran_client/records/operation.hpp"
#include "velloran_ui_app/generation/panel.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::generation {

// The pick request: title "Issues", a choice row per issue whose source is
// the name of one of the operations (the first of that name, groups left
// out), its id the operation's; a plain row for every other issue.
[[nodiscard]] services::dialogs::PickRequest issue_list_request(
    const std::vector<PanelIssue>& issues,
    std::span<const velloran_client::records::OperationDto> operations);

// The answer: the chosen operation selected in the active project.
[[nodiscard]] services::dialogs::PickAnswer select_issue_operation(
    std::shared_ptr<selection::SelectionSlot> selection);

}  // namespace velloran_ui_app::generation
