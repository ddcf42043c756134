/*
 * Passes tasks from posters to a worker under one mutex; a refused push leaves the caller's task
 * unmoved.
 */
#include "scheduler/task_queue.hpp"

#include <utility>

namespace lib_ui_kit {

bool TaskQueue::push(Task& task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
    return true;
}

void TaskQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_one();
}

bool TaskQueue::pop(Task& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !tasks_.empty() || closed_; });
    // Empty here implies closed, so tasks queued before the close are still handed out first.
    if (tasks_.empty())
        return false;
    out = std::move(tasks_.front());
    tasks_.pop_front();
    return true;
}

}  // namespace lib_ui_kit
