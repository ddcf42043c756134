#pragma once
// A named background thread that runs posted tasks one after another in
// posting order.
//
// Concurrency: post_task, stop_task_thread and the executors may be called
// from any thread; one lock (the sender slot's) orders posts against each
// other and against the stop, so the tasks run in the order their posters
// took it. A post never blocks and never fails for lack of room (the queue is
// unbounded). Stopping closes the queue: every task posted before the stop
// still runs, in order, then the thread ends on its own; posts after it are
// dropped unrun. The thread is never joined: whoever needs the work finished
// waits for it by its own means before stopping.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "lib_ui_kit/task.hpp"

namespace lib_ui_kit {

class TaskQueue;

class TaskThread {
  public:
    TaskThread(std::shared_ptr<TaskQueue> queue, std::thread thread);
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;
    // Stops the thread as stop_task_thread does and lets it drain detached.
    ~TaskThread();

  private:
    friend void post_task(TaskThread& thread, Task task);
    friend void stop_task_thread(TaskThread& thread);

    std::mutex sender_mutex_;
    // The one sending end; empty once the thread was stopped.
    std::shared_ptr<TaskQueue> sender_;
    std::mutex join_mutex_;
    std::optional<std::thread> join_;
};

// Starts a thread named `name` (tasks that fail are logged as "a task on
// <name> panicked: …" and the thread goes on); the operating system's error
// when the thread cannot be created.
[[nodiscard]] std::expected<std::shared_ptr<TaskThread>, std::error_code> spawn_task_thread(
    std::string name);

// Queues the task; after the stop it is dropped unrun. Nothing is reported
// either way.
void post_task(TaskThread& thread, Task task);

// Closes the queue: what is queued still runs, later posts are dropped. A
// second call does nothing.
void stop_task_thread(TaskThread& thread);

// An executor that holds a reference to the thread and posts to it.
Executor background_executor(std::shared_ptr<TaskThread> thread);

}  // namespace lib_ui_kit
