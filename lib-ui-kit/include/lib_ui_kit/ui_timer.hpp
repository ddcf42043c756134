#pragma once
// One-shot tasks after a delay, run by the one process-wide "ui-timer"
// thread.
//
// Concurrency: schedule_after may be called from any thread. The timer's
// lock guards its heap and is never held while a task runs; tasks run one at
// a time on the timer thread, so a slow one delays every later one (callers
// keep them short and hand real work to an Executor). There is no cancel: a
// task that must no longer act checks its own condition when it runs.

#include <chrono>
#include <memory>

#include "lib_ui_kit/task.hpp"

namespace lib_ui_kit {

// Runs a task once after a delay. The session's periodic machinery holds this
// interface so that its tests can drive it by hand.
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    virtual void schedule_after(Task task, std::chrono::nanoseconds delay) = 0;
};

class TimerState;

class UiTimer final : public Scheduler {
  public:
    explicit UiTimer(std::shared_ptr<TimerState> state);
    // Runs the task on "ui-timer" as soon as the monotonic clock reaches now
    // plus the delay; tasks due at the same instant run in the order they
    // were scheduled. A task that fails is logged as "a timer task panicked:
    // …" and later ones still run. A delay too large for the clock is a fatal
    // error of the calling thread.
    void schedule_after(Task task, std::chrono::nanoseconds delay) override;

  private:
    std::shared_ptr<TimerState> state_;
};

// The process's timer, started on the first call (concurrent first calls
// wait for it); null on this and every later call when its thread could not
// be started. It is never stopped: tasks still waiting at exit never run.
std::shared_ptr<UiTimer> ui_timer();

}  // namespace lib_ui_kit
