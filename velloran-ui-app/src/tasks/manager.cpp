#include "velloran_ui_app/tasks/manager.hpp"

#include <utility>

#include "lib_base/log.hpp"
#include "lib_ui_kit/task_thread.hpp"

namespace velloran_ui_app::tasks {

TaskManager::TaskManager(std::shared_ptr<TaskContext> context, std::chrono::nanoseconds grace,
                         std::chrono::nanoseconds cancel_wait)
    : context_(std::move(context)), grace_(grace), cancel_wait_(cancel_wait) {}

void TaskManager::spawn(std::string name, TaskWork work) const {
    queue_background_task(context_, std::move(name), std::move(work));
}

void TaskManager::shutdown() const {
    lib_base::log::info(kLogTarget, "shutting down the background task manager");
    const RunningTasks& running = *context_->running_tasks;
    if (!running.wait_idle(grace_)) {
        lib_base::log::warn(kLogTarget, "background tasks did not finish in time");
        lib_base::log::info(kLogTarget, "cancel requested");
        context_->cancel->store(true);
        if (!running.wait_idle(cancel_wait_))
            lib_base::log::error(kLogTarget, "background tasks still running after shutdown");
    }
    // The thread ends after what is queued; nothing joins it here.
    lib_ui_kit::stop_task_thread(*context_->task_thread);
}

}  // namespace velloran_ui_app::tasks
