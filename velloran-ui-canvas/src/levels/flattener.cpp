#include "velloran_ui_canvas/levels/flattener.hpp"

#include <utility>

#include "lib_base/log.hpp"

namespace velloran_ui_canvas::levels {
namespace {

constexpr std::string_view kTarget = "velloran_ui_canvas::levels";

}  // namespace

std::shared_ptr<lib_ui_kit::TaskThread> start_canvas_flattener(const SpawnFlattener& spawn) {
    auto thread = spawn ? spawn() : lib_ui_kit::spawn_task_thread("velloran-canvas-flatten");
    if (!thread) {
        lib_base::log::error(kTarget, "cannot start the canvas flattener: {}",
                             thread.error().message());
        return nullptr;
    }
    return std::move(*thread);
}

CanvasFlattener::CanvasFlattener(SpawnFlattener spawn) : spawn_(std::move(spawn)) {}

void CanvasFlattener::submit(FlattenJob job) {
    std::call_once(started_, [this] {
        std::shared_ptr<lib_ui_kit::TaskThread> sender = start_canvas_flattener(spawn_);
        std::lock_guard lock(mutex_);
        sender_ = std::move(sender);
    });
    {
        std::lock_guard lock(mutex_);
        if (sender_) {
            // The slot never stops its thread, so the post is never refused.
            lib_ui_kit::post_task(*sender_, std::move(job));
            return;
        }
    }
    job();
}

void submit_flatten_job(FlattenJob job) {
    // Never destroyed: the thread lives until the process ends, and jobs may
    // still be submitted while static objects are torn down.
    static auto* const flattener = new CanvasFlattener();
    flattener->submit(std::move(job));
}

}  // namespace velloran_ui_canvas::levels
