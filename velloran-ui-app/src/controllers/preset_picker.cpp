/*
 * Builds the tool preset picker for an operation kind and applies its answer. Tools and presets
 * from the library are joined with project, machine and shelf facts in a PresetPickerState;
 * build_preset_pick_request chooses the preselected preset and wraps it all in a source callback
 * that builds the rows for a given material filter. The lists behind usable_tool_kinds say which
 * tool kinds an operation can use and which it prefers. Missing facts, such as no machine or an
 * unlisted operation kind, widen the choice instead of emptying it. assign_tool_preset writes the
 * answer through a session task.
 */
#include "velloran_ui_app/controllers/preset_picker.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <ranges>
#include <utility>

#include "lib_base/unicode.hpp"
#include "library/property_json.hpp"
#include "velloran_ui_app/controllers/library/preset_readers.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/session.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/write_task.hpp"

namespace velloran_ui_app::controllers::preset_picker {
namespace {

using services::dialogs::PickKind;

// The order in which groups are listed. The names must equal the labels from category_label; a
// tool whose label is not here gets its own group after these.
constexpr std::array<std::string_view, 6> kFixedGroups = {
    "Flat Endmills", "Ball Endmills", "V-Bits", "Tapered Ball", "Burrs", "Lasers"};

// Only A to Z change; bytes of other letters are compared as they are, whatever the locale.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string name_of(const records::JsonValue& properties) {
    return library::property_json::text(properties, "name").value_or(std::string());
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty())
            out += ", ";
        out += name;
    }
    return out;
}

// The label serves both as group name and as the key in the shelf's hidden_kinds, so both see a
// tool the same way.
std::string_view category_label(const records::ToolDto& tool) {
    return library::tool_kind_group_label(library::parse_tool_kind(tool.kind));
}

// Drag engravers and drills run on a spindle machine too.
std::string_view machine_kind(const records::ToolDto& tool) {
    return equal_ignoring_ascii_case(tool.kind, "laser") ? "laser" : "spindle";
}

// A missing maker and a blank one both give kNoManufacturer, so the shelf can hide such tools
// under one name.
std::string maker_of(const records::ToolDto& tool) {
    const auto maker = library::property_json::text(tool.properties, "manufacturer");
    if (!maker)
        return std::string(kNoManufacturer);
    const std::string_view trimmed = lib_base::unicode::trim_white_space(*maker);
    return trimmed.empty() ? std::string(kNoManufacturer) : std::string(trimmed);
}

bool hidden_by_shelf(const records::ToolDto& tool, const library::ToolShelf& shelf) {
    return shelf.hidden_tools.contains(tool.id) ||
           shelf.hidden_kinds.contains(std::string(category_label(tool))) ||
           shelf.hidden_makers.contains(maker_of(tool));
}

// No material or a blank one switches the filter off, and a preset that names no materials fits
// them all. A preset for Oak and Pine matches "oak" but not "MDF".
bool matches_material(const records::ToolPresetDto& preset,
                      std::optional<std::string_view> material) {
    if (!material || lib_base::unicode::trim_white_space(*material).empty())
        return true;
    const std::vector<std::string> names = library::preset_materials(preset);
    return names.empty() || std::ranges::any_of(names, [&](const std::string& name) {
               return equal_ignoring_ascii_case(name, *material);
           });
}

using library::ToolKind;

// Every kind but the twist drill, which only plunges: what an operation that
// cuts sideways can use, the one it reaches for first at the front.
constexpr std::array<ToolKind, 7> kSidewaysTools = {
    ToolKind::FlatEndmill, ToolKind::BallEndmill,  ToolKind::VBit, ToolKind::TaperedBallEndmill,
    ToolKind::BurrEndmill, ToolKind::DragEngraver, ToolKind::Laser};
constexpr std::array<ToolKind, 7> kFinishTools = {
    ToolKind::BallEndmill, ToolKind::FlatEndmill,  ToolKind::VBit, ToolKind::TaperedBallEndmill,
    ToolKind::BurrEndmill, ToolKind::DragEngraver, ToolKind::Laser};
constexpr std::array<ToolKind, 7> kEngraveTools = {
    ToolKind::VBit,        ToolKind::FlatEndmill,
    ToolKind::BallEndmill, ToolKind::TaperedBallEndmill,
    ToolKind::BurrEndmill, ToolKind::DragEngraver,
    ToolKind::Laser};
// A V-carve and a chamfer cut with the flanks of a tapered tip.
constexpr std::array<ToolKind, 2> kTaperedTools = {ToolKind::VBit, ToolKind::TaperedBallEndmill};
// A drill plunges a hole as wide as its tool; an end mill's flat end does too.
constexpr std::array<ToolKind, 2> kDrillTools = {ToolKind::Drill, ToolKind::FlatEndmill};
// A bore mills its hole round with the tool's side.
constexpr std::array<ToolKind, 3> kBoreTools = {ToolKind::FlatEndmill, ToolKind::BallEndmill,
                                                ToolKind::BurrEndmill};
constexpr std::array<ToolKind, 1> kLaserTools = {ToolKind::Laser};

// Both members are views; they point at literals and constant arrays, which live as long as the
// program. The order of kinds is the order of preference.
struct UsableTools {
    std::string_view operation_kind;
    std::span<const ToolKind> kinds;
};

// Laser kinds stay in the sideways lists: the machine kinds the operation
// allows keep a laser off a spindle operation's list.
constexpr std::array<UsableTools, 18> kUsableTools = {{
    {"pocket", kSidewaysTools},
    {"facing", kSidewaysTools},
    {"clear_outside", kSidewaysTools},
    {"contour", kSidewaysTools},
    {"helical_contour", kSidewaysTools},
    {"surface_roughing", kSidewaysTools},
    {"surface_finish", kFinishTools},
    {"engrave", kEngraveTools},
    {"vcarve", kTaperedTools},
    {"chamfer", kTaperedTools},
    {"drill", kDrillTools},
    {"bore", kBoreTools},
    {"laser_contour", kLaserTools},
    {"laser_engrave", kLaserTools},
    {"laser_fill", kLaserTools},
    {"laser_raster", kLaserTools},
    {"laser_halftone", kLaserTools},
    {"laser_stippling", kLaserTools},
}};

// The position of the tool's kind in the operation's list: 0 is the kind
// it reaches for first; none when it cannot use the tool.
std::optional<size_t> tool_rank(const records::ToolDto& tool, std::string_view operation_kind) {
    // An unlisted operation kind ranks each tool 0, so all suit it equally. For "drill", a drill
    // ranks 0, a flat end mill 1, and a V-bit none.
    const std::span<const ToolKind> kinds = usable_tool_kinds(operation_kind);
    if (kinds.empty())
        return 0;
    const auto found = std::ranges::find(kinds, library::parse_tool_kind(tool.kind));
    if (found == kinds.end())
        return std::nullopt;
    return static_cast<size_t>(found - kinds.begin());
}

bool suits_operation(const records::ToolDto& tool, std::string_view operation_kind) {
    return tool_rank(tool, operation_kind).has_value();
}

// A missing list and an empty one both mean no limit.
bool runs_on(const records::ToolDto& tool,
             const std::optional<std::vector<std::string>>& compatible_machines) {
    return !compatible_machines || compatible_machines->empty() ||
           std::ranges::find(*compatible_machines, machine_kind(tool)) !=
               compatible_machines->end();
}

// "V-Bit" for a V-carve; none for a kind that takes any tool.
std::optional<ToolKind> first_tool_kind(std::string_view operation_kind) {
    const std::span<const ToolKind> kinds = usable_tool_kinds(operation_kind);
    return kinds.empty() ? std::nullopt : std::optional<ToolKind>(kinds.front());
}

// Whether the library has a preset of a tool the operation can use on its
// machine, whatever the material and the shelf.
// With `runnable`, only presets the project's machine can run count.
bool any_usable_preset(std::span<const records::ToolDto> tools,
                       std::span<const records::ToolPresetDto> presets,
                       const PresetPickerState& state, bool runnable = false) {
    // Calling this with runnable off and then on tells "no preset at all" from "none at this
    // machine's speeds".
    return std::ranges::any_of(tools, [&](const records::ToolDto& tool) {
        return suits_operation(tool, state.operation_kind) &&
               runs_on(tool, state.compatible_machines) &&
               std::ranges::any_of(presets, [&](const records::ToolPresetDto& preset) {
                   return preset.tool_id == tool.id &&
                          (!runnable || preset_runs_on(preset, tool, state.machine));
               });
    });
}

// The library's presets the project's machine can run.
std::vector<records::ToolPresetDto> runnable_presets(
    std::span<const records::ToolDto> tools, std::span<const records::ToolPresetDto> presets,
    const std::optional<records::MachineDto>& machine) {
    // A preset whose tool is not in tools is kept; group_presets_by_tool_kind leaves it out later,
    // as it matches presets to tools by id.
    std::vector<records::ToolPresetDto> out;
    for (const records::ToolPresetDto& preset : presets) {
        const auto tool = std::ranges::find(tools, preset.tool_id, &records::ToolDto::id);
        if (tool == tools.end() || preset_runs_on(preset, *tool, machine))
            out.push_back(preset);
    }
    return out;
}

// "10,000–24,000 RPM", "up to 7,500 RPM", "from 10,000 RPM".
std::string speed_range_text(const records::MachineDto& machine) {
    // Inserts from the right, so the positions still to come stay valid: 1234567 gets a comma at
    // 4, giving 1234,567, then at 1, giving 1,234,567.
    const auto grouped = [](int32_t value) {
        std::string digits = std::to_string(value);
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<size_t>(at), ",");
        return digits;
    };
    // A limit of 0 or less counts as not set, as it does in preset_runs_on.
    if (machine.max_rpm <= 0)
        return "from " + grouped(machine.min_rpm) + " RPM";
    if (machine.min_rpm <= 0)
        return "up to " + grouped(machine.max_rpm) + " RPM";
    return grouped(machine.min_rpm) + "\u2013" + grouped(machine.max_rpm) + " RPM";
}

PickItem heading(std::string text) {
    return PickItem{.id = {}, .text = std::move(text), .depth = 0, .kind = PickKind::Heading};
}

// Adds the tool's row at depth 1, then its presets at depth 2. Of all the rows built here, only
// the preset ones carry an id.
void append_entry(std::vector<PickItem>& rows, const ToolEntry& entry) {
    rows.push_back(PickItem{
        .id = {}, .text = name_of(entry.tool.properties), .depth = 1, .kind = PickKind::Plain});
    for (const records::ToolPresetDto& preset : entry.presets) {
        // A preset named after its material says it once.
        std::string text = name_of(preset.properties);
        const std::string materials = preset_materials_label(preset);
        // For material Oak, a preset named "Oak" stays "Oak" and one named "Rough" becomes "Rough
        // [Oak]"; with no materials it becomes "Rough [Any]".
        if (!equal_ignoring_ascii_case(lib_base::unicode::trim_white_space(text), materials))
            text += " [" + materials + "]";
        rows.push_back(PickItem{
            .id = preset.id, .text = std::move(text), .depth = 2, .kind = PickKind::Choice});
    }
}

}  // namespace

// Refuses only on a known conflict: without a machine, for a laser, or without a positive rpm the
// preset passes. With limits of 10000 and 24000, a preset at 8000 fails, while 10000 and 24000
// themselves pass.
bool preset_runs_on(const records::ToolPresetDto& preset, const records::ToolDto& tool,
                    const std::optional<records::MachineDto>& machine) {
    if (!machine || machine_kind(tool) == "laser")
        return true;
    const std::optional<double> rpm = library::property_json::number(preset.properties, "rpm");
    // Written as a negated test so that NaN counts as no speed, like 0 and below.
    if (!rpm || !(*rpm > 0.0))
        return true;
    if (*rpm < machine->min_rpm)
        return false;
    return machine->max_rpm <= 0 || !(*rpm > machine->max_rpm);
}

// Returns a view of constant data, so it may be kept. An empty result means an unlisted kind,
// which callers take as no restriction rather than as no tools.
std::span<const ToolKind> usable_tool_kinds(std::string_view operation_kind) {
    const auto found =
        std::ranges::find(kUsableTools, operation_kind, &UsableTools::operation_kind);
    return found == kUsableTools.end() ? std::span<const ToolKind>() : found->kinds;
}

// Orders by materials, then by name, both in lower case, with presets that name no material last.
// "Rough" for Oak, "All" for none and "Finish" for Oak come out as Finish, Rough, All.
void sort_presets_for_display(std::vector<records::ToolPresetDto>& presets) {
    if (presets.size() <= 1)
        return;
    // The defaulted comparison goes through the members in this order, so moving one changes the
    // sort. false sorts before true, which puts presets without materials last. position breaks
    // ties, so equal presets keep their input order although the sort itself is not stable.
    struct Key {
        bool no_materials;
        std::string materials;
        std::string name;
        size_t position;
        auto operator<=>(const Key&) const = default;
    };
    std::vector<Key> keys;
    keys.reserve(presets.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        const std::vector<std::string> names = library::preset_materials(presets[i]);
        keys.push_back(Key{names.empty(), lib_base::unicode::to_lowercase(joined(names)),
                           lib_base::unicode::to_lowercase(name_of(presets[i].properties)), i});
    }
    // Sorts indices, not records: keys are found by original position, so the presets must stay in
    // place until the order is known.
    std::vector<size_t> order(presets.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::ranges::sort(order, [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<records::ToolPresetDto> sorted;
    sorted.reserve(presets.size());
    for (size_t i : order)
        sorted.push_back(std::move(presets[i]));
    presets = std::move(sorted);
}

std::string preset_materials_label(const records::ToolPresetDto& preset) {
    const std::vector<std::string> names = library::preset_materials(preset);
    return names.empty() ? std::string("Any") : joined(names);
}

// The set removes duplicates and sorts by byte value, so "Oak" and "oak" both stay. Blank names
// are left out.
std::vector<std::string> library_material_names(std::span<const records::MaterialDto> materials) {
    std::set<std::string> names;
    for (const records::MaterialDto& material : materials)
        if (!lib_base::unicode::trim_white_space(material.name).empty())
            names.insert(material.name);
    return {names.begin(), names.end()};
}

// A tool enters its group only if at least one preset is left after the material test. Tools keep
// their input order inside a group, and their presets are sorted. Without a material or a machine
// list, that filter is off.
std::vector<PresetGroup> group_presets_by_tool_kind(
    std::span<const records::ToolDto> tools, std::span<const records::ToolPresetDto> presets,
    const std::optional<std::vector<std::string>>& compatible_machines,
    std::optional<std::string_view> material) {
    std::vector<PresetGroup> groups;
    for (std::string_view name : kFixedGroups)
        groups.push_back(PresetGroup{std::string(name), {}});
    const bool filter_machines = compatible_machines && !compatible_machines->empty();
    for (const records::ToolDto& tool : tools) {
        if (filter_machines && std::ranges::find(*compatible_machines, machine_kind(tool)) ==
                                   compatible_machines->end())
            continue;
        std::vector<records::ToolPresetDto> own;
        for (const records::ToolPresetDto& preset : presets)
            if (preset.tool_id == tool.id && matches_material(preset, material))
                own.push_back(preset);
        sort_presets_for_display(own);
        if (own.empty())
            continue;
        const std::string_view label = category_label(tool);
        auto group = std::ranges::find(groups, label, &PresetGroup::name);
        if (group == groups.end()) {
            groups.push_back(PresetGroup{std::string(label), {}});
            // push_back may have moved the vector's storage, so the iterator is taken anew.
            group = std::prev(groups.end());
        }
        group->entries.push_back(ToolEntry{tool, std::move(own)});
    }
    // The fixed groups were added up front to set the order; the ones no tool joined go now.
    std::erase_if(groups, [](const PresetGroup& group) { return group.entries.empty(); });
    return groups;
}

// Puts up to three sections together: presets the project uses, favourites, and the groups by tool
// kind. Only the last two obey the shelf, the machine's speeds and the material filter. If those
// two add no row, messages follow that say why.
std::vector<PickItem> build_preset_items(std::span<const records::ToolDto> tools,
                                         std::span<const records::ToolPresetDto> presets,
                                         const PresetPickerState& state, std::string_view filter) {
    // An empty filter and kAllMaterials both mean no material filter.
    std::optional<std::string_view> material;
    if (!filter.empty() && filter != kAllMaterials)
        material = filter;
    std::vector<PickItem> rows;
    std::vector<records::ToolDto> suitable;
    for (const records::ToolDto& tool : tools)
        if (suits_operation(tool, state.operation_kind))
            suitable.push_back(tool);

    // What the project already uses shows first, hidden tools included.
    std::vector<ToolEntry> in_project;
    // No material is passed and no speed is tested, so a preset in use stays in the list when the
    // filter or the machine's speeds would rule it out.
    for (PresetGroup& group :
         group_presets_by_tool_kind(suitable, presets, state.compatible_machines, std::nullopt)) {
        for (ToolEntry& entry : group.entries) {
            std::erase_if(entry.presets, [&](const records::ToolPresetDto& preset) {
                return !state.used_preset_ids.contains(preset.id);
            });
            if (!entry.presets.empty())
                in_project.push_back(std::move(entry));
        }
    }
    if (!in_project.empty()) {
        rows.push_back(heading(std::string(kInThisProject)));
        for (const ToolEntry& entry : in_project)
            append_entry(rows, entry);
    }
    // Marks where the project's own rows end, so the test further down can tell whether the
    // library added any.
    const size_t project_rows = rows.size();

    std::vector<records::ToolDto> visible;
    for (const records::ToolDto& tool : suitable)
        if (!hidden_by_shelf(tool, state.shelf))
            visible.push_back(tool);
    const std::vector<PresetGroup> groups =
        group_presets_by_tool_kind(visible, runnable_presets(visible, presets, state.machine),
                                   state.compatible_machines, material);

    // Favourites are copied out, not taken out: such a tool shows here and again in its group. The
    // heading waits for the first one, so there is no empty section.
    bool any_favourite = false;
    for (const PresetGroup& group : groups)
        for (const ToolEntry& entry : group.entries)
            if (state.shelf.favourites.contains(entry.tool.id)) {
                if (!any_favourite)
                    rows.push_back(heading(std::string(kFavourites)));
                any_favourite = true;
                append_entry(rows, entry);
            }
    // The kind the operation reaches for first leads, the others keep their
    // order.
    std::vector<const PresetGroup*> ordered;
    // Pointers into groups are reordered, not the groups themselves, so groups must not change
    // from here on.
    for (const PresetGroup& group : groups)
        ordered.push_back(&group);
    // For "engrave", the groups flat, ball, V-bit come out as V-bit, flat, ball.
    if (const std::optional<ToolKind> first = first_tool_kind(state.operation_kind))
        std::ranges::stable_partition(ordered, [&](const PresetGroup* group) {
            return group->name == library::tool_kind_group_label(*first);
        });
    for (const PresetGroup* group : ordered) {
        rows.push_back(heading(group->name));
        for (const ToolEntry& entry : group->entries)
            append_entry(rows, entry);
    }

    if (rows.size() > project_rows)
        return rows;
    // The library offers nothing: say why, also below what the project
    // already uses (a router's preset on a machine too slow for it).
    const std::string kind = properties::humanize_enum_or_empty(state.operation_kind);
    // Must be read before the headings below are added, since they would make rows non-empty.
    const bool only_project = !rows.empty();
    if (!only_project)
        rows.push_back(heading(material ? "No compatible presets found for " + kind + " and " +
                                              std::string(*material) + "."
                                        : "No compatible tool presets found for " + kind + "."));
    // At most one of two hints follows. If usable presets exist but none at a speed the machine
    // runs, say presets at 18000 on a machine with a maximum of 7500, the speed range is named. If
    // the library has no usable preset at all and the project section is empty, adding the
    // preferred tool is suggested. If only the material or the shelf hides the presets, neither
    // hint appears.
    const std::optional<ToolKind> first = first_tool_kind(state.operation_kind);
    // Short rows: the list cuts a long one at its edge.
    if (state.machine && any_usable_preset(tools, presets, state) &&
        !any_usable_preset(tools, presets, state, true)) {
        rows.push_back(heading("No library preset runs on " + state.machine->name + " (" +
                               speed_range_text(*state.machine) + ")."));
        rows.push_back(heading("Add one at a speed it can run in the Tool Library."));
    } else if (!only_project && first && !any_usable_preset(tools, presets, state, true))
        rows.push_back(heading("Add a " + std::string(library::tool_kind_display_name(*first)) +
                               " and a preset for it in the Tool Library."));
    return rows;
}

// Gathers the state from plain values, without a session or library. machine is left unset for the
// caller to fill in.
PresetPickerState preset_picker_state(std::string_view operation_kind,
                                      std::span<const records::OperationDto> operations,
                                      std::optional<std::string> project_material,
                                      std::span<const records::OperationTypeDto> operation_types,
                                      std::vector<std::string> material_names,
                                      library::ToolShelf shelf) {
    PresetPickerState state;
    state.operation_kind = std::string(operation_kind);
    state.material_names = std::move(material_names);
    const auto type =
        std::ranges::find(operation_types, operation_kind, &records::OperationTypeDto::type);
    if (type != operation_types.end())
        state.compatible_machines = type->capabilities.compatible_machines;
    state.project_material = std::move(project_material);
    // Walks the operations in order: current_preset_id ends as the last one's preset, and
    // operation_preset_ids keeps order and duplicates for preselected_preset, which reads it from
    // the back. Groups and operations without a preset are skipped.
    for (const records::OperationDto& operation : operations) {
        if (operation.type == "group" || !operation.tool_preset_id)
            continue;
        state.current_preset_id = operation.tool_preset_id;
        state.used_preset_ids.insert(*operation.tool_preset_id);
        state.operation_preset_ids.push_back(*operation.tool_preset_id);
    }
    state.shelf = std::move(shelf);
    return state;
}

// The library, operation types and shelf may each be null and then count as empty. What is needed
// from the library snapshot is copied out, as the snapshot is held only inside the block.
PresetPickerState build_preset_picker_state(const PickerSources& sources,
                                            const SessionHandle& session,
                                            std::string_view operation_kind) {
    std::vector<std::string> materials;
    std::optional<records::MachineDto> machine;
    const records::ProjectDto project = session.project->get();
    if (sources.library) {
        const auto snapshot = velloran_client::library::library_snapshot(*sources.library->core());
        materials = library_material_names(snapshot->materials);
        // A machine id that the library does not list leaves machine unset, so no speed limit
        // applies.
        if (project.machine_id) {
            const auto found = std::ranges::find(snapshot->machines, *project.machine_id,
                                                 &records::MachineDto::id);
            if (found != snapshot->machines.end())
                machine = *found;
        }
    }
    const std::vector<records::OperationTypeDto> types =
        sources.operation_types ? sources.operation_types->get()
                                : std::vector<records::OperationTypeDto>{};
    const std::vector<records::OperationDto> operations = session.operations->items();
    PresetPickerState state = preset_picker_state(
        operation_kind, operations, project.material, types, std::move(materials),
        sources.shelf ? library::tool_shelf_copy(*sources.shelf) : library::ToolShelf{});
    state.machine = std::move(machine);
    return state;
}

// Prefers a project preset whose tool is of the operation's first kind, then a library preset of
// that kind, then the best other project preset. For "drill" with only a flat end mill (rank 1) in
// the project, a drill preset from the library wins; without one the flat end mill is used. None
// means nothing fits.
std::optional<std::string> preselected_preset(std::span<const records::ToolDto> tools,
                                              std::span<const records::ToolPresetDto> presets,
                                              const PresetPickerState& state) {
    // A preset or tool not in the lists, an unsuitable machine and a speed out of range all give
    // none, the same as a tool the operation can't use.
    const auto rank_of = [&](std::string_view preset_id) -> std::optional<size_t> {
        const auto preset = std::ranges::find(presets, preset_id, &records::ToolPresetDto::id);
        if (preset == presets.end())
            return std::nullopt;
        const auto tool = std::ranges::find(tools, preset->tool_id, &records::ToolDto::id);
        if (tool == tools.end() || !runs_on(*tool, state.compatible_machines) ||
            !preset_runs_on(*preset, *tool, state.machine))
            return std::nullopt;
        return tool_rank(*tool, state.operation_kind);
    };
    std::optional<std::string> best;
    std::optional<size_t> best_rank;
    // Goes from the last operation back and replaces only on a strictly lower rank, so among equal
    // ranks the latest operation wins.
    for (const std::string& id : state.operation_preset_ids | std::views::reverse) {
        const std::optional<size_t> rank = rank_of(id);
        if (rank && (!best_rank || *rank < *best_rank)) {
            best = id;
            best_rank = rank;
        }
    }
    // A preset the project uses is taken when its tool is of the kind the
    // operation reaches for first; one of a kind it only can use (the flat
    // end mill of a drill) waits behind the library's own first kind.
    if (best && best_rank == 0)
        return best;
    const std::optional<ToolKind> first = first_tool_kind(state.operation_kind);
    // An operation kind without a list ranks all tools 0, so a usable project preset has already
    // been returned and best is empty here.
    if (!first)
        return best;
    for (const records::ToolDto& tool : tools) {
        if (library::parse_tool_kind(tool.kind) != *first ||
            !runs_on(tool, state.compatible_machines) || hidden_by_shelf(tool, state.shelf))
            continue;
        std::vector<records::ToolPresetDto> own;
        for (const records::ToolPresetDto& preset : presets)
            if (preset.tool_id == tool.id && matches_material(preset, state.project_material) &&
                preset_runs_on(preset, tool, state.machine))
                own.push_back(preset);
        // Sorted as in the list, so the choice is the first preset shown under that tool when the
        // filter is the project's material.
        sort_presets_for_display(own);
        if (!own.empty())
            return own.front().id;
    }
    return best;
}

// tools, presets and state are read for the preselection, filters and action before the last step
// moves them into source.
PickRequest build_preset_pick_request(std::vector<records::ToolDto> tools,
                                      std::vector<records::ToolPresetDto> presets,
                                      PresetPickerState state,
                                      std::function<void(ToolKind)> add_tool) {
    const std::string kind = properties::humanize_enum_or_empty(state.operation_kind);
    PickRequest request;
    request.title = "Select Tool Preset - " + kind;
    request.prompt = "Select a tool preset for the " + kind + " operation:";
    request.filter_label = "Material:";
    request.filters.emplace_back(kAllMaterials);
    for (const std::string& name : state.material_names)
        request.filters.push_back(name);
    request.filter = state.project_material && !state.project_material->empty()
                         ? *state.project_material
                         : std::string(kAllMaterials);
    request.accept_text = "Select";
    request.preselected = preselected_preset(tools, presets, state);
    const std::optional<ToolKind> first = first_tool_kind(state.operation_kind);
    // The button to add a tool appears only when no suitable preset runs on the machine and the
    // caller gave add_tool; an unlisted kind has no preferred tool to offer.
    if (first && add_tool && !any_usable_preset(tools, presets, state, true))
        request.action = services::dialogs::PickRequest::Action{
            .label = "Add " + std::string(library::tool_kind_display_name(*first)) + "\u2026",
            .pressed = [add_tool = std::move(add_tool), kind = *first] { add_tool(kind); }};
    // source owns its data, so the rows can be rebuilt for each filter after this function
    // returns, from the same library contents as when the request was built.
    request.source = [tools = std::move(tools), presets = std::move(presets),
                      state = std::move(state)](std::string_view filter) {
        return build_preset_items(tools, presets, state, filter);
    };
    return request;
}

// Without a library both lists stay empty; the request is still built, and its source yields the
// message rows.
PickRequest preset_pick_request_for(const PickerSources& sources, const SessionHandle& session,
                                    std::string_view operation_kind) {
    std::vector<records::ToolDto> tools;
    std::vector<records::ToolPresetDto> presets;
    if (sources.library) {
        const auto snapshot = velloran_client::library::library_snapshot(*sources.library->core());
        tools = snapshot->tools;
        presets = snapshot->tool_presets;
    }
    return build_preset_pick_request(std::move(tools), std::move(presets),
                                     build_preset_picker_state(sources, session, operation_kind),
                                     sources.add_tool);
}

services::dialogs::PickAnswer assign_tool_preset(std::vector<std::string> operation_ids,
                                                 std::shared_ptr<SessionHandle> session) {
    return [operation_ids = std::move(operation_ids),
            session = std::move(session)](std::optional<std::string> preset_id) mutable {
        if (!preset_id || !session)
            return;
        // The ids and session are moved into the task, so a later call finds session null and
        // stops at the test above.
        properties::post_write_task(
            properties::WriteTask{.write =
                                      [ids = std::move(operation_ids),
                                       preset = std::move(*preset_id)](SessionHandle& handle) {
                                          return handle.set_operation_tool_preset(ids, preset);
                                      },
                                  .session = std::move(session),
                                  .name = std::string(kAssignTaskName)});
    };
}

}  // namespace velloran_ui_app::controllers::preset_picker
