#include "rid_uri/operation/vcarve/medial_cache.hpp"

#include <bit>
#include <cstdint>
#include <utility>

namespace rid_uri::operation::vcarve {

bool MedialAxisCache::matches(const path::PathPtr& edge, std::span<const path::PathPtr> islands,
                              double fill_offset) const {
    if (!cached_.result || cached_.edge != edge || cached_.islands.size() != islands.size()) {
        return false;
    }
    for (size_t i = 0; i < islands.size(); ++i) {
        if (cached_.islands[i] != islands[i]) {
            return false;
        }
    }
    return std::bit_cast<uint64_t>(cached_.fill_offset) == std::bit_cast<uint64_t>(fill_offset);
}

CamResult<SharedMedialResult> MedialAxisCache::result_for(const path::PathPtr& edge,
                                                          std::span<const path::PathPtr> islands,
                                                          double fill_offset,
                                                          const Compute& compute) {
    std::lock_guard lock(mutex_);
    if (matches(edge, islands, fill_offset)) {
        return cached_.result;
    }
    auto computed = compute();
    if (!computed) {
        return std::unexpected(std::move(computed.error()));
    }
    auto result = std::make_shared<const MedialAxisResult>(std::move(*computed));
    cached_.islands.assign(islands.begin(), islands.end());
    cached_.edge = edge;
    cached_.result = result;
    cached_.fill_offset = fill_offset;
    cached_.paths_only.reset();
    return result;
}

SharedMedialResult MedialAxisCache::find(const path::PathPtr& edge,
                                         std::span<const path::PathPtr> islands,
                                         double fill_offset) const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return nullptr;
    }
    return matches(edge, islands, fill_offset) ? cached_.result : nullptr;
}

Cached MedialAxisCache::snapshot() const {
    std::lock_guard lock(mutex_);
    return cached_;
}

void MedialAxisCache::clear() {
    std::lock_guard lock(mutex_);
    // The offset stays: without a result nothing matches it.
    const double offset = cached_.fill_offset;
    cached_ = Cached{};
    cached_.fill_offset = offset;
}

}  // namespace rid_uri::operation::vcarve
