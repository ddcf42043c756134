#include "lib_qt/ui_task_queue.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "lib_base/fatal.hpp"
#include "lib_service/panic.hpp"
#include "queue/schedule.hpp"

namespace lib_qt {
namespace {

// The queue is swapped out whole by each run, so a vector serves as the ring:
// nothing is ever taken from its front while it is shared.
constexpr std::size_t kFirstCapacity = 4;

std::mutex& queue_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<lib_ui_kit::Task>& queue() {
    static std::vector<lib_ui_kit::Task> tasks;
    return tasks;
}

// A failed task ends the process like every fatal error: the hook writes the
// report (a FatalException has been through it already), the tasks behind it
// are destroyed unrun, and nothing unwinds into Qt's event loop.
[[noreturn]] void end_after_failed_task(std::vector<lib_ui_kit::Task>& batch,
                                        const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const lib_base::FatalException&) {
    } catch (...) {
        lib_base::run_fatal_hook({lib_service::panic_message(failure), {}});
    }
    batch.clear();
    std::abort();
}

}  // namespace

void post_ui_task(lib_ui_kit::Task task) {
    std::size_t queued = 0;
    {
        std::lock_guard lock(queue_mutex());
        auto& tasks = queue();
        if (tasks.size() == tasks.capacity())
            tasks.reserve(std::max(kFirstCapacity, 2 * tasks.capacity()));
        tasks.push_back(std::move(task));
        queued = tasks.size();
    }
    if (queued == 1)
        schedule_ui_tasks();
}

lib_ui_kit::Executor ui_executor() {
    return [](lib_ui_kit::Task task) { post_ui_task(std::move(task)); };
}

}  // namespace lib_qt

namespace lib_qt::bridge::ffi {

void run_ui_tasks() {
    std::vector<lib_ui_kit::Task> batch;
    {
        std::lock_guard lock(lib_qt::queue_mutex());
        batch.swap(lib_qt::queue());
    }
    for (auto& task : batch) {
        try {
            auto running = std::move(task);
            running();
        } catch (...) {
            lib_qt::end_after_failed_task(batch, std::current_exception());
        }
    }
}

}  // namespace lib_qt::bridge::ffi
