/*
 * Makes an executor that destroys each task without running it.
 */
#include "lib_ui_kit/task.hpp"

namespace lib_ui_kit {

Executor discarding_executor() {
    return [](Task task) { static_cast<void>(task); };
}

}  // namespace lib_ui_kit
