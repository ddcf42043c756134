#pragma once
// An application context of a test's own, as the program makes one at
// start: its settings store and preferences in a folder of the test, no
// server connected yet.

#include <filesystem>
#include <memory>

#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_qt::testing {

inline std::shared_ptr<velloran_ui_app::context::AppContext> app_context_in(
    const std::filesystem::path& home) {
    namespace prefs = velloran_ui_app::prefs;
    auto store = prefs::load_settings_store(home, home);
    auto preferences = std::make_shared<prefs::PreferencesController>(
        prefs::SettingsSection("preferences", store), prefs::read_preferences(*store),
        prefs::read_window_state(*store));
    return std::make_shared<velloran_ui_app::context::AppContext>(home, std::move(store),
                                                                  std::move(preferences));
}

}  // namespace velloran_qt::testing
