#pragma once
// The form of a tool preset: the laser rows or the cutting rows, chosen by
// the caller, with the preset's details above and the save button last. It
// shows the stored texts as they are and checks nothing; reading them back
// is the preset editor's (preset_editor.hpp). Both the tool library and the
// project presets page draw it.

#include <optional>
#include <string>
#include <vector>

#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/form_field.hpp"

namespace velloran_ui_app::controllers::library {

// The id of the save row's button, and of the materials note's.
inline constexpr std::string_view kSavePresetButton = "save";
inline constexpr std::string_view kEditMaterialsButton = "materials.edit";

// Laser rows (12 in all) when `laser`, cutting rows (31) otherwise. With
// `material_names` (only its presence counts) the materials are a note
// with an "Edit..." button that opens the material filter; without them a
// line edit. The save row alone stands apart from the sections.
std::vector<FormField> build_preset_form(
    bool laser, const FormValues& values,
    const std::optional<std::vector<std::string>>& material_names);

}  // namespace velloran_ui_app::controllers::library
