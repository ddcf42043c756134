#pragma once
// The two tuning wizards: the bit tuning wizard (a router bit's speed,
// depth and bridges grids, one tuned preset) and the material tuning wizard
// (a laser tool's engrave and cut grids, up to two presets). Each opening
// builds fresh grid slots, steps and engine; the close action closes the
// grids the slots still hold, in step order.
//
// Threads: the actions, the assemblies and the close actions run on the GUI
// thread; the finish actions on the launch context's library executor, and
// the saved-presets callback back on the GUI executor.

#include <memory>
#include <optional>

#include "velloran_ui_app/controllers/wizards/launcher.hpp"
#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::controllers::wizards {

// The "bit-tuning" action: offers the newest saved run, then shows the
// wizard.
void open_bit_tuning_wizard(const WizardLaunchContext& launch);
// Assembles the bit tuning wizard (11 steps) for the run and shows it.
std::shared_ptr<wizard::engine::WizardEngine> show_bit_tuning_wizard(
    const WizardLaunchContext& launch, WizardContext context);

// The "material-tuning" action.
void open_material_tuning_wizard(const WizardLaunchContext& launch);
// Assembles the material tuning wizard (8 steps) for the run and shows it.
std::shared_ptr<wizard::engine::WizardEngine> show_material_tuning_wizard(
    const WizardLaunchContext& launch, WizardContext context);

}  // namespace velloran_ui_app::controllers::wizards
