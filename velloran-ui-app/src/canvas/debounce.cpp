/*
 * Lets the latest of several requests win: each takes a new number from a shared counter, and its
 * step runs only if that number is still current when the check fires.
 */
#include "velloran_ui_app/canvas/debounce.hpp"

#include <utility>

namespace velloran_ui_app::canvas {

void DebounceCounter::request(const std::shared_ptr<lib_ui_kit::Scheduler>& scheduler,
                              lib_ui_kit::Task step, std::chrono::nanoseconds delay) const {
    const uint64_t token = counter_->fetch_add(1) + 1;
    auto check = [counter = counter_, token, step = std::move(step)]() mutable {
        if (counter->load() == token)
            step();
    };
    // Without a scheduler there is no delay: the check runs before request returns.
    if (!scheduler) {
        check();
        return;
    }
    scheduler->schedule_after(std::move(check), delay);
}

}  // namespace velloran_ui_app::canvas
