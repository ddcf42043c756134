#pragma once
// The Preferences dialog: the theme, the canvas grid spacing, the stock
// given to new projects and the start-up release check, edited in the
// bridge's form dialog and applied through the preferences controller.

#include <memory>
#include <optional>
#include <vector>

#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/form_dialog.hpp"
#include "velloran_qt/form_field.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"

namespace velloran_qt::preferences_dialog {

using velloran_ui_app::prefs::Preferences;
using velloran_ui_app::prefs::PreferencesController;

// The dialog's values from the current preferences ("theme",
// "grid-spacing", "stock-width", "stock-height", "stock-thickness",
// "update-check").
dialogs::FormValues preferences_initial_values(const Preferences& preferences);

// The ten rows, given the current values; a missing value gives an empty
// text (an unchecked box).
std::vector<FormField> preferences_form_fields(const dialogs::FormValues& values);

// Applies an accepted answer (nothing for a cancelled one): every number
// must be finite and above 0, else the first one refused is named in an
// error and nothing changes.
void apply_preferences_answer(PreferencesController& controller, dialogs::DialogService& dialogs,
                              const std::optional<dialogs::FormValues>& answer);

// The window action "preferences".
void open_preferences_dialog(std::shared_ptr<PreferencesController> controller,
                             std::shared_ptr<dialogs::DialogService> dialogs);

}  // namespace velloran_qt::preferences_dialog
