#pragma once
// The unit of work handed between the window's threads, and the executors
// that run it somewhere else: on the GUI thread (the window's UI task queue),
// on a task thread (background_executor in task_thread.hpp), or nowhere.

#include <functional>

namespace lib_ui_kit {

// A one-shot closure: running it consumes it; dropping it unrun releases
// what it captured.
using Task = std::move_only_function<void()>;

// Runs a task elsewhere; the caller does not learn where or when. Copies
// share whatever the executor holds, and every copy may be called from any
// thread at once.
using Executor = std::function<void(Task)>;

// An executor that drops every task unrun (releasing its captures), for a
// caller whose task thread could not be started: the work is lost quietly
// instead of being run on the wrong thread.
Executor discarding_executor();

}  // namespace lib_ui_kit
