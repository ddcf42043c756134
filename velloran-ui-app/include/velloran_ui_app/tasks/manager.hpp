#pragma once
// The background task manager: the window's long actions (saving,
// importing, exporting) queue as named tasks on the one "velloran-background"
// thread of the TaskContext, and the window's shutdown waits for them a
// bounded time, asks them to stop, and waits a little more.
//
// Concurrency: spawn and shutdown may be called from any thread (the GUI
// thread in the window). The only state shared with the task thread is the
// context's running count (its own lock and condition variable) and the
// cancel flag (atomic). shutdown holds no lock while it stops the thread.

#include <chrono>
#include <memory>
#include <string>

#include "velloran_ui_app/tasks/context.hpp"

namespace velloran_ui_app::tasks {

// How long the shutdown waits for the tasks before it asks them to stop,
// and how long it waits again after asking.
inline constexpr std::chrono::nanoseconds kShutdownGrace = std::chrono::seconds(5);
inline constexpr std::chrono::nanoseconds kShutdownCancelWait = std::chrono::seconds(2);

class TaskManager {
  public:
    // `context` holds the started "velloran-background" thread.
    explicit TaskManager(std::shared_ptr<TaskContext> context,
                         std::chrono::nanoseconds grace = kShutdownGrace,
                         std::chrono::nanoseconds cancel_wait = kShutdownCancelWait);

    const std::shared_ptr<TaskContext>& context() const { return context_; }
    std::chrono::nanoseconds grace() const { return grace_; }
    std::chrono::nanoseconds cancel_wait() const { return cancel_wait_; }

    // Queues the task and returns at once: its work runs on
    // "velloran-background", its completion is posted to the GUI thread, then
    // it counts down. A task spawned after the shutdown is dropped unrun.
    void spawn(std::string name, TaskWork work) const;

    // Waits up to the grace period for the queued and running tasks; when
    // they are not done, logs it, sets the cancel flag and waits up to the
    // cancel wait more. Then stops the thread (what is queued still runs).
    // The caller makes sure this runs once.
    void shutdown() const;

  private:
    std::shared_ptr<TaskContext> context_;
    std::chrono::nanoseconds grace_;
    std::chrono::nanoseconds cancel_wait_;
};

}  // namespace velloran_ui_app::tasks
