/*
 * Builds the bit tuning and the material tuning wizards, which share one pattern: settings, a grid
 * run and a result page for each test grid, then a summary. Run and result pages of a grid are
 * tied together by a slot, while different grids have separate slots. The finish action reports
 * saved presets back on the GUI thread, and the close action closes the grid projects through the
 * same slots.
 */
#include "velloran_ui_app/controllers/wizards/tuning.hpp"

#include <utility>
#include <vector>

#include "velloran_ui_app/wizard/material/grid_run_step.hpp"
#include "velloran_ui_app/wizard/material/results.hpp"
#include "velloran_ui_app/wizard/material/settings.hpp"
#include "velloran_ui_app/wizard/material/setup.hpp"
#include "velloran_ui_app/wizard/material/summary.hpp"

namespace velloran_ui_app::controllers::wizards {
namespace {

namespace material = wizard::material;
using material::TuningGridMode;
using Steps = std::vector<std::shared_ptr<const wizard::engine::WizardStep>>;

// The saved-presets callback of the launch context, brought to the GUI
// thread from the finish action's.
material::PresetsSaved presets_saved_on_gui(const WizardLaunchContext& launch) {
    // Copies the launch context, so the callback stays usable after the wizard has been assembled.
    return [launch](std::vector<velloran_client::records::ToolPresetDto> presets) {
        // The presets move into the task, because the executor may run it after this callback has
        // returned.
        auto tell = [launch, presets = std::move(presets)] { on_presets_saved(launch, presets); };
        // Without an executor the listener is told directly, on the thread that called.
        if (launch.ui_executor)
            launch.ui_executor(std::move(tell));
        else
            tell();
    };
}

// A grid run page and the result page after it, sharing a new slot.
struct GridPages {
    // The initializer runs for each new object, so every separately declared GridPages has a slot
    // of its own. A copy would share the slot of its source.
    std::shared_ptr<material::TuningGridSlot> slot = std::make_shared<material::TuningGridSlot>();

    // Each call makes a new run state but passes on the same slot, which is how the result page
    // finds the grid that was run.
    std::shared_ptr<const wizard::engine::WizardStep> run(
        const WizardLaunchContext& launch,
        const std::shared_ptr<const velloran_client::rest::ApiClient>& client,
        TuningGridMode mode) const {
        return std::make_shared<material::GridRunStep>(
            launch, client, slot, std::make_shared<material::GridRunState>(), mode);
    }
};

// Closes the slots' grids in the order given.
std::function<void()> close_grids(std::vector<std::shared_ptr<material::TuningGridSlot>> slots) {
    // Holding the slots by shared pointer keeps them alive for the close action, even if the pages
    // are gone by then.
    return [slots = std::move(slots)] {
        for (const auto& slot : slots)
            material::close_tuning_grid_project(*slot);
    };
}

}  // namespace

void open_bit_tuning_wizard(const WizardLaunchContext& launch) {
    open_wizard(launch, kBitTuning, [](const WizardLaunchContext& l, WizardContext context) {
        show_bit_tuning_wizard(l, std::move(context));
    });
}

std::shared_ptr<wizard::engine::WizardEngine> show_bit_tuning_wizard(
    const WizardLaunchContext& launch, WizardContext context) {
    // The server client as the window holds it now, once for every step.
    const auto client = material::tuning_client(launch);
    // These locals end with the function. Their slots live on in the pages and in the close
    // action.
    const GridPages speed, depth, bridges;
    // Within a grid the settings, run and result pages must use the same mode, and the result page
    // must get the slot of its own run page. A mixed-up slot would show another grid's outcome.
    // The bridges grid has its own kind of result page, which takes no mode.
    Steps steps{
        std::make_shared<material::MaterialSetupStep>(launch,
                                                      material::MaterialSetupVariant::Router),
        std::make_shared<material::GridSettingsStep>(TuningGridMode::Speed),
        speed.run(launch, client, TuningGridMode::Speed),
        std::make_shared<material::GridResultStep>(speed.slot, TuningGridMode::Speed),
        std::make_shared<material::GridSettingsStep>(TuningGridMode::Depth),
        depth.run(launch, client, TuningGridMode::Depth),
        std::make_shared<material::GridResultStep>(depth.slot, TuningGridMode::Depth),
        std::make_shared<material::GridSettingsStep>(TuningGridMode::Bridges),
        bridges.run(launch, client, TuningGridMode::Bridges),
        std::make_shared<material::BridgeResultStep>(bridges.slot),
        std::make_shared<material::BitSummaryStep>(launch),
    };
    // The connection is taken when the wizard is built, not when it finishes, and the finish
    // action keeps it until then.
    auto finish = [connection = material::tuning_connection(launch),
                   saved = presets_saved_on_gui(launch)](const WizardContext& run) {
        return material::bit_tuning_finish(connection, run, saved);
    };
    // Lists all three slots, so closing covers every grid: speed first, then depth, then bridges.
    // A grid added to the steps needs its slot here too.
    return show_wizard(launch, kBitTuning.window_title, std::move(steps), std::move(context),
                       std::move(finish), close_grids({speed.slot, depth.slot, bridges.slot}));
}

void open_material_tuning_wizard(const WizardLaunchContext& launch) {
    open_wizard(launch, kMaterialTuning, [](const WizardLaunchContext& l, WizardContext context) {
        show_material_tuning_wizard(l, std::move(context));
    });
}

// Follows the bit tuning wizard with the laser variant of the setup page and two grids, engrave
// and cut, before its own summary.
std::shared_ptr<wizard::engine::WizardEngine> show_material_tuning_wizard(
    const WizardLaunchContext& launch, WizardContext context) {
    // Fetched once, so both run pages work with the same client.
    const auto client = material::tuning_client(launch);
    const GridPages engrave, cut;
    // Engrave and cut each keep their mode and slot through their own pages, so the result of one
    // is not taken for the other.
    Steps steps{
        std::make_shared<material::MaterialSetupStep>(launch,
                                                      material::MaterialSetupVariant::Laser),
        std::make_shared<material::GridSettingsStep>(TuningGridMode::Engrave),
        engrave.run(launch, client, TuningGridMode::Engrave),
        std::make_shared<material::GridResultStep>(engrave.slot, TuningGridMode::Engrave),
        std::make_shared<material::GridSettingsStep>(TuningGridMode::Cut),
        cut.run(launch, client, TuningGridMode::Cut),
        std::make_shared<material::GridResultStep>(cut.slot, TuningGridMode::Cut),
        std::make_shared<material::MaterialTuningSummaryStep>(launch),
    };
    auto finish = [connection = material::tuning_connection(launch),
                   saved = presets_saved_on_gui(launch)](const WizardContext& run) {
        return material::material_tuning_finish(connection, run, saved);
    };
    // The close action gets both slots and closes engrave before cut.
    return show_wizard(launch, kMaterialTuning.window_title, std::move(steps), std::move(context),
                       std::move(finish), close_grids({engrave.slot, cut.slot}));
}

}  // namespace velloran_ui_app::controllers::wizards
