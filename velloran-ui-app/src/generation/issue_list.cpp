#include "velloran_ui_app/generation/issue_list.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace velloran_ui_app::generation {

namespace dialogs = services::dialogs;
using velloran_client::records::OperationDto;

dialogs::PickRequest issue_list_request(const std::vector<PanelIssue>& issues,
                                        std::span<const OperationDto> operations) {
    std::vector<dialogs::PickItem> rows;
    rows.reserve(issues.size());
    for (const PanelIssue& issue : issues) {
        const auto operation =
            issue.source ? std::ranges::find_if(operations,
                                                [&](const OperationDto& candidate) {
                                                    return candidate.type != "group" &&
                                                           candidate.name == *issue.source;
                                                })
                         : operations.end();
        if (operation == operations.end())
            rows.push_back(
                {.id = {}, .text = issue.text, .depth = 0, .kind = dialogs::PickKind::Plain});
        else
            rows.push_back({.id = operation->id,
                            .text = issue.text,
                            .depth = 0,
                            .kind = dialogs::PickKind::Choice});
    }
    const size_t count = issues.size();
    dialogs::PickRequest request;
    request.title = "Issues";
    request.prompt = std::to_string(count) + (count == 1 ? " issue" : " issues") +
                     " found by the last check. Choose one to select its operation:";
    request.accept_text = "Select Operation";
    request.source = [rows = std::move(rows)](std::string_view) { return rows; };
    return request;
}

dialogs::PickAnswer select_issue_operation(std::shared_ptr<selection::SelectionSlot> selection) {
    return [selection = std::move(selection)](std::optional<std::string> id) {
        if (!id || !selection)
            return;
        if (const std::optional<selection::Selection> active =
                selection::active_selection(*selection))
            active->select_operation(*id);
    };
}

}  // namespace velloran_ui_app::generation
