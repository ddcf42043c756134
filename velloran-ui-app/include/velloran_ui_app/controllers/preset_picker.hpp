#pragma once
// The tool preset picker: the library presets whose tool suits an
// operation's kind, under headings ("In This Project", "Favourites", then
// one per tool category), filtered by material, and the assignment of the
// chosen preset to a list of operations, one write each.
//
// Everything here is a plain function over snapshots taken when the picker
// opens; the rows are rebuilt from those same snapshots for every filter
// change. The state is built on the GUI thread; the writes run on the tab's
// task thread.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/library/replica.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/library/tool_shelf.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::session {
class OperationTypes;
}

namespace velloran_ui_app::controllers::preset_picker {

namespace records = velloran_client::records;
using services::dialogs::PickItem;
using services::dialogs::PickRequest;
using velloran_ui_session::handle::SessionHandle;

inline constexpr std::string_view kAllMaterials = "(All Materials)";
inline constexpr std::string_view kInThisProject = "In This Project";
inline constexpr std::string_view kFavourites = "Favourites";
inline constexpr std::string_view kNoManufacturer = "No Manufacturer";
inline constexpr std::string_view kAssignTaskName = "assign the tool preset";

struct PresetPickerState {
    // The kind the presets must suit ("pocket"); empty when there is none.
    std::string operation_kind;
    // The library's material names, sorted, without repeats or blanks.
    std::vector<std::string> material_names;
    // Of the operation type named by the kind; none when no type matches.
    std::optional<std::vector<std::string>> compatible_machines;
    std::optional<std::string> project_material;
    // The preset of the project's last operation (not a group) that has one.
    std::optional<std::string> current_preset_id;
    // Every preset an operation of the project uses.
    std::set<std::string> used_preset_ids;
    // The presets of the project's operations (not groups), in operation
    // order, repeats kept.
    std::vector<std::string> operation_preset_ids;
    library::ToolShelf shelf;
    // The project's machine as the library holds it; none when the project
    // names none or the library does not know it. Only the library's
    // presets it can run are offered.
    std::optional<records::MachineDto> machine;
};

// Whether the machine can run the preset as the project's checks judge it:
// a spindle tool's preset at a speed within the machine's range (a maximum
// of 0 is none); a laser preset, a preset that names no speed, or no known
// machine, always.
[[nodiscard]] bool preset_runs_on(const records::ToolPresetDto& preset,
                                  const records::ToolDto& tool,
                                  const std::optional<records::MachineDto>& machine);

// The tool kinds an operation of the kind can cut with, the kind to reach
// for first at the front (a V-carve's V-bit, a drill's twist drill); empty
// for a kind that takes any tool its machine runs.
[[nodiscard]] std::span<const library::ToolKind> usable_tool_kinds(std::string_view operation_kind);

// One tool and the presets of it that the list shows, in display order.
struct ToolEntry {
    records::ToolDto tool;
    std::vector<records::ToolPresetDto> presets;
};

struct PresetGroup {
    std::string name;
    std::vector<ToolEntry> entries;
};

// A stable sort: presets that list materials first, then by their
// materials label and their name, both lower-cased.
void sort_presets_for_display(std::vector<records::ToolPresetDto>& presets);

// The preset's materials joined with ", ", or "Any" without one.
[[nodiscard]] std::string preset_materials_label(const records::ToolPresetDto& preset);

// The library's material names sorted by byte, without repeats and
// without blank names.
[[nodiscard]] std::vector<std::string> library_material_names(
    std::span<const records::MaterialDto> materials);

// The tools that have presets matching the material, grouped by category:
// six fixed groups in their order, then any other category in order of
// first appearance, empty groups dropped. With compatible machines given
// (and not empty) only tools of those machine kinds count.
[[nodiscard]] std::vector<PresetGroup> group_presets_by_tool_kind(
    std::span<const records::ToolDto> tools, std::span<const records::ToolPresetDto> presets,
    const std::optional<std::vector<std::string>>& compatible_machines,
    std::optional<std::string_view> material);

// The picker's rows for a filter text (empty or "(All Materials)": no
// material filter): only tools of the kinds the operation can use, the
// group of the kind it reaches for first leading, and of the library's
// presets only those the project's machine can run (what the project
// already uses shows whatever its speed). With no row, the one heading that
// says none was found; when the library has presets of a usable tool but
// none the machine can run, two more name the machine and its speeds (also
// below what the project uses) and ask for a preset it can run; else, for a
// kind with usable tool kinds, a second heading that names the kind to add.
[[nodiscard]] std::vector<PickItem> build_preset_items(
    std::span<const records::ToolDto> tools, std::span<const records::ToolPresetDto> presets,
    const PresetPickerState& state, std::string_view filter);

// The state from the snapshots: the project's operations and material, the
// known operation types, the library's material names and the shelf.
[[nodiscard]] PresetPickerState preset_picker_state(
    std::string_view operation_kind, std::span<const records::OperationDto> operations,
    std::optional<std::string> project_material,
    std::span<const records::OperationTypeDto> operation_types,
    std::vector<std::string> material_names, library::ToolShelf shelf);

// Where the picker reads its snapshots.
struct PickerSources {
    // None: no tools, no presets, no materials.
    std::shared_ptr<velloran_client::library::LibraryReplica> library;
    // None: an empty shelf.
    std::shared_ptr<library::SharedToolShelf> shelf;
    std::shared_ptr<session::OperationTypes> operation_types;
    // Opens the tool library to add a tool of the kind; none: the picker
    // offers no such button.
    std::function<void(library::ToolKind)> add_tool;
};

// The preset made current when the picker opens: the latest of the
// project's presets whose tool is of the kind the operation reaches for
// first; without one, the first preset (in display order) of the first
// library tool of that kind on the operation's machine; without one, the
// project's preset of the best kind the operation can still use, or
// nothing.
[[nodiscard]] std::optional<std::string> preselected_preset(
    std::span<const records::ToolDto> tools, std::span<const records::ToolPresetDto> presets,
    const PresetPickerState& state);

// GUI thread: the state for the tab's project.
[[nodiscard]] PresetPickerState build_preset_picker_state(const PickerSources& sources,
                                                          const SessionHandle& session,
                                                          std::string_view operation_kind);

// The dialog's request; the tools, presets and state move into its rows.
// When the library has no preset of a tool the operation can use and
// `add_tool` is given, the request's action "Add <kind>…" calls it with the
// kind the operation reaches for first.
[[nodiscard]] PickRequest build_preset_pick_request(
    std::vector<records::ToolDto> tools, std::vector<records::ToolPresetDto> presets,
    PresetPickerState state, std::function<void(library::ToolKind)> add_tool = {});

// GUI thread: the request for the kind over the library's current tools
// and presets.
[[nodiscard]] PickRequest preset_pick_request_for(const PickerSources& sources,
                                                  const SessionHandle& session,
                                                  std::string_view operation_kind);

// The answer of the edit road: with a preset id, the task "assign the tool
// preset" writes it to every operation in order on the tab's task thread;
// the first failure ends it (and is logged). Nothing without an id.
[[nodiscard]] services::dialogs::PickAnswer assign_tool_preset(
    std::vector<std::string> operation_ids, std::shared_ptr<SessionHandle> session);

}  // namespace velloran_ui_app::controllers::preset_picker
