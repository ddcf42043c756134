/*
 * Puts together the pages of the initial setup wizard and decides at startup whether it has to
 * appear. The startup check opens the wizard through open_wizard, which supplies a new or a
 * resumed context, and the pages are then built around that context. The machine state from the
 * launch context is shared by several pages and by the finish action.
 */
#include "velloran_ui_app/controllers/wizards/initial_setup.hpp"

#include <utility>
#include <vector>

#include "lib_base/log.hpp"
#include "velloran_ui_app/wizard/machines/detail_steps.hpp"
#include "velloran_ui_app/wizard/machines/machine_created.hpp"
#include "velloran_ui_app/wizard/machines/setup_steps.hpp"
#include "velloran_ui_app/wizard/sessions.hpp"
#include "velloran_ui_app/wizard/setup_apply.hpp"

namespace velloran_ui_app::controllers::wizards {
namespace {

namespace machines = wizard::machines;
using machines::MachineStepHost;
using Steps = std::vector<std::shared_ptr<const wizard::engine::WizardStep>>;

}  // namespace

void open_initial_setup_wizard(const WizardLaunchContext& launch) {
    open_wizard(launch, kInitialSetup, [](const WizardLaunchContext& l, WizardContext context) {
        show_initial_setup_wizard(l, std::move(context));
    });
}

std::shared_ptr<wizard::engine::WizardEngine> show_initial_setup_wizard(
    const WizardLaunchContext& launch, WizardContext context) {
    const auto& cell = launch.machines;
    constexpr MachineStepHost host = MachineStepHost::InitialSetup;
    // Pages given the cell work with the shared machine state, while the detail pages get only the
    // host value that tells them which wizard they belong to.
    Steps steps{
        std::make_shared<machines::MakersStep>(cell),
        std::make_shared<machines::SetupMachinesStep>(cell),
        std::make_shared<machines::BasicInfoStep>(host),
        std::make_shared<machines::WorkAreaStep>(host),
        std::make_shared<machines::SpindleStep>(host),
        std::make_shared<machines::CoolantStep>(host),
        std::make_shared<machines::ControllerStep>(host),
        std::make_shared<machines::SetupAccessoriesStep>(cell),
        std::make_shared<machines::SetupDefaultStep>(cell),
        std::make_shared<machines::SetupReviewStep>(cell),
    };
    // Made current on the GUI thread, before the engine's outcome closes the
    // dialog.
    auto finish = [cell, made_current = machines::MachineCreatedCallback(launch)](
                      const WizardContext& run) -> wizard::engine::FinishResult {
        // Without a machine state the finish reports an error instead of dereferencing null. The
        // explicit return type of the lambda lets this error and the normal result share one type.
        if (!cell)
            return std::unexpected(std::string(library::kServerNotRunning));
        return wizard::setup_apply::finish_initial_setup(*cell, run, made_current);
    };
    return show_wizard(launch, kInitialSetup.window_title, std::move(steps), std::move(context),
                       std::move(finish), {});
}

// Returns true when the wizard was opened. It is skipped only if a machine is chosen and no run is
// saved, so an unfinished setup comes up again even when a current machine exists.
bool first_start_setup_check(const WizardLaunchContext& launch) {
    // Without an app there is no data folder to look in, which counts as no saved run.
    const bool saved = launch.app && !wizard::sessions::load_wizard_sessions(
                                          wizard::sessions::sessions_folder(launch.app->data_dir),
                                          kInitialSetup.kind)
                                          .empty();
    // A missing machine state counts as no machine chosen, so the setup is shown.
    const bool chosen = launch.machines && launch.machines->current_machine().has_value();
    if (!saved && chosen)
        return false;
    lib_base::log::info(kLogTarget, "showing the initial setup");
    open_initial_setup_wizard(launch);
    return true;
}

}  // namespace velloran_ui_app::controllers::wizards
