#pragma once
// The one way from any thread onto the GUI thread: tasks posted here run on
// the GUI thread in posting order, a whole batch per queued Qt invocation.
//
// Posting only stores the task; the empty-to-non-empty transition asks Qt
// (once) to call run_ui_tasks later on the application object's thread. The
// application must exist before the first post: a task posted earlier stays
// queued, and because the queue is then no longer empty no later post
// schedules a run either.

#include "lib_ui_kit/task.hpp"

namespace lib_qt {

// Any thread. Never runs the task itself, reports nothing.
void post_ui_task(lib_ui_kit::Task task);

// The GUI thread's executor: a stateless callable whose run is post_ui_task.
lib_ui_kit::Executor ui_executor();

}  // namespace lib_qt

namespace lib_qt::bridge::ffi {

// GUI thread, called by the queued invocation only: takes every task queued
// so far and runs them oldest first, each destroyed before the next starts.
// Tasks posted meanwhile wait for the next invocation. A task that fails
// ends the process through the fatal hook; the rest of its batch never runs.
void run_ui_tasks();

}  // namespace lib_qt::bridge::ffi
