#pragma once
// The window's background file tasks (save, Save As, import, the exports):
// one task thread, "velloran-background", runs their bodies one at a time in
// posting order, and one shared TaskContext carries what they report
// through: the busy flag, progress and status line observables, the count of
// queued and running tasks, and the sinks a finished task hands its result
// to.
//
// Lifecycle of a task: queued on the GUI thread (counted), started on the
// task thread with a notice posted to the GUI thread, worked on the task
// thread, its completion posted back to the GUI thread before the count
// drops, so a waiter that sees zero knows every completion is queued.
//
// Concurrency: the observables change on the GUI thread only. Locks (the
// count's, the sinks', the save path's) are held briefly and never across a
// server call, a sink call or a post.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "lib_ui_kit/task_thread.hpp"
#include "velloran_client/records/part.hpp"

namespace velloran_ui_app::services::dialogs {
class Dialogs;
}  // namespace velloran_ui_app::services::dialogs

namespace velloran_ui_app::services::tabs {
class ActiveSessionSlot;
class TabsService;
}  // namespace velloran_ui_app::services::tabs

namespace velloran_ui_app::services::machine {
class MachineState;
}  // namespace velloran_ui_app::services::machine

namespace velloran_ui_app::tasks {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::tasks";
inline constexpr std::string_view kThreadName = "velloran-background";

using TextSink = std::function<void(const std::string&)>;
using PartSink = std::function<void(const velloran_client::records::PartDto&)>;

// Where finished tasks report. A sink not registered is skipped.
class TaskHooks {
  public:
    struct Sinks {
        // The path of a saved file.
        std::shared_ptr<const TextSink> saved_file;
        // A finished task's success message.
        std::shared_ptr<const TextSink> message;
        // The window's status messages.
        std::shared_ptr<const TextSink> status_message;
        // One part an import created.
        std::shared_ptr<const PartSink> part;
    };

    void set_saved_file_sink(TextSink sink);
    void set_message_sink(TextSink sink);
    void set_status_message_sink(TextSink sink);
    void set_part_sink(PartSink sink);

    // A copy of the sinks, taken under the lock, to call after it.
    Sinks sinks() const;

  private:
    mutable std::mutex mutex_;
    Sinks sinks_;
};

// Calls the sink, when there is one, with no lock held.
void call_sink(const std::shared_ptr<const TextSink>& sink, const std::string& text);

// Tasks queued or running; every decrease wakes all waiters.
class RunningTasks {
  public:
    void add();
    void finish();
    uint64_t count() const;
    // Whether the count reached zero within `limit`.
    bool wait_idle(std::chrono::steady_clock::duration limit) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    uint64_t count_ = 0;
};

// The file the current project is taken to live in.
class SavePath {
  public:
    std::optional<std::filesystem::path> get() const;
    void set(std::optional<std::filesystem::path> path);

  private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
};

// Replaces the held path (the shell on every tab change, Save As after a
// save).
void set_save_path(SavePath& holder, std::optional<std::filesystem::path> path);

struct TaskContext {
    std::shared_ptr<lib_ui_kit::TaskThread> task_thread;
    // Runs a closure on the GUI thread, in posting order.
    lib_ui_kit::Executor ui_executor;
    std::shared_ptr<lib_ui_kit::Observable<bool>> task_busy =
        std::make_shared<lib_ui_kit::Observable<bool>>(false);
    // -1 while a task runs (progress unknown), 0 when idle.
    std::shared_ptr<lib_ui_kit::Observable<float>> task_progress =
        std::make_shared<lib_ui_kit::Observable<float>>(0.0F);
    std::shared_ptr<lib_ui_kit::Observable<std::string>> task_status =
        std::make_shared<lib_ui_kit::Observable<std::string>>(std::string());
    std::shared_ptr<RunningTasks> running_tasks = std::make_shared<RunningTasks>();
    // The window's dialogs (the Save As file chooser); the wiring sets it.
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
    // The active tab's session, the one the session controller binds; a
    // task reads it when it starts. None: no project is open.
    std::shared_ptr<services::tabs::ActiveSessionSlot> active_session;
    // The window's tabs: a Save As gives the saved project's tab its new
    // file. Held weakly (the tabs' hooks reach the tasks); the wiring sets
    // it.
    std::weak_ptr<services::tabs::TabsService> tabs;
    std::shared_ptr<SavePath> save_path = std::make_shared<SavePath>();
    // The library's machines, against which an import is measured; the
    // wiring sets it. None: imports are not measured.
    std::shared_ptr<services::machine::MachineState> machines;
    std::shared_ptr<TaskHooks> hooks = std::make_shared<TaskHooks>();
    // Cleared by every task when its work starts; set by the window's notice
    // code.
    std::shared_ptr<std::atomic<bool>> start_flag = std::make_shared<std::atomic<bool>>(false);
    // The stop request: set once when the window closes and the tasks did
    // not finish in time; a task that can stop early reads it.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// What the window's status line follows: the background tasks' busy flag,
// progress fraction and text, shared with the task context.
struct TaskStatusSource {
    std::shared_ptr<lib_ui_kit::Observable<bool>> busy;
    std::shared_ptr<lib_ui_kit::Observable<float>> fraction;
    std::shared_ptr<lib_ui_kit::Observable<std::string>> text;
};

std::shared_ptr<TaskStatusSource> task_status_source(const TaskContext& context);

// GUI thread: busy on, progress -1, the label as the status, in that order.
void announce_task_started(const std::string& label, lib_ui_kit::Observable<bool>& task_busy,
                           lib_ui_kit::Observable<float>& task_progress,
                           lib_ui_kit::Observable<std::string>& task_status);

// A task's work, run on the task thread after its start notice; it gives
// back the completion to run on the GUI thread.
using TaskWork = std::move_only_function<lib_ui_kit::Task()>;

// GUI thread: logs "queuing background task: <label>", counts the task and
// posts it to the task thread. Returns at once.
void queue_background_task(const std::shared_ptr<TaskContext>& context, std::string label,
                           TaskWork work);

// GUI thread, the first steps of every completion: busy off, progress 0;
// on an error the log "background task failed: <label>: <error>" and the
// status "Error: <error>", on success an empty status.
void finish_background_task(const std::string& label, const std::optional<std::string>& error,
                            const TaskContext& context);

}  // namespace velloran_ui_app::tasks
