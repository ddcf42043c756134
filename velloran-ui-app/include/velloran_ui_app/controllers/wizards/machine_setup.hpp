#pragma once
// The machine setup wizard: the five machine pages and the review; Finish
// adds the machine to the library and makes it the window's current
// machine.
//
// Threads: the action and the assembly run on the GUI thread; the finish
// on the launch context's library executor, the new current machine and
// the launch context's listener back on the GUI executor.

#include <memory>

#include "velloran_ui_app/controllers/wizards/launcher.hpp"
#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::controllers::wizards {

// The "machine-setup" action: offers the newest saved run, then shows the
// wizard.
void open_machine_setup_wizard(const WizardLaunchContext& launch);
// Assembles the machine setup wizard (6 steps) for the run and shows it.
std::shared_ptr<wizard::engine::WizardEngine> show_machine_setup_wizard(
    const WizardLaunchContext& launch, WizardContext context);

}  // namespace velloran_ui_app::controllers::wizards
