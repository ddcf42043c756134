/*
 * Carries out the answers of the first setup on the machine library. It settles the default choice
 * and the ticked machines, creates the user's own machine if asked, adjusts laser modules, sets
 * the default and finally switches machines on or off to match. The order matters, since the own
 * machine needs an id before it can become the default or count as owned. An error ends the run at
 * that step and leaves the earlier changes in place; only laser module failures are passed over.
 */
#include "velloran_ui_app/wizard/setup_apply.hpp"

#include <optional>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/library/machine_definition.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "velloran_ui_app/wizard/machines/answers.hpp"
#include "velloran_ui_app/wizard/machines/setup_rules.hpp"

namespace velloran_ui_app::wizard::setup_apply {
namespace {

namespace library = controllers::library;
namespace rules = machines;
using velloran_client::records::MachineDto;

constexpr std::string_view kNoCandidate = "Tick at least one machine.";
constexpr std::string_view kNoDefault = "Choose the default machine.";
constexpr std::string_view kOwnMachineName = "My Machine";

std::string error_text(const velloran_client::ClientError& error) {
    return velloran_client::fmt_client_error(error);
}

// Fits or removes the laser module where the wish differs; a failure is
// logged and the setup goes on.
void apply_laser_modules(services::machine::MachineState& machines, const engine::WizardData& data,
                         const rules::LibraryMachines& selected) {
    // Goes through the ticked library machines only; the own machine gets its laser setting when
    // it is created.
    for (const MachineDto& machine : selected) {
        if (!rules::is_router(machine))
            continue;
        const bool wish = rules::wants_laser_module(data, machine);
        // Avoids a write when the machine already matches, so running the setup again sends no
        // needless updates.
        if (wish == machine.supports_laser)
            continue;
        library::MachineDefinition definition = library::MachineDefinition::from_machine(machine);
        definition.supports_laser = wish;
        auto updated = library::update_library_machine(machines, machine.id, definition.to_write());
        if (!updated)
            lib_base::log::warn(kLogTarget, "cannot change the laser module on {}: {}",
                                machine.name, error_text(updated.error()));
    }
}

}  // namespace

SetupOutcome apply_initial_setup(services::machine::MachineState& machines,
                                 const engine::WizardData& data) {
    const library::OptionalConnection connection = library::machines_connection(machines);
    const rules::LibraryMachines by_name = rules::library_machines_by_name(connection);

    // Nothing has been written yet at this point, so a missing choice leaves the library as it
    // was.
    const std::optional<std::string> choice = rules::default_machine_choice(data, by_name);
    if (!choice)
        return std::unexpected(std::string(kNoCandidate));
    const rules::LibraryMachines selected = rules::selected_library_machines(data, by_name);

    std::optional<MachineDto> created;
    if (rules::is_data_ticked(data, rules::kOtherKey)) {
        library::MachineDefinition own =
            rules::machine_definition_from_answers(data, kOwnMachineName);
        // Set before the create call, so the machine is stored with the right laser setting in one
        // write.
        own.supports_laser = rules::is_data_ticked(data, rules::kLaserOtherKey);
        auto made = library::create_library_machine(connection, own.to_write());
        if (!made)
            return std::unexpected(error_text(made.error()));
        created = std::move(*made);
    }

    apply_laser_modules(machines, data, selected);

    // By name: the own machine had no id before it was created.
    const MachineDto* chosen = nullptr;
    // Ticked library machines are searched first, so one of them wins if the own machine has the
    // same name. `chosen` points into `selected` or `created`, and neither may change while it is
    // in use.
    for (const MachineDto& machine : selected) {
        if (machine.name == *choice) {
            chosen = &machine;
            break;
        }
    }
    if (!chosen && created && created->name == *choice)
        chosen = &*created;
    if (!chosen)
        return std::unexpected(std::string(kNoDefault));
    auto made_default = library::make_default_library_machine(machines, chosen->id);
    if (!made_default)
        return std::unexpected(error_text(made_default.error()));
    MachineDto default_machine = std::move(*made_default);

    // Exactly the owned machines enabled, each asked only when it differs.
    for (const MachineDto& machine : library::library_machines(connection)) {
        const bool owned =
            machine.id == default_machine.id || (created && machine.id == created->id) ||
            std::ranges::any_of(selected, [&](const MachineDto& s) { return s.id == machine.id; });
        // With A and B enabled, C disabled, and B and C owned, A is switched off, C is switched on
        // and B is left alone.
        if (machine.enabled == owned)
            continue;
        auto switched = library::set_library_machine_enabled(machines, machine.id, owned);
        if (!switched)
            return std::unexpected(error_text(switched.error()));
    }
    return default_machine;
}

// The callback may be empty, and it runs only after every required step has succeeded; on an error
// the caller gets the message instead.
engine::FinishResult finish_initial_setup(services::machine::MachineState& machines,
                                          const engine::WizardContext& run,
                                          const DefaultMachineCallback& on_default) {
    SetupOutcome outcome = apply_initial_setup(machines, run.data);
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    lib_base::log::info(rules::kLogTarget, "the default machine is {}", outcome->name);
    if (on_default)
        on_default(*outcome);
    return {};
}

}  // namespace velloran_ui_app::wizard::setup_apply
