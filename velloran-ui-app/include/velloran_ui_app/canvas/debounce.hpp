#pragma once
// The window's trailing debounce: a burst of requests is folded into one
// step that runs a fixed delay after the last request of the burst. Each
// request raises a counter and schedules a check for later; the check runs
// the step only when the counter still holds the value its own request
// gave it, so every request but the newest one finds a later value and does
// nothing. The canvas refresh and the file controller's part sink share it.
//
// Concurrency: request may be called from any thread; the counter is one
// atomic, outside every lock. The step runs on the scheduler's thread (or on
// the requesting thread without a scheduler) and should only hand its work
// on.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "lib_ui_kit/task.hpp"
#include "lib_ui_kit/ui_timer.hpp"

namespace velloran_ui_app::canvas {

inline constexpr std::chrono::nanoseconds kDebounceDelay = std::chrono::milliseconds(120);

class DebounceCounter {
  public:
    DebounceCounter() : counter_(std::make_shared<std::atomic<uint64_t>>(0)) {}

    // Raises the counter and, `delay` later on `scheduler`, runs `step` when
    // no later request has raised it meanwhile. Without a scheduler the step
    // runs at once, here.
    void request(const std::shared_ptr<lib_ui_kit::Scheduler>& scheduler, lib_ui_kit::Task step,
                 std::chrono::nanoseconds delay = kDebounceDelay) const;

    // The number of requests so far.
    uint64_t value() const { return counter_->load(); }

  private:
    // Shared with the pending checks, which may outlive the owner.
    std::shared_ptr<std::atomic<uint64_t>> counter_;
};

}  // namespace velloran_ui_app::canvas
