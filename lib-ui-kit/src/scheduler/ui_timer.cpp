#include "lib_ui_kit/ui_timer.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "lib_base/fatal.hpp"
#include "lib_base/thread.hpp"
#include "lib_service/panic.hpp"
#include "scheduler/timer_state.hpp"

namespace lib_ui_kit {
namespace {

constexpr std::string_view kTimerLabel = "a timer task";

std::shared_ptr<UiTimer> start_timer() {
    auto state = std::make_shared<TimerState>();
    try {
        std::thread thread([state] {
            lib_base::set_current_thread_name("ui-timer");
            state->run();
        });
        // The timer lives as long as the process; nothing ever joins it.
        thread.detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::make_shared<UiTimer>(std::move(state));
}

}  // namespace

void TimerState::schedule_at(Task task, TimerQueue::TimePoint due) {
    std::lock_guard lock(mutex_);
    queue_.push(std::move(task), due);
    wake_.notify_one();
}

void TimerState::run() {
    std::unique_lock lock(mutex_);
    Task task;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        if (queue_.pop_due(now, task)) {
            lock.unlock();
            lib_service::run_guarded(kTimerLabel, task);
            task = nullptr;
            lock.lock();
            continue;
        }
        // Sleeps until the earliest entry is due; a new entry scheduled
        // meanwhile wakes the loop to look again, and an early wake-up simply
        // waits again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(queue_.earliest() - now);
        wake_.wait_for(lock, left);
    }
}

UiTimer::UiTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}

void UiTimer::schedule_after(Task task, std::chrono::nanoseconds delay) {
    const auto now = std::chrono::steady_clock::now();
    if (delay < std::chrono::nanoseconds::zero())
        delay = std::chrono::nanoseconds::zero();
    if (delay > TimerQueue::TimePoint::max() - now)
        lib_base::fatal("a timer delay of " + std::to_string(delay.count()) +
                        " ns lies beyond the monotonic clock's range");
    state_->schedule_at(std::move(task), now + delay);
}

std::shared_ptr<UiTimer> ui_timer() {
    // A function-local static: concurrent first calls wait for the one that
    // starts the thread, and a failed start is remembered for good.
    static const std::shared_ptr<UiTimer> timer = start_timer();
    return timer;
}

}  // namespace lib_ui_kit
