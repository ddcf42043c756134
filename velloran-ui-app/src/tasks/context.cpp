#include "velloran_ui_app/tasks/context.hpp"

#include <utility>

#include "lib_base/log.hpp"

namespace velloran_ui_app::tasks {

void TaskHooks::set_saved_file_sink(TextSink sink) {
    auto shared = std::make_shared<const TextSink>(std::move(sink));
    std::lock_guard lock(mutex_);
    sinks_.saved_file = std::move(shared);
}

void TaskHooks::set_message_sink(TextSink sink) {
    auto shared = std::make_shared<const TextSink>(std::move(sink));
    std::lock_guard lock(mutex_);
    sinks_.message = std::move(shared);
}

void TaskHooks::set_status_message_sink(TextSink sink) {
    auto shared = std::make_shared<const TextSink>(std::move(sink));
    std::lock_guard lock(mutex_);
    sinks_.status_message = std::move(shared);
}

void TaskHooks::set_part_sink(PartSink sink) {
    auto shared = std::make_shared<const PartSink>(std::move(sink));
    std::lock_guard lock(mutex_);
    sinks_.part = std::move(shared);
}

TaskHooks::Sinks TaskHooks::sinks() const {
    std::lock_guard lock(mutex_);
    return sinks_;
}

void call_sink(const std::shared_ptr<const TextSink>& sink, const std::string& text) {
    if (sink && *sink) {
        (*sink)(text);
    }
}

void RunningTasks::add() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void RunningTasks::finish() {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) {
            --count_;
        }
    }
    idle_.notify_all();
}

uint64_t RunningTasks::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool RunningTasks::wait_idle(std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [&] { return count_ == 0; });
}

std::optional<std::filesystem::path> SavePath::get() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void SavePath::set(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

void set_save_path(SavePath& holder, std::optional<std::filesystem::path> path) {
    holder.set(std::move(path));
}

std::shared_ptr<TaskStatusSource> task_status_source(const TaskContext& context) {
    return std::make_shared<TaskStatusSource>(
        TaskStatusSource{context.task_busy, context.task_progress, context.task_status});
}

void announce_task_started(const std::string& label, lib_ui_kit::Observable<bool>& task_busy,
                           lib_ui_kit::Observable<float>& task_progress,
                           lib_ui_kit::Observable<std::string>& task_status) {
    task_busy.set(true);
    task_progress.set(-1.0F);
    task_status.set(label);
}

void queue_background_task(const std::shared_ptr<TaskContext>& context, std::string label,
                           TaskWork work) {
    lib_base::log::info(kLogTarget, "queuing background task: {}", label);
    context->running_tasks->add();
    lib_ui_kit::post_task(*context->task_thread, [context, label = std::move(label),
                                                  work = std::move(work)]() mutable {
        context->ui_executor([label, busy = context->task_busy, progress = context->task_progress,
                              status = context->task_status] {
            announce_task_started(label, *busy, *progress, *status);
        });
        context->start_flag->store(false);
        lib_ui_kit::Task completion = work();
        // Posted before the count drops: a waiter that sees zero knows
        // every completion is queued for the GUI thread.
        context->ui_executor(std::move(completion));
        context->running_tasks->finish();
    });
}

void finish_background_task(const std::string& label, const std::optional<std::string>& error,
                            const TaskContext& context) {
    context.task_busy->set(false);
    context.task_progress->set(0.0F);
    if (error) {
        lib_base::log::error(kLogTarget, "background task failed: {}: {}", label, *error);
        context.task_status->set("Error: " + *error);
        return;
    }
    context.task_status->set(std::string());
}

}  // namespace velloran_ui_app::tasks
