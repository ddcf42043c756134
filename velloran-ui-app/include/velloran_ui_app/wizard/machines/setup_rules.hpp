#pragma once
// The machine-choice rules of the initial setup: how the library's machines
// and a run's answers turn into makers, owned machines, laser modules and
// the default machine. The setup pages and the setup apply share them, so
// what a page shows is what Finish sends.
//
// The answers sit in the run's data under "setup." keys (Booleans, and the
// default machine's name as text) and "machine." keys (the user's own
// machine). A key is ticked only when it holds the JSON Boolean true.
//
// Threads: pure functions over copies; any thread. The library's machines
// are read from the replica's snapshot, under the replica's own lock.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/machine.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"
#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::wizard::machines {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::wizard::machines";

using engine::FieldValues;
using engine::WizardContext;
using engine::WizardData;
using velloran_client::records::MachineDto;
using LibraryMachines = std::vector<MachineDto>;

// The answers' keys.
inline constexpr std::string_view kOtherKey = "setup.other";
inline constexpr std::string_view kMakerPrefix = "setup.maker.";
inline constexpr std::string_view kMachinePrefix = "setup.machine.";
inline constexpr std::string_view kLaserPrefix = "setup.laser.";
inline constexpr std::string_view kLaserOtherKey = "setup.laser.other";
inline constexpr std::string_view kDefaultMachineKey = "setup.defaultMachine";
inline constexpr std::string_view kMachineNameKey = "machine.name";

// The maker of machines without a manufacturer.
inline constexpr std::string_view kGenericMaker = "Generic";

// Whether `key` holds the JSON Boolean true.
[[nodiscard]] bool is_data_ticked(const WizardData& data, std::string_view key);

// The manufacturer without white space at both ends; "Generic" when
// nothing is left.
[[nodiscard]] std::string machine_maker(const MachineDto& machine);
// A router is a machine with a spindle.
[[nodiscard]] inline bool is_router(const MachineDto& machine) {
    return machine.supports_spindle;
}

// The machines stable-sorted by their names in lower case (Unicode
// lower-casing, then byte order, a prefix first).
[[nodiscard]] LibraryMachines sorted_by_name(LibraryMachines machines);
// The replica's machines, sorted by name; empty without a library replica.
[[nodiscard]] LibraryMachines library_machines_by_name(
    const controllers::library::OptionalConnection& connection);

// The distinct makers in lower-case order (exact duplicates once; makers
// that differ only in case are two), "Generic" last when any machine has
// it.
[[nodiscard]] std::vector<std::string> machine_makers(std::span<const MachineDto> machines);

[[nodiscard]] bool is_maker_ticked(const WizardData& data, std::string_view maker);
// Its maker is ticked and the machine itself is ticked.
[[nodiscard]] bool is_machine_selected(const WizardData& data, const MachineDto& machine);
// The owned library machines among `by_name`, order kept.
[[nodiscard]] LibraryMachines selected_library_machines(const WizardData& data,
                                                        std::span<const MachineDto> by_name);
// The answer for the machine's laser module; without one, what the machine
// has now.
[[nodiscard]] bool wants_laser_module(const WizardData& data, const MachineDto& machine);
// The own machine's trimmed name when "setup.other" is ticked and the name
// is a text that is not blank.
[[nodiscard]] std::optional<std::string> custom_machine_name(const WizardData& data);
// The owned machines' names as stored, in order, then the own machine's.
[[nodiscard]] std::vector<std::string> default_machine_candidates(
    const WizardData& data, std::span<const MachineDto> by_name);
// The stored choice when it is a candidate, else the first candidate; none
// without candidates.
[[nodiscard]] std::optional<std::string> default_machine_choice(
    const WizardData& data, std::span<const MachineDto> by_name);

// Stores the Boolean under `key` and stamps the run's last_modified.
void set_data_bool(WizardContext& context, std::string_view key, bool value);
// Every field as a Boolean (its text is exactly "true"), in key order.
void commit_check_boxes(const FieldValues& values, WizardContext& context);

}  // namespace velloran_ui_app::wizard::machines
