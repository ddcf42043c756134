#pragma once
// The shared state of the "ui-timer" thread: the heap of waiting tasks under
// one lock, and the wake-up that tells the loop about a new earliest entry.

#include <condition_variable>
#include <mutex>

#include "scheduler/timer_queue.hpp"

namespace lib_ui_kit {

class TimerState {
  public:
    void schedule_at(Task task, TimerQueue::TimePoint due);
    // The timer thread's body; it never returns.
    [[noreturn]] void run();

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    TimerQueue queue_;
};

}  // namespace lib_ui_kit
