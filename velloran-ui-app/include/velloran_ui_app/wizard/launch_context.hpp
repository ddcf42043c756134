#pragma once
// What a wizard action carries: shared references copied from the window's
// application context, cheap to copy. Launchers read the data directory and
// the dialog port themselves and hand the rest to the steps and actions
// they build.
//
// Threads: built and copied on the GUI thread; every member guards its own
// state.

#include <memory>

#include "lib_bug_report/change_listener.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/machine.hpp"

namespace velloran_ui_app::wizard {

struct WizardLaunchContext {
    // The data directory and the server connection.
    std::shared_ptr<context::AppContext> app;
    // The window's current machine, and through it the library replica.
    std::shared_ptr<services::machine::MachineState> machines;
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
    // Where a wizard's finish action runs, and the GUI thread.
    lib_ui_kit::Executor library_executor;
    lib_ui_kit::Executor ui_executor;
    // Told when a tuning wizard saved presets, and when a setup wizard made
    // the machine it created or chose the current machine.
    std::shared_ptr<lib_bug_report::ChangeListenerSlot> presets_saved =
        std::make_shared<lib_bug_report::ChangeListenerSlot>();
};

}  // namespace velloran_ui_app::wizard
