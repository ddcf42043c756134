/*
 * Hands out process-wide subscription ids from 1; relaxed order suffices for uniqueness.
 */
#include <atomic>

#include "lib_ui_kit/observable.hpp"

namespace lib_ui_kit {

SubscriptionId next_subscription_id() {
    static std::atomic<SubscriptionId> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace lib_ui_kit
