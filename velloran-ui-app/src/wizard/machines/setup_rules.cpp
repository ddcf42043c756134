/*
 * Holds the rules shared by the setup pages for reading ticks and deciding which machines are
 * selected. Ticks live in the wizard data as Booleans, with makers and machines keyed by a prefix
 * plus name or id, and the selection is worked out from them at each call. Selected lists keep the
 * order of the span they are given, so callers sort with sorted_by_name first.
 */
#include "velloran_ui_app/wizard/machines/setup_rules.hpp"

#include <algorithm>
#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"

namespace velloran_ui_app::wizard::machines {

bool is_data_ticked(const WizardData& data, std::string_view key) {
    const auto found = data.find(key);
    return found != data.end() && found->second.is_boolean() && found->second.get<bool>();
}

// Machines with a blank manufacturer share kGenericMaker, so they too have a maker to be grouped
// and ticked under.
std::string machine_maker(const MachineDto& machine) {
    const std::string_view trimmed = lib_base::unicode::trim_white_space(machine.manufacturer);
    return trimmed.empty() ? std::string(kGenericMaker) : std::string(trimmed);
}

LibraryMachines sorted_by_name(LibraryMachines machines) {
    // The lower-case keys once each, not at every comparison.
    std::vector<std::pair<std::string, MachineDto>> keyed;
    keyed.reserve(machines.size());
    for (MachineDto& machine : machines) {
        std::string key = lib_base::unicode::to_lowercase(machine.name);
        keyed.emplace_back(std::move(key), std::move(machine));
    }
    // Stable, so machines whose names differ only in case keep their library order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    LibraryMachines sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, machine] : keyed)
        sorted.push_back(std::move(machine));
    return sorted;
}

LibraryMachines library_machines_by_name(
    const controllers::library::OptionalConnection& connection) {
    return sorted_by_name(controllers::library::library_machines(connection));
}

// "Beta", "acme", "Acme" and a blank maker give Acme, acme, Beta and then the generic maker, which
// is held back from the sort so that it ends the list.
std::vector<std::string> machine_makers(std::span<const MachineDto> machines) {
    std::vector<std::pair<std::string, std::string>> makers;  // (lower case, maker)
    bool generic = false;
    for (const MachineDto& machine : machines) {
        std::string maker = machine_maker(machine);
        if (maker == kGenericMaker) {
            generic = true;
            continue;
        }
        std::string lower = lib_base::unicode::to_lowercase(maker);
        makers.emplace_back(std::move(lower), std::move(maker));
    }
    // Makers equal in lower case stay apart, in byte order.
    std::sort(makers.begin(), makers.end());
    makers.erase(std::unique(makers.begin(), makers.end()), makers.end());
    std::vector<std::string> out;
    out.reserve(makers.size() + 1);
    for (auto& [lower, maker] : makers)
        out.push_back(std::move(maker));
    if (generic)
        out.emplace_back(kGenericMaker);
    return out;
}

bool is_maker_ticked(const WizardData& data, std::string_view maker) {
    return is_data_ticked(data, std::string(kMakerPrefix) + std::string(maker));
}

// Both ticks are needed. Unticking a maker leaves the ticks of its machines in the data, and the
// maker test is what keeps those machines out.
bool is_machine_selected(const WizardData& data, const MachineDto& machine) {
    return is_maker_ticked(data, machine_maker(machine)) &&
           is_data_ticked(data, std::string(kMachinePrefix) + machine.id);
}

LibraryMachines selected_library_machines(const WizardData& data,
                                          std::span<const MachineDto> by_name) {
    LibraryMachines selected;
    for (const MachineDto& machine : by_name)
        if (is_machine_selected(data, machine))
            selected.push_back(machine);
    return selected;
}

// A stored answer wins, even false; the machine's own flag counts only until the question has been
// answered.
bool wants_laser_module(const WizardData& data, const MachineDto& machine) {
    const auto found = data.find(std::string(kLaserPrefix) + machine.id);
    if (found != data.end() && found->second.is_boolean())
        return found->second.get<bool>();
    return machine.supports_laser;
}

// The name can remain in the data after Other is unticked, so the tick is tested first; a blank
// name also gives nullopt.
std::optional<std::string> custom_machine_name(const WizardData& data) {
    if (!is_data_ticked(data, kOtherKey))
        return std::nullopt;
    const auto found = data.find(kMachineNameKey);
    if (found == data.end() || !found->second.is_string())
        return std::nullopt;
    const std::string_view trimmed =
        lib_base::unicode::trim_white_space(found->second.get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::vector<std::string> default_machine_candidates(const WizardData& data,
                                                    std::span<const MachineDto> by_name) {
    std::vector<std::string> candidates;
    for (const MachineDto& machine : by_name)
        if (is_machine_selected(data, machine))
            candidates.push_back(machine.name);
    if (auto own = custom_machine_name(data))
        candidates.push_back(std::move(*own));
    return candidates;
}

std::optional<std::string> default_machine_choice(const WizardData& data,
                                                  std::span<const MachineDto> by_name) {
    std::vector<std::string> candidates = default_machine_candidates(data, by_name);
    if (candidates.empty())
        return std::nullopt;
    // The stored name may no longer be a candidate after the user goes back and unticks that
    // machine. With candidates A and B, a stored B is kept, while a stored C gives A.
    std::string stored;
    if (const auto found = data.find(kDefaultMachineKey);
        found != data.end() && found->second.is_string())
        stored = found->second.get<std::string>();
    if (std::ranges::find(candidates, stored) != candidates.end())
        return stored;
    return std::move(candidates.front());
}

// Writes to data directly, so it has to stamp last_modified itself.
void set_data_bool(WizardContext& context, std::string_view key, bool value) {
    context.data.insert_or_assign(std::string(key), engine::JsonValue(value));
    context.last_modified = engine::now_millis();
}

// Unticked boxes are stored as false, not dropped, so a later load does not go back to the
// default. The values must hold nothing but check boxes, since any other text would be stored as
// false.
void commit_check_boxes(const FieldValues& values, WizardContext& context) {
    for (const auto& [key, text] : values)
        set_data_bool(context, key, text == "true");
}

}  // namespace velloran_ui_app::wizard::machines
