#pragma once
// The controllers' dialog port over the window's dialog services. The port
// promises one answer per question; the window's services drop a callback
// uncalled when a dialog closes without an answer (or never opens), so
// every question carries a guard that answers "none" (Cancel for the
// unsaved-changes box) when its callback is released unanswered. That late
// answer is posted to the GUI thread rather than run where the callback is
// released, which may be inside a dialog's teardown.
//
// Threads: any thread may ask; answers run on the GUI thread.

#include <memory>

#include "lib_ui_kit/task.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_qt::dialogs {

class DialogService;
class FileDialogService;

// `ui_executor` runs the late answers; a start value of none gives the
// save dialog an empty file name.
std::shared_ptr<velloran_ui_app::services::dialogs::Dialogs> controller_dialogs(
    std::shared_ptr<DialogService> dialogs, std::shared_ptr<FileDialogService> file_dialogs,
    lib_ui_kit::Executor ui_executor);

}  // namespace velloran_qt::dialogs
