#pragma once
// The initial setup wizard: which of the library's machines the user owns,
// an own machine described by hand, the laser modules of the owned routers
// and the default machine; Finish makes the library match and the default
// machine the window's current machine. A first start opens it by itself
// (no current machine, or an unfinished run saved), the "initial-setup"
// action on demand.
//
// Threads: the GUI thread; the finish action runs on the launch context's
// library executor, and the default machine is made current back on the
// GUI executor.

#include <memory>

#include "velloran_ui_app/controllers/wizards/launcher.hpp"
#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::controllers::wizards {

// The "initial-setup" action: offers the newest saved run, then shows the
// wizard.
void open_initial_setup_wizard(const WizardLaunchContext& launch);

// Assembles the initial setup (ten steps) for the run and shows it.
std::shared_ptr<wizard::engine::WizardEngine> show_initial_setup_wizard(
    const WizardLaunchContext& launch, WizardContext context);

// The start-up check: opens the wizard when a saved run of it exists or no
// machine is current; true when it did.
bool first_start_setup_check(const WizardLaunchContext& launch);

}  // namespace velloran_ui_app::controllers::wizards
