/*
 * Runs the setup pages where the user ticks makers, machines and laser modules, picks a default
 * machine and reviews the result. The steps read the library afresh through SetupLibrary and keep
 * the answers in the wizard context, where earlier ticks narrow what later pages offer. The fields
 * and validate methods see only the field values, not the context, so several steps have
 * load_values put what they will need into members guarded by a mutex; load_values has to run
 * before them. Check box keys are the data keys themselves, which lets commit copy the ticks
 * straight over.
 */
#include "velloran_ui_app/wizard/machines/setup_steps.hpp"

#include <algorithm>
#include <utility>

#include "velloran_ui_app/controllers/library/machine_writes.hpp"

namespace velloran_ui_app::wizard::machines {
namespace {

// Must match the text that commit_check_boxes tests for.
constexpr std::string_view kTrue = "true";
constexpr std::string_view kOtherText = "Other: a machine that is not listed, set up by hand";
constexpr std::string_view kMachinesField = "review.machines";
constexpr std::string_view kDefaultField = "review.default";

std::string_view text_of(const FieldValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string_view() : std::string_view(found->second);
}

bool ticked(const FieldValues& values, std::string_view key) {
    return text_of(values, key) == kTrue;
}

std::string tick_text(bool on) {
    return on ? "true" : "false";
}

FormField heading(std::string_view text) {
    return form_field_new("", FieldKind::Heading, text, "");
}

FormField muted_note(std::string text) {
    FormField row = form_field_new("", FieldKind::Note, "", std::move(text));
    row.muted = true;
    return row;
}

// Any ticked box counts, whatever its key, which suits pages whose values are all check boxes; an
// empty page gives false.
bool any_ticked(const FieldValues& values) {
    return std::ranges::any_of(values, [](const auto& entry) { return entry.second == kTrue; });
}

// The Boolean stored under `key` as a field text, or `fallback`.
std::string stored_tick(const WizardData& data, const std::string& key, bool fallback) {
    // A stored false is returned as it is; the fallback serves only when there is no Boolean, so
    // an unticked box stays unticked on the next visit.
    const auto found = data.find(key);
    if (found != data.end() && found->second.is_boolean())
        return tick_text(found->second.get<bool>());
    return tick_text(fallback);
}

std::string maker_key(std::string_view maker) {
    return std::string(kMakerPrefix) + std::string(maker);
}

}  // namespace

// Without a machine state there is no connection, and machines passes that on to library_machines
// instead of reading through a null pointer.
controllers::library::OptionalConnection SetupLibrary::connection() const {
    if (!machines_)
        return std::nullopt;
    return controllers::library::machines_connection(*machines_);
}

LibraryMachines SetupLibrary::machines() const {
    return controllers::library::library_machines(connection());
}

LibraryMachines SetupLibrary::machines_by_name() const {
    return sorted_by_name(machines());
}

// The tests run from outside in: an optional that holds a value, a connection in it that is not
// null, then its library. The later ones dereference what the earlier ones proved.
bool SetupLibrary::has_replica() const {
    const auto live = connection();
    return live && *live && (*live)->library;
}

// The match is exact, so another spelling of the maker gets the general name.
std::string laser_module_name(std::string_view maker) {
    return maker == "Sienci Labs" ? "LaserBeam laser module" : "Laser module";
}

// The makers.

FieldValues MakersStep::load_values(const WizardContext& context) const {
    const LibraryMachines machines = library_.machines_by_name();
    FieldValues values;
    for (const std::string& maker : machine_makers(machines)) {
        // Without a stored answer a maker starts ticked when at least one of its machines is
        // enabled: one enabled machine out of three is enough.
        const bool offered = std::ranges::any_of(machines, [&](const MachineDto& machine) {
            return machine.enabled && machine_maker(machine) == maker;
        });
        values.insert_or_assign(maker_key(maker),
                                stored_tick(context.data, maker_key(maker), offered));
    }
    values.insert_or_assign(std::string(kOtherKey),
                            stored_tick(context.data, std::string(kOtherKey), false));
    return values;
}

std::vector<FormField> MakersStep::fields(const FieldValues& values) const {
    std::vector<FormField> rows{
        heading("Manufacturers"),
        muted_note("Tick the makers of the machines you own. The next step lists their machines "
                   "and sizes."),
    };
    // The list is read again here. A maker that joined the library after load_values has no value
    // and shows unticked.
    for (const std::string& maker : machine_makers(library_.machines_by_name()))
        rows.push_back(
            form_field_check_box(maker_key(maker), maker, ticked(values, maker_key(maker))));
    rows.push_back(form_field_check_box(kOtherKey, kOtherText, ticked(values, kOtherKey)));
    return rows;
}

StepCheck MakersStep::validate(FieldValues values) const {
    if (any_ticked(values))
        return {};
    return engine::one_step_error(std::nullopt, "Tick a manufacturer, or Other.");
}

void MakersStep::commit(const FieldValues& values, WizardContext& context) const {
    commit_check_boxes(values, context);
}

// The owned machines.

bool SetupMachinesStep::is_visible(const WizardContext& context) const {
    // With only Other ticked there is no library machine to list, so the page is left out.
    return std::ranges::any_of(
        machine_makers(library_.machines_by_name()),
        [&](const std::string& maker) { return is_maker_ticked(context.data, maker); });
}

FieldValues SetupMachinesStep::load_values(const WizardContext& context) const {
    const LibraryMachines machines = library_.machines_by_name();
    std::vector<std::string> makers = machine_makers(machines);
    // Makers are narrowed down before the loop, so machines of unticked makers get no value and
    // commit leaves their earlier ticks as they are.
    std::erase_if(makers,
                  [&](const std::string& maker) { return !is_maker_ticked(context.data, maker); });
    FieldValues values;
    for (const MachineDto& machine : machines) {
        if (std::ranges::find(makers, machine_maker(machine)) == makers.end())
            continue;
        const std::string key = std::string(kMachinePrefix) + machine.id;
        values.insert_or_assign(key, stored_tick(context.data, key, machine.enabled));
    }
    // Taken late, after the library has been read, so the lock covers only the handover to fields.
    std::scoped_lock lock(mutex_);
    makers_ = std::move(makers);
    return values;
}

std::vector<FormField> SetupMachinesStep::fields(const FieldValues& values) const {
    std::vector<std::string> makers;
    {
        // Copied under the lock and used after it, so the library read below does not hold up
        // another caller.
        std::scoped_lock lock(mutex_);
        makers = makers_;
    }
    std::vector<FormField> rows{muted_note(
        "Tick each machine, in each size, that you own. Only these are offered in Velloran; you "
        "can change the choice later in Manage Machines.")};
    // Empty at first, so the first listed machine always gets a heading. Later ones get one when
    // their maker differs from that of the listed machine before.
    std::optional<std::string> last_heading;
    for (const MachineDto& machine : library_.machines_by_name()) {
        std::string maker = machine_maker(machine);
        if (std::ranges::find(makers, maker) == makers.end())
            continue;
        if (maker != last_heading) {
            rows.push_back(heading(maker));
            last_heading = std::move(maker);
        }
        const std::string key = std::string(kMachinePrefix) + machine.id;
        rows.push_back(form_field_check_box(key, machine.name, ticked(values, key)));
    }
    return rows;
}

StepCheck SetupMachinesStep::validate(FieldValues values) const {
    if (any_ticked(values))
        return {};
    return engine::one_step_error(std::nullopt, "Tick at least one machine.");
}

void SetupMachinesStep::commit(const FieldValues& values, WizardContext& context) const {
    commit_check_boxes(values, context);
}

// The laser modules.

bool SetupAccessoriesStep::is_visible(const WizardContext& context) const {
    // Other needs no library, so it is tested before has_replica. For library machines the replica
    // must exist before its routers are looked at.
    if (is_data_ticked(context.data, kOtherKey))
        return true;
    if (!library_.has_replica())
        return false;
    return std::ranges::any_of(library_.machines(), [&](const MachineDto& machine) {
        return is_router(machine) && is_maker_ticked(context.data, machine_maker(machine));
    });
}

FieldValues SetupAccessoriesStep::load_values(const WizardContext& context) const {
    std::vector<Row> rows;
    FieldValues values;
    for (const MachineDto& machine :
         selected_library_machines(context.data, library_.machines_by_name())) {
        if (!is_router(machine))
            continue;
        Row row{std::string(kLaserPrefix) + machine.id,
                machine.name + ": " + laser_module_name(machine_maker(machine))};
        values.insert_or_assign(row.key, tick_text(wants_laser_module(context.data, machine)));
        rows.push_back(std::move(row));
    }
    if (is_data_ticked(context.data, kOtherKey)) {
        // The user's own machine has no library id here, so its laser answer sits under a fixed
        // key. A blank name falls back to a fixed one, which is only for the label and is not
        // stored.
        const std::string name =
            custom_machine_name(context.data).value_or(std::string(kUnnamedOwnMachine));
        rows.push_back(Row{std::string(kLaserOtherKey), name + ": Laser module"});
        values.insert_or_assign(std::string(kLaserOtherKey),
                                tick_text(is_data_ticked(context.data, kLaserOtherKey)));
    }
    std::scoped_lock lock(mutex_);
    rows_ = std::move(rows);
    return values;
}

std::vector<FormField> SetupAccessoriesStep::fields(const FieldValues& values) const {
    std::vector<FormField> rows{
        heading("Accessories"),
        muted_note("Tick the routers that have a laser module fitted. Laser operations are offered "
                   "on those machines."),
    };
    // Held through the loop, which only builds rows and reads no library.
    std::scoped_lock lock(mutex_);
    for (const Row& row : rows_)
        rows.push_back(form_field_check_box(row.key, row.label, ticked(values, row.key)));
    return rows;
}

void SetupAccessoriesStep::commit(const FieldValues& values, WizardContext& context) const {
    commit_check_boxes(values, context);
}

// The default machine.

FieldValues SetupDefaultStep::load_values(const WizardContext& context) const {
    // Candidates and choice come from the same machine list, so the preselected name is among the
    // candidates, or is empty when there are none.
    const LibraryMachines machines = library_.machines_by_name();
    std::vector<std::string> candidates = default_machine_candidates(context.data, machines);
    FieldValues values{{std::string(kDefaultMachineKey),
                        default_machine_choice(context.data, machines).value_or("")}};
    std::scoped_lock lock(mutex_);
    candidates_ = std::move(candidates);
    return values;
}

std::vector<FormField> SetupDefaultStep::fields(const FieldValues& values) const {
    std::vector<std::string> candidates;
    {
        std::scoped_lock lock(mutex_);
        candidates = candidates_;
    }
    return {
        heading("Default Machine"),
        muted_note("Velloran starts with the default machine and gives it to new projects."),
        choice_field(kDefaultMachineKey, "Default machine:", std::move(candidates),
                     std::string(text_of(values, kDefaultMachineKey))),
    };
}

StepCheck SetupDefaultStep::validate(FieldValues values) const {
    const std::string_view chosen = text_of(values, kDefaultMachineKey);
    // Tests against the candidates of the last load_values. With no candidates the check fails
    // whatever the name is, so the page cannot be passed without a machine to choose.
    std::scoped_lock lock(mutex_);
    if (std::ranges::find(candidates_, chosen) != candidates_.end())
        return {};
    return engine::one_step_error("Default machine", "Choose the default machine");
}

void SetupDefaultStep::commit(const FieldValues& values, WizardContext& context) const {
    context.set_text(kDefaultMachineKey, text_of(values, kDefaultMachineKey));
}

// The review.

FieldValues SetupReviewStep::load_values(const WizardContext& context) const {
    // Uses the same rules as the earlier pages, so a machine whose maker was unticked is not
    // listed. The lines may read "Alpha (laser module)" and then "Bench (new)".
    const LibraryMachines machines = library_.machines_by_name();
    std::vector<std::string> lines;
    for (const MachineDto& machine : selected_library_machines(context.data, machines))
        lines.push_back(wants_laser_module(context.data, machine) ? machine.name + " (laser module)"
                                                                  : machine.name);
    if (auto own = custom_machine_name(context.data)) {
        std::string line = *own + " (new)";
        if (is_data_ticked(context.data, kLaserOtherKey))
            line += " (laser module)";
        lines.push_back(std::move(line));
    }
    std::string joined;
    // The break goes before every line but the first, so the text does not end in an empty line
    // and stays empty when nothing is selected.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += lines[i];
    }
    return {
        {std::string(kMachinesField), std::move(joined)},
        {std::string(kDefaultField), default_machine_choice(context.data, machines).value_or("")}};
}

// The rows carry no key: this page shows text and takes no answers.
std::vector<FormField> SetupReviewStep::fields(const FieldValues& values) const {
    return {
        heading("Review Your Setup"),
        muted_note("Review the choices below. Click 'Finish' to apply them, or use 'Previous' to "
                   "make changes."),
        form_field_new("", FieldKind::Note,
                       "Machines:", std::string(text_of(values, kMachinesField))),
        form_field_new("", FieldKind::Note,
                       "Default machine:", std::string(text_of(values, kDefaultField))),
    };
}

}  // namespace velloran_ui_app::wizard::machines
