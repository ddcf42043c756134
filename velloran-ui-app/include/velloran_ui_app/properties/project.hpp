#pragma once
// The project's own panel (shown with nothing selected) and what an edit of
// its rows means: the stock and its zero, machine and material, heights,
// notes, work offsets, two-sided turning, keep-outs, the default entry
// strategy, the generation preferences every project shares and the
// toolpath optimisation. Pure: the builder and the handlers read only the
// snapshot they are given and report nothing; an edit that would change
// nothing gives no effect.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/effects.hpp"
#include "velloran_ui_app/properties/panel.hpp"

namespace velloran_ui_app::properties {

// A named place of the X/Y zero as fractions of the stock's X and Y size.
struct StockZeroPreset {
    std::string_view label;
    double x_fraction;
    double y_fraction;
};

inline constexpr std::array<StockZeroPreset, 9> kStockZeroPresets = {{
    {"Front left", 0.0, 0.0},
    {"Front", 0.5, 0.0},
    {"Front right", 1.0, 0.0},
    {"Left", 0.0, 0.5},
    {"Centre", 0.5, 0.5},
    {"Right", 1.0, 0.5},
    {"Back left", 0.0, 1.0},
    {"Back", 0.5, 1.0},
    {"Back right", 1.0, 1.0},
}};
// Shown when the zero is at none of the presets; never a preset itself.
inline constexpr std::string_view kCustomZero = "Custom";

// How a two-sided stock turns over; the empty turn is "Off".
struct TurnChoice {
    std::string_view label;
    std::string_view turn;
};

inline constexpr std::array<TurnChoice, 2> kTurnChoices = {{
    {"Off", ""},
    {"End for end", "END_FOR_END"},
}};

// `first` followed by "G54" to "G59".
[[nodiscard]] std::vector<std::string> work_offset_options(std::string_view first);

// The label of the first preset within 1e-9 mm of the zero on both axes
// (strictly), else "Custom".
[[nodiscard]] std::string_view stock_zero_label(const records::ProjectDto& project);

[[nodiscard]] std::vector<FormField> build_project_panel(const PanelSnapshot& snapshot);

// Why the text typed into one of the project panel's number rows (the
// stock, the X/Y zero, Safe Z, clearance, the optimisation tolerances)
// cannot be stored: "\"abc\" is not a number". None for other rows and
// for a blank text.
[[nodiscard]] std::optional<std::string> unreadable_setup_number(std::string_view key,
                                                                 std::string_view value);

// An edit of a project panel row or button.
[[nodiscard]] std::vector<PanelEffect> project_edit(const PanelSnapshot& snapshot,
                                                    std::string_view key, std::string_view value);

// "two_sided.turn" to "Off" or "End for end"; none when the label is not a
// turn or the project already turns that way.
[[nodiscard]] std::optional<ProjectSetupEdit> two_sided_turn_edit(
    const records::ProjectDto& project, std::string_view key, std::string_view value);
// "work_offset.front" or "work_offset.back": "G54" to "G59" exactly, any
// other text meaning none; none when nothing would change.
[[nodiscard]] std::optional<ProjectSetupEdit> work_offset_edit(const records::ProjectDto& project,
                                                               std::string_view key,
                                                               std::string_view value);
// "project.entry.type" or the ramp angle ("project.entry.angle"); a plunge
// carries no angle. None when unreadable or unchanged.
[[nodiscard]] std::optional<ProjectSetupEdit> project_entry_edit(const records::ProjectDto& project,
                                                                 std::string_view key,
                                                                 std::string_view value);

}  // namespace velloran_ui_app::properties
