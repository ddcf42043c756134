#pragma once
// The user's preferences on top of the settings store: the Preferences
// record with its controller, whose setters save preferences.toml and call
// the preferences listener when a value changed, and the window state read
// once at start.
//
// Concurrency: the record, the window state and the listener slot each have
// their own mutex, and no two are held at once: setters release the
// record's lock before saving, and the listener runs after every lock is
// released. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_ui_app::prefs {

enum class Theme : uint8_t { System = 0, Light = 1, Dark = 2 };

// "system", "light", "dark".
std::string_view to_string(Theme theme);
// Exactly "dark" or "light"; anything else follows the system.
Theme parse_theme(std::string_view text);

// Fields in the order the file writes them.
struct Preferences {
    double grid_spacing = 10.0;  // mm
    Theme theme = Theme::System;
    int32_t outline_height = 280;  // px, within 60..2000
    bool show_rapids = true;
    bool show_toolpaths = true;
    double default_stock_x = 100.0;  // mm, above 0
    double default_stock_y = 100.0;
    double default_stock_z = 20.0;
    bool update_check_enabled = true;
    std::string generation_execution = "parallel";
    bool generation_auto = false;
    int64_t generation_debounce_ms = 1000;  // never negative
};

// Every field equal; floats compared as numbers, so a NaN never is.
bool same_preferences(const Preferences& a, const Preferences& b);

inline constexpr int32_t kMinOutlineHeight = 60;
inline constexpr int32_t kMaxOutlineHeight = 2000;

// Read once at start-up; the program never writes these keys back, except
// startCount.
struct WindowState {
    std::optional<std::string> last_file_directory;
    double window_x = -1.0;  // -1: unset
    double window_y = -1.0;
    double window_width = 1280.0;
    double window_height = 800.0;
    double main_divider = 0.7;  // splitter positions as fractions
    double right_divider = 0.35;
    bool window_maximized = false;
    int64_t start_count = 0;
};

// The record from the "preferences" section, with the defaults and ranges
// of the file layout.
Preferences read_preferences(SettingsStore& store);
WindowState read_window_state(SettingsStore& store);

// Sets the twelve preference keys in file order, then saves ("preferences").
void write_preferences(const SettingsSection& section, const Preferences& preferences);

class PreferencesController {
  public:
    PreferencesController(SettingsSection section, Preferences preferences, WindowState window);

    const SettingsSection& section() const { return section_; }
    Preferences current_preferences() const;
    WindowState window_state() const;

    // Each of these changes the record, and when anything differs saves the
    // preferences and calls the listener once.
    void set_theme(Theme theme);
    // Ignored unless above 0.
    void set_grid_spacing(double mm);
    // Ignored unless all three are above 0.
    void set_default_stock(double x, double y, double z);
    // Clamped to 60..2000.
    void set_outline_height(int64_t pixels);
    void set_generation_execution(std::string execution);
    void set_generation_auto(bool automatic);
    // Ignored when negative.
    void set_generation_debounce_ms(int64_t ms);

    // Stores the flag without comparing or notifying, and always saves it
    // alone ("update check flag").
    void set_update_check_enabled(bool enabled);

    // startCount + 1, stored as an integer and saved ("start count"); the new
    // count.
    int64_t count_start();

    // Replaces the preferences listener (none clears it).
    void set_listener(std::function<void()> listener);

  private:
    // The change-save-notify steps: `change` edits a copy under the lock.
    void change(const std::function<void(Preferences&)>& change);

    SettingsSection section_;
    mutable std::mutex preferences_mutex_;
    Preferences preferences_;
    mutable std::mutex window_mutex_;
    WindowState window_;
    std::mutex listener_mutex_;
    std::shared_ptr<const std::function<void()>> listener_;
};

}  // namespace velloran_ui_app::prefs
