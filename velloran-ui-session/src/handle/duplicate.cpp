#include <fmt/format.h>

#include <string>
#include <utility>

#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_session::handle {

void SessionHandle::duplicate_operation(std::string_view operation_id,
                                        const DuplicateReports& reports) {
    ClientResult<void> outcome = begin_call("duplicate_operation");
    if (outcome) {
        // The copy itself is not used: the tree shows it through its
        // ordinary refresh.
        auto copy = rest::duplicate_operation(core_->replica, operation_id);
        if (!copy)
            outcome = std::unexpected(std::move(copy.error()));
    }
    if (outcome) {
        if (auto sink = reports.status_sink) {
            ui_executor([sink] { (*sink)(kDuplicatedNotice); });
        }
        return;
    }
    if (auto show_error = reports.show_error) {
        std::string text = fmt::format("Could not duplicate operation: {}",
                                       velloran_client::fmt_client_error(outcome.error()));
        ui_executor([show_error, text = std::move(text)] { (*show_error)(text); });
    }
}

}  // namespace velloran_ui_session::handle
