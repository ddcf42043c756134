#include "velloran_server/core/exceptions/exception_store.hpp"

#include <algorithm>

namespace velloran_server::core::exceptions {

std::string ExceptionStore::draw_id() {
    uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        number = ++last_number_;
    }
    return "exc-" + std::to_string(number);
}

void ExceptionStore::append(CapturedException record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
    while (records_.size() > capacity_)
        records_.pop_front();
}

std::vector<CapturedException> ExceptionStore::recent_captures(
    int32_t limit, const std::optional<std::string>& project_id,
    const std::optional<std::string>& since) const {
    std::vector<CapturedException> kept;
    std::lock_guard lock(mutex_);
    auto start = records_.begin();
    if (since) {
        start = std::find_if(records_.begin(), records_.end(),
                             [&](const CapturedException& r) { return r.id == *since; });
        if (start == records_.end())
            return kept;
        ++start;
    }
    for (auto it = records_.end(); it != start;) {
        --it;
        if (project_id && it->project_id != project_id)
            continue;
        kept.push_back(*it);
        if (limit >= 1 && kept.size() == static_cast<size_t>(limit))
            break;
    }
    return kept;
}

std::optional<CapturedException> ExceptionStore::find(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

size_t ExceptionStore::clear() {
    std::lock_guard lock(mutex_);
    const size_t removed = records_.size();
    records_.clear();
    return removed;
}

size_t ExceptionStore::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

}  // namespace velloran_server::core::exceptions
