#pragma once

namespace lib_qt {

// Any thread: asks the application object's event loop to call
// run_ui_tasks once. Without an application it does nothing.
void schedule_ui_tasks();

}  // namespace lib_qt
