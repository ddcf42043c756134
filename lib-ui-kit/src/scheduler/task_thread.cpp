#include "lib_ui_kit/task_thread.hpp"

#include <system_error>
#include <utility>

#include "lib_base/thread.hpp"
#include "lib_service/panic.hpp"
#include "scheduler/task_queue.hpp"

namespace lib_ui_kit {
namespace {

void run_worker(const std::shared_ptr<TaskQueue>& queue, const std::string& label) {
    Task task;
    while (queue->pop(task)) {
        lib_service::run_guarded(label, task);
        // What the task captured is released here, outside the queue's lock
        // and before the next task starts.
        task = nullptr;
    }
}

}  // namespace

TaskThread::TaskThread(std::shared_ptr<TaskQueue> queue, std::thread thread)
    : sender_(std::move(queue)), join_(std::move(thread)) {}

TaskThread::~TaskThread() {
    stop_task_thread(*this);
    std::lock_guard lock(join_mutex_);
    // Never joined: the worker drains its queue and ends on its own, and the
    // last reference may be dropped by a task running on that very thread.
    if (join_ && join_->joinable())
        join_->detach();
}

std::expected<std::shared_ptr<TaskThread>, std::error_code> spawn_task_thread(std::string name) {
    auto queue = std::make_shared<TaskQueue>();
    std::string label = "a task on " + name;
    std::thread thread;
    try {
        thread = std::thread([queue, label = std::move(label), name = std::move(name)]() mutable {
            lib_base::set_current_thread_name(std::move(name));
            run_worker(queue, label);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return std::make_shared<TaskThread>(std::move(queue), std::move(thread));
}

void post_task(TaskThread& thread, Task task) {
    {
        std::lock_guard lock(thread.sender_mutex_);
        if (thread.sender_)
            thread.sender_->push(task);
    }
    // A refused task still sits in `task`: its captures are released on
    // return, outside the slot's lock.
}

void stop_task_thread(TaskThread& thread) {
    std::shared_ptr<TaskQueue> sender;
    {
        std::lock_guard lock(thread.sender_mutex_);
        sender = std::move(thread.sender_);
        thread.sender_.reset();
    }
    if (sender)
        sender->close();
}

Executor background_executor(std::shared_ptr<TaskThread> thread) {
    return [thread = std::move(thread)](Task task) { post_task(*thread, std::move(task)); };
}

}  // namespace lib_ui_kit
