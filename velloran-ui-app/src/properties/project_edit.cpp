/*
 * Turns one edited panel row, a key and its text, into the effects that carry the change out.
 * project_edit routes on the key's prefix to a helper, which reads the stored values from the
 * snapshot, applies the text to a copy and returns an effect, or an empty list when the text is
 * refused. Nothing here writes to the snapshot. Several helpers also return nothing when the
 * result equals what is stored, whereas machine, material, optimization and keep-out removal edits
 * go out without that comparison.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/form_number.hpp"
#include "velloran_ui_app/properties/project.hpp"
#include "velloran_ui_app/properties/writes.hpp"

namespace velloran_ui_app::properties {

namespace {

using Effects = std::vector<PanelEffect>;
using Edit = ProjectSetupEdit;

// The text after this prefix is the keep-out's id, so "keep_out.remove.k1" removes "k1".
constexpr std::string_view kKeepOutRemovePrefix = "keep_out.remove.";
// work_offset_edit accepts these six exactly as spelled and takes other text to mean no offset.
constexpr std::array<std::string_view, 6> kWorkOffsets = {"G54", "G55", "G56", "G57", "G58", "G59"};

Effects setup(Edit::Value edit) {
    return {PanelEffect{PanelEffect::EditProjectSetup{ProjectSetupEdit{std::move(edit)}}}};
}

// Bridges the helpers that yield at most one edit to the list project_edit returns; no edit
// becomes an empty list.
Effects one(std::optional<ProjectSetupEdit> edit) {
    if (!edit) {
        return {};
    }
    return {PanelEffect{PanelEffect::EditProjectSetup{std::move(*edit)}}};
}

// Only the exact lowercase text "true" counts as on; "True", "1" and empty text read as off.
bool flag(std::string_view value) {
    return value == "true";
}

Effects stock_zero_edit(const records::ProjectDto& project, std::string_view key,
                        std::string_view value) {
    // Starts from the stored zero because the edit carries both axes: changing one must send the
    // other back unchanged.
    records::Vec2 zero = project.xy_zero;
    if (key == "stock.zero") {
        const auto preset = std::ranges::find(kStockZeroPresets, value, &StockZeroPreset::label);
        if (preset == kStockZeroPresets.end()) {
            return {};
        }
        // A preset is a fraction of the stock's size on each axis: fractions 0.5 and 0 on a 200 by
        // 100 stock put the zero at (100, 0).
        zero = {preset->x_fraction * project.stock.x, preset->y_fraction * project.stock.y};
    } else if (key == "stock.zero_x" || key == "stock.zero_y") {
        const std::optional<double> number = parse_finite_number(value);
        if (!number) {
            return {};
        }
        (key == "stock.zero_x" ? zero.x : zero.y) = *number;
    } else {
        return {};
    }
    if (zero == project.xy_zero) {
        return {};
    }
    return setup(Edit::SetXyZero{zero.x, zero.y});
}

Effects stock_size_edit(const records::ProjectDto& project, std::string_view key,
                        std::string_view value) {
    records::Vec3 stock = project.stock;
    double& coordinate = key == "stock.x" ? stock.x : key == "stock.y" ? stock.y : stock.z;
    // Writes through the reference into the copied stock. Text that is not a number leaves the
    // coordinate as it was, so the comparison below finds no change and nothing is sent.
    coordinate = parse_finite_number(value).value_or(coordinate);
    if (stock == project.stock) {
        return {};
    }
    return setup(Edit::SetStock{stock.x, stock.y, stock.z});
}

Effects keep_out_removal(const records::ProjectDto& project, std::string_view id) {
    std::vector<records::KeepOutDto> kept;
    for (const records::KeepOutDto& keep_out : project.keep_outs) {
        if (keep_out.id != id) {
            kept.push_back(keep_out);
        }
    }
    // Sent even when no keep-out had that id: the server's list wins.
    return setup(Edit::SetKeepOuts{std::move(kept)});
}

Effects generation_edit(const prefs::Preferences& preferences, std::string_view key,
                        std::string_view value) {
    // The effect carries all three preferences together, so it starts from the stored ones and a
    // single branch below replaces one of them.
    PanelEffect::SetGenerationPreferences edit{preferences.generation_execution,
                                               preferences.generation_debounce_ms,
                                               preferences.generation_auto};
    if (key == "generation.execution") {
        if (value.empty()) {
            return {};
        }
        edit.execution = std::string(value);
    } else if (key == "generation.auto") {
        edit.automatic = flag(value);
    } else if (key == "generation.debounce") {
        const std::optional<int64_t> ms = parse_integer_text(value);
        // A delay of 0 is accepted; negative or unreadable text is dropped.
        if (!ms || *ms < 0) {
            return {};
        }
        edit.debounce_ms = *ms;
    } else {
        return {};
    }
    if (edit.execution == preferences.generation_execution &&
        edit.debounce_ms == preferences.generation_debounce_ms &&
        edit.automatic == preferences.generation_auto) {
        return {};
    }
    return {PanelEffect{std::move(edit)}};
}

// Every recognised key sends the whole record, unchanged when its number
// does not read: the server keeps the settings in one piece.
Effects optimization_edit(const records::ProjectDto& project, std::string_view key,
                          std::string_view value) {
    // Edits a copy of the full record, so the settings the key does not name travel back with
    // their stored values.
    records::OptimizationConfigDto config = project.optimization;
    const auto decimal = [&](double& field) { field = parse_finite_number(value).value_or(field); };
    if (key == "opt.cross_op") {
        config.cross_operation_ordering_enabled = flag(value);
    } else if (key == "opt.collinear_tol") {
        decimal(config.collinear_tolerance);
    } else if (key == "opt.arc_xy") {
        decimal(config.arc_fit_xy_tolerance);
    } else if (key == "opt.arc_z") {
        decimal(config.arc_fit_z_tolerance);
    } else if (key == "opt.arc_len") {
        decimal(config.arc_fit_min_arc_length);
    } else if (key == "opt.arc_angle") {
        decimal(config.arc_fit_min_arc_angle);
    } else if (key == "opt.auto_voxel") {
        config.auto_voxel_resolution = flag(value);
    } else if (key == "opt.voxel") {
        decimal(config.voxel_resolution);
    } else {
        return {};
    }
    return setup(Edit::SetOptimization{config});
}

// Takes the keys that no prefix in project_edit claimed. A key unknown here as well yields no
// effect.
Effects setup_edit(const PanelSnapshot& snapshot, std::string_view key, std::string_view value) {
    const records::ProjectDto& project = snapshot.project;
    const std::string_view trimmed = lib_base::unicode::trim_white_space(value);
    if (key == "project.name") {
        // The name is compared and sent trimmed, so "Bracket " typed over "Bracket" is no change,
        // and a blank name is refused.
        if (trimmed.empty() || trimmed == project.name) {
            return {};
        }
        return setup(Edit::Rename{std::string(trimmed)});
    }
    if (key == "project.machine") {
        // The row supplies a machine's name but the edit needs its id. If two machines share the
        // name, the first in the snapshot is taken; an unmatched name sends nothing.
        for (const records::MachineDto& machine : snapshot.machines) {
            if (machine.name == value) {
                return setup(Edit::SetMachine{machine.id});
            }
        }
        return {};
    }
    if (key == "project.material") {
        // Empty text clears the material and is sent as an absent value, not as an empty string.
        std::optional<std::string> material;
        if (!value.empty()) {
            material = std::string(value);
        }
        return setup(Edit::SetMaterial{std::move(material)});
    }
    if (key == "project.safe_z" || key == "project.clearance") {
        const bool safe_z = key == "project.safe_z";
        const std::optional<double> number = parse_finite_number(value);
        // The comparison is exact and against the field the key names, so retyping 5 as 5.0 sends
        // nothing.
        if (!number || *number == (safe_z ? project.safe_z : project.clearance)) {
            return {};
        }
        return safe_z ? setup(Edit::SetSafeZ{*number}) : setup(Edit::SetClearance{*number});
    }
    if (key == "project.skim_lifts") {
        if (flag(value) == project.skim_lifts) {
            return {};
        }
        return setup(Edit::SetSkimLifts{flag(value)});
    }
    if (key == "project.notes") {
        // Missing notes compare as empty text, so blank input on a project without notes sends
        // nothing.
        if (trimmed == project.notes.value_or(std::string())) {
            return {};
        }
        std::optional<std::string> notes;
        if (!value.empty()) {
            notes = std::string(value);
        }
        return setup(Edit::SetNotes{std::move(notes)});
    }
    return {};
}

}  // namespace

// Explains a refusal that the edit helpers make silently: they drop or ignore text that is not a
// number, and this returns the message for it. Blank text gets no message, and neither does a key
// outside the list.
std::optional<std::string> unreadable_setup_number(std::string_view key, std::string_view value) {
    // These keys are read with parse_finite_number above, so a new numeric key of that kind needs
    // an entry here to be reported. The debounce and entry angle keys are not listed and get no
    // message.
    static constexpr std::string_view kNumberKeys[] = {
        "stock.x",        "stock.y",           "stock.z",           "stock.zero_x", "stock.zero_y",
        "project.safe_z", "project.clearance", "opt.collinear_tol", "opt.arc_xy",   "opt.arc_z",
        "opt.arc_len",    "opt.arc_angle",     "opt.voxel",
    };
    if (std::ranges::find(kNumberKeys, key) == std::end(kNumberKeys) ||
        lib_base::unicode::trim_white_space(value).empty() || parse_finite_number(value)) {
        return std::nullopt;
    }
    return "\"" + std::string(value) + "\" is not a number";
}

// Looks the label up among the turn choices and returns an edit only if the choice differs from
// the stored turn; an unknown label is ignored.
std::optional<ProjectSetupEdit> two_sided_turn_edit(const records::ProjectDto& project,
                                                    std::string_view key, std::string_view value) {
    if (key != "two_sided.turn") {
        return std::nullopt;
    }
    const auto choice = std::ranges::find(kTurnChoices, value, &TurnChoice::label);
    if (choice == kTurnChoices.end()) {
        return std::nullopt;
    }
    // A one-sided project is treated as having an empty turn, which lets it compare equal to the
    // choice whose turn is empty.
    const std::string_view current =
        project.two_sided ? std::string_view(project.two_sided->turn) : std::string_view();
    if (choice->turn == current) {
        return std::nullopt;
    }
    records::JsonValue two_sided;  // null: one-sided
    if (!choice->turn.empty()) {
        two_sided = records::JsonValue::object();
        two_sided["turn"] = std::string(choice->turn);
    }
    return ProjectSetupEdit{Edit::SetTwoSided{std::move(two_sided)}};
}

std::optional<ProjectSetupEdit> work_offset_edit(const records::ProjectDto& project,
                                                 std::string_view key, std::string_view value) {
    const bool front = key == "work_offset.front";
    if (!front && key != "work_offset.back") {
        return std::nullopt;
    }
    // Stays absent for text outside the six names, which clears the offset: with "G55" stored, any
    // such text sends an absent value, while with nothing stored it sends nothing.
    std::optional<std::string> offset;
    if (std::ranges::find(kWorkOffsets, value) != kWorkOffsets.end()) {
        offset = std::string(value);
    }
    if (offset == (front ? project.work_offset : project.back_work_offset)) {
        return std::nullopt;
    }
    if (front) {
        return ProjectSetupEdit{Edit::SetWorkOffset{std::move(offset)}};
    }
    return ProjectSetupEdit{Edit::SetBackWorkOffset{std::move(offset)}};
}

// Type and angle are stored as one strategy, so editing either sends both, with the untouched one
// taken from the project. Any key other than "project.entry.type" is read as the angle.
std::optional<ProjectSetupEdit> project_entry_edit(const records::ProjectDto& project,
                                                   std::string_view key, std::string_view value) {
    const std::optional<records::EntryStrategyDto>& stored = project.entry_strategy;
    // With no strategy stored, an angle edit needs a type to go with it, and "helix" fills that
    // place.
    std::string type = stored ? lib_base::unicode::to_lowercase(stored->type) : "helix";
    std::optional<double> angle = stored ? stored->ramp_angle : std::nullopt;
    if (key == "project.entry.type") {
        type = lib_base::unicode::to_lowercase(value);
    } else if (lib_base::unicode::trim_white_space(value).empty()) {
        // Blank text removes the angle, unlike unreadable text, which abandons the edit.
        angle.reset();
    } else {
        angle = parse_finite_number(value);
        if (!angle) {
            return std::nullopt;
        }
    }
    // A plunge is sent without an angle, so switching from a ramp angle of 3 to "plunge" drops the
    // 3.
    if (type == "plunge") {
        angle.reset();
    }
    // Only a stored strategy can count as unchanged. Without one, choosing "helix" with no angle
    // is still sent, which makes the fallback type an explicit setting.
    if (stored && type == stored->type && angle == stored->ramp_angle) {
        return std::nullopt;
    }
    return ProjectSetupEdit{Edit::SetEntryStrategy{std::move(type), angle}};
}

// The first matching test wins, so a narrower prefix has to stand before a wider one. The add keys
// ignore the value and act as buttons.
std::vector<PanelEffect> project_edit(const PanelSnapshot& snapshot, std::string_view key,
                                      std::string_view value) {
    const records::ProjectDto& project = snapshot.project;
    if (key == "keep_out.add") {
        return {PanelEffect{PanelEffect::AddKeepOut{}}};
    }
    if (key == "two_sided.add_check") {
        return {PanelEffect{PanelEffect::AddOperation{"PinCheck"}}};
    }
    if (key == "two_sided.add_pins") {
        return {PanelEffect{PanelEffect::AddOperation{"PinHoles"}}};
    }
    if (key.starts_with(kKeepOutRemovePrefix)) {
        return keep_out_removal(project, key.substr(kKeepOutRemovePrefix.size()));
    }
    if (key.starts_with("generation.")) {
        return generation_edit(snapshot.preferences, key, value);
    }
    if (key.starts_with("opt.")) {
        return optimization_edit(project, key, value);
    }
    // Must come before the "stock." test: "stock.zero_x" matches both, and stock_size_edit would
    // take it for the z size.
    if (key.starts_with("stock.zero")) {
        return stock_zero_edit(project, key, value);
    }
    if (key.starts_with("stock.")) {
        return stock_size_edit(project, key, value);
    }
    if (key.starts_with("two_sided.")) {
        return one(two_sided_turn_edit(project, key, value));
    }
    if (key.starts_with("work_offset.")) {
        return one(work_offset_edit(project, key, value));
    }
    if (key.starts_with("project.entry.")) {
        return one(project_entry_edit(project, key, value));
    }
    return setup_edit(snapshot, key, value);
}

}  // namespace velloran_ui_app::properties
