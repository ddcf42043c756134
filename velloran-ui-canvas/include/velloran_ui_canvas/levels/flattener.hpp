#pragma once
// The canvas flattener: one process-wide background thread,
// "velloran-canvas-flatten", started by the first submitted job, that runs
// the canvas's level jobs one after another in submission order. When it
// cannot be started, the failure is logged once and every job runs at once on
// the thread that submits it; there is no second attempt.
//
// Concurrency: any thread may submit; the sender's lock orders the sends. The
// first submissions wait for the one that starts the thread. A job runs with
// no lock of the flattener held, so it may submit further jobs. Jobs are
// neither merged nor cancelled: one whose result is no longer wanted finds
// that out itself.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

#include "lib_ui_kit/task.hpp"
#include "lib_ui_kit/task_thread.hpp"

namespace velloran_ui_canvas::levels {

using FlattenJob = lib_ui_kit::Task;

using SpawnFlattener =
    std::function<std::expected<std::shared_ptr<lib_ui_kit::TaskThread>, std::error_code>()>;

// Starts the flattener thread through `spawn` (by default a task thread named
// "velloran-canvas-flatten"); on failure logs "cannot start the canvas
// flattener: <error>" at error level and gives nothing.
[[nodiscard]] std::shared_ptr<lib_ui_kit::TaskThread> start_canvas_flattener(
    const SpawnFlattener& spawn = {});

// A flattener slot: the sender, filled by the first submission. The process
// has one (behind submit_flatten_job); tests make their own.
class CanvasFlattener {
  public:
    explicit CanvasFlattener(SpawnFlattener spawn = {});
    CanvasFlattener(const CanvasFlattener&) = delete;
    CanvasFlattener& operator=(const CanvasFlattener&) = delete;

    void submit(FlattenJob job);

  private:
    SpawnFlattener spawn_;
    std::once_flag started_;
    std::mutex mutex_;
    // Empty when the thread could not be started; never emptied later.
    std::shared_ptr<lib_ui_kit::TaskThread> sender_;
};

// Hands the job to the process's flattener (started on first use), or runs it
// at once here when the flattener is unavailable.
void submit_flatten_job(FlattenJob job);

}  // namespace velloran_ui_canvas::levels
