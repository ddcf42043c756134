#pragma once
// The unbounded first-in-first-out queue between a task thread's posters and
// its worker. It closes once: the worker still takes what was queued before
// the close and then learns that nothing more will come.

#include <condition_variable>
#include <deque>
#include <mutex>

#include "lib_ui_kit/task.hpp"

namespace lib_ui_kit {

class TaskQueue {
  public:
    // Appends the task and wakes the worker. When the queue is closed the
    // task is left with the caller (to drop outside the lock) and false is
    // given.
    bool push(Task& task);
    void close();
    // Moves the next task into `out`, waiting without a time limit; false
    // once the queue is closed and empty.
    bool pop(Task& out);

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
    bool closed_ = false;
};

}  // namespace lib_ui_kit
