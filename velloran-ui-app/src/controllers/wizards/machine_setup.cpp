/*
 * Builds the wizard that sets up a single machine, from the shared detail pages to the closing
 * review. Opening goes through open_wizard for a new or resumed context, and finishing hands the
 * collected run to finish_machine_setup.
 */
#include "velloran_ui_app/controllers/wizards/machine_setup.hpp"

#include <utility>

#include "velloran_ui_app/wizard/machines/detail_steps.hpp"
#include "velloran_ui_app/wizard/machines/machine_created.hpp"
#include "velloran_ui_app/wizard/machines/machine_setup.hpp"

namespace velloran_ui_app::controllers::wizards {

namespace machines = wizard::machines;

void open_machine_setup_wizard(const WizardLaunchContext& launch) {
    open_wizard(launch, kMachineSetup, [](const WizardLaunchContext& l, WizardContext context) {
        show_machine_setup_wizard(l, std::move(context));
    });
}

std::shared_ptr<wizard::engine::WizardEngine> show_machine_setup_wizard(
    const WizardLaunchContext& launch, WizardContext context) {
    auto steps = machines::machine_detail_steps(machines::MachineStepHost::MachineSetup);
    // The review is appended after all the detail pages, so it comes last.
    steps.push_back(std::make_shared<const machines::MachineReviewStep>());
    auto finish = [cell = launch.machines, created = machines::MachineCreatedCallback(launch)](
                      const WizardContext& run) -> wizard::engine::FinishResult {
        // Without a machine state the finish still runs, on a default one. That temporary lives
        // until the call has returned.
        if (!cell)
            return machines::finish_machine_setup(services::machine::MachineState(), created, run);
        return machines::finish_machine_setup(*cell, created, run);
    };
    return show_wizard(launch, kMachineSetup.window_title, std::move(steps), std::move(context),
                       std::move(finish), [] {});
}

}  // namespace velloran_ui_app::controllers::wizards
