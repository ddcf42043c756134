#include "velloran_ui_app/services/status.hpp"

#include <utility>

namespace velloran_ui_app::services::status {

void StatusSink::set_sink(StatusCallback sink) {
    auto shared = std::make_shared<const StatusCallback>(std::move(sink));
    std::lock_guard lock(mutex_);
    sink_ = std::move(shared);
}

std::shared_ptr<const StatusCallback> StatusSink::sink() const {
    std::lock_guard lock(mutex_);
    return sink_;
}

void show_status_message(const StatusSink& status, std::string_view text) {
    if (const auto sink = status.sink())
        (*sink)(text);
}

}  // namespace velloran_ui_app::services::status
