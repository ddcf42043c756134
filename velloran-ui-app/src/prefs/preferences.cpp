/*
 * Loads the preferences and the window state from the settings store, and changes them at run time
 * while keeping the store and its file in step. The read functions replace missing or unusable
 * values with defaults; PreferencesController then holds the results in memory, preferences and
 * window state under separate mutexes. Most setters go through change(), which edits the copy in
 * memory, writes and saves the store, and then calls the listener. The update check flag and the
 * start count write just their own key and do not call the listener.
 */
#include "velloran_ui_app/prefs/preferences.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace velloran_ui_app::prefs {
namespace {

constexpr std::string_view kSection = kPreferencesSection;

// A NaN makes two otherwise equal sets of preferences count as different, so change() then saves
// and notifies even if nothing was edited.
bool same_number(double a, double b) {
    return a == b;  // false for a NaN on either side
}

}  // namespace

std::string_view to_string(Theme theme) {
    switch (theme) {
        case Theme::Light:
            return "light";
        case Theme::Dark:
            return "dark";
        // System leaves the switch and shares the final return, which also covers a value outside
        // the enumerators.
        case Theme::System:
            break;
    }
    return "system";
}

// An exact, case-sensitive match: "Dark" or an unknown word gives System. The words must stay
// those that to_string writes, or a saved theme would not be read back.
Theme parse_theme(std::string_view text) {
    if (text == "dark") {
        return Theme::Dark;
    }
    if (text == "light") {
        return Theme::Light;
    }
    return Theme::System;
}

// Decides whether change() saves and notifies, so a field added to Preferences must be compared
// here too, or an edit of that field alone would not reach the store.
bool same_preferences(const Preferences& a, const Preferences& b) {
    return same_number(a.grid_spacing, b.grid_spacing) && a.theme == b.theme &&
           a.outline_height == b.outline_height && a.show_rapids == b.show_rapids &&
           a.show_toolpaths == b.show_toolpaths &&
           same_number(a.default_stock_x, b.default_stock_x) &&
           same_number(a.default_stock_y, b.default_stock_y) &&
           same_number(a.default_stock_z, b.default_stock_z) &&
           a.update_check_enabled == b.update_check_enabled &&
           a.generation_execution == b.generation_execution &&
           a.generation_auto == b.generation_auto &&
           a.generation_debounce_ms == b.generation_debounce_ms;
}

Preferences read_preferences(SettingsStore& store) {
    Preferences p;
    p.grid_spacing = store.setting_f64(kSection, "gridSpacing", 10.0);
    p.show_rapids = store.setting_bool(kSection, "showRapids", true);
    p.show_toolpaths = store.setting_bool(kSection, "showToolpaths", true);
    const std::optional<SettingValue> theme = store.get_setting(kSection, "theme");
    // Points into the node held by `theme`, so that optional has to stay alive while the text is
    // used. A value that is not a string gives null, and so System.
    const std::string* theme_text = theme ? theme->as_string() : nullptr;
    p.theme = theme_text != nullptr ? parse_theme(*theme_text) : Theme::System;
    const int64_t outline = store.setting_i64(kSection, "outlineHeight", 280);
    // The range check precedes the cast, which would wrap 4294967596 to 300. A number beyond 32
    // bits gives 280; one that fits but lies outside the height limits is moved to the nearer
    // limit.
    p.outline_height =
        outline < std::numeric_limits<int32_t>::min() ||
                outline > std::numeric_limits<int32_t>::max()
            ? 280
            : std::clamp(static_cast<int32_t>(outline), kMinOutlineHeight, kMaxOutlineHeight);
    // Zero, negative numbers and NaN fail the comparison and give the fallback, one axis at a
    // time: a stored X of -5 becomes 100 while valid Y and Z values are kept.
    const auto stock = [&](std::string_view key, double fallback) {
        const double value = store.setting_f64(kSection, key, fallback);
        return value > 0.0 ? value : fallback;
    };
    p.default_stock_x = stock("defaultStockX", 100.0);
    p.default_stock_y = stock("defaultStockY", 100.0);
    p.default_stock_z = stock("defaultStockZ", 20.0);
    p.update_check_enabled = store.setting_bool(kSection, "updateCheckEnabled", true);
    const int64_t debounce = store.setting_i64(kSection, "generationDebounceMs", 1000);
    p.generation_debounce_ms = debounce < 0 ? 1000 : debounce;
    const std::optional<SettingValue> execution =
        store.get_setting(kSection, "generationExecution");
    const std::string* execution_text = execution ? execution->as_string() : nullptr;
    // A stored string is taken as it stands, without a check against known modes; the default
    // covers a missing key or a value of another type.
    p.generation_execution = execution_text != nullptr ? *execution_text : "parallel";
    p.generation_auto = store.setting_bool(kSection, "generationAuto", false);
    return p;
}

WindowState read_window_state(SettingsStore& store) {
    WindowState w;
    w.window_x = store.setting_f64(kSection, "windowX", -1.0);
    w.window_y = store.setting_f64(kSection, "windowY", -1.0);
    w.window_width = store.setting_f64(kSection, "windowWidth", 1280.0);
    w.window_height = store.setting_f64(kSection, "windowHeight", 800.0);
    w.window_maximized = store.setting_bool(kSection, "windowMaximized", false);
    w.main_divider = store.setting_f64(kSection, "mainDivider", 0.7);
    w.right_divider = store.setting_f64(kSection, "rightDivider", 0.35);
    const std::optional<SettingValue> folder = store.get_setting(kSection, "lastFileDirectory");
    if (const std::string* text = folder ? folder->as_string() : nullptr) {
        w.last_file_directory = *text;
    }
    w.start_count = store.setting_i64(kSection, "startCount", 0);
    return w;
}

// Writes the full set, changed or not, and saves once at the end. The section must be the one
// read_preferences reads, kPreferencesSection, for the values to be found again.
void write_preferences(const SettingsSection& section, const Preferences& p) {
    SettingsStore& store = *section.store();
    const std::string& name = section.name();
    store.set_setting(name, "gridSpacing", SettingValue::floating(p.grid_spacing));
    store.set_setting(name, "theme", SettingValue::string(std::string(to_string(p.theme))));
    store.set_setting(name, "outlineHeight", SettingValue::integer(p.outline_height));
    store.set_setting(name, "showRapids", SettingValue::boolean(p.show_rapids));
    store.set_setting(name, "showToolpaths", SettingValue::boolean(p.show_toolpaths));
    store.set_setting(name, "defaultStockX", SettingValue::floating(p.default_stock_x));
    store.set_setting(name, "defaultStockY", SettingValue::floating(p.default_stock_y));
    store.set_setting(name, "defaultStockZ", SettingValue::floating(p.default_stock_z));
    store.set_setting(name, "updateCheckEnabled", SettingValue::boolean(p.update_check_enabled));
    store.set_setting(name, "generationExecution", SettingValue::string(p.generation_execution));
    store.set_setting(name, "generationAuto", SettingValue::boolean(p.generation_auto));
    store.set_setting(name, "generationDebounceMs",
                      SettingValue::integer(p.generation_debounce_ms));
    save_settings(store, "preferences");
}

PreferencesController::PreferencesController(SettingsSection section, Preferences preferences,
                                             WindowState window)
    : section_(std::move(section)),
      preferences_(std::move(preferences)),
      window_(std::move(window)) {}

Preferences PreferencesController::current_preferences() const {
    std::lock_guard lock(preferences_mutex_);
    return preferences_;
}

WindowState PreferencesController::window_state() const {
    std::lock_guard lock(window_mutex_);
    return window_;
}

// `apply` runs once, under preferences_mutex_, so it must not call controller methods that take
// that lock. An edit that leaves the values equal causes neither a save nor a call of the
// listener.
void PreferencesController::change(const std::function<void(Preferences&)>& apply) {
    std::optional<Preferences> changed;
    {
        std::lock_guard lock(preferences_mutex_);
        const Preferences before = preferences_;
        apply(preferences_);
        if (!same_preferences(before, preferences_)) {
            // A copy taken under the lock, so that writing and saving below do not hold up
            // current_preferences().
            changed = preferences_;
        }
    }
    if (!changed) {
        return;
    }
    write_preferences(section_, *changed);
    // Copying the pointer keeps the function alive if set_listener replaces it during the call.
    // The listener runs after the save and with no controller lock held, so it may call
    // current_preferences().
    std::shared_ptr<const std::function<void()>> listener;
    {
        std::lock_guard lock(listener_mutex_);
        listener = listener_;
    }
    if (listener && *listener) {
        (*listener)();
    }
}

void PreferencesController::set_theme(Theme theme) {
    change([&](Preferences& p) { p.theme = theme; });
}

void PreferencesController::set_grid_spacing(double mm) {
    // Written as a negation so that NaN is refused too, along with zero and negative spacings.
    if (!(mm > 0.0)) {
        return;
    }
    change([&](Preferences& p) { p.grid_spacing = mm; });
}

void PreferencesController::set_default_stock(double x, double y, double z) {
    // One bad axis refuses all three: (100, 50, 0) leaves the stock unchanged.
    if (!(x > 0.0 && y > 0.0 && z > 0.0)) {
        return;
    }
    change([&](Preferences& p) {
        p.default_stock_x = x;
        p.default_stock_y = y;
        p.default_stock_z = z;
    });
}

void PreferencesController::set_outline_height(int64_t pixels) {
    // Clamped while still 64 bits wide, so the cast cannot wrap.
    const auto clamped =
        static_cast<int32_t>(std::clamp<int64_t>(pixels, kMinOutlineHeight, kMaxOutlineHeight));
    change([&](Preferences& p) { p.outline_height = clamped; });
}

void PreferencesController::set_generation_execution(std::string execution) {
    // Moving out of the captured string works because change() calls the lambda just once, and
    // before it returns.
    change([&](Preferences& p) { p.generation_execution = std::move(execution); });
}

void PreferencesController::set_generation_auto(bool automatic) {
    change([&](Preferences& p) { p.generation_auto = automatic; });
}

void PreferencesController::set_generation_debounce_ms(int64_t ms) {
    if (ms < 0) {
        return;
    }
    change([&](Preferences& p) { p.generation_debounce_ms = ms; });
}

void PreferencesController::set_update_check_enabled(bool enabled) {
    {
        std::lock_guard lock(preferences_mutex_);
        preferences_.update_check_enabled = enabled;
    }
    section_.store()->set_setting(section_.name(), "updateCheckEnabled",
                                  SettingValue::boolean(enabled));
    save_settings(*section_.store(), "update check flag");
}

int64_t PreferencesController::count_start() {
    int64_t count = 0;
    {
        std::lock_guard lock(window_mutex_);
        // Stops at the largest int64_t, where adding one would overflow, which is undefined for
        // signed integers.
        count = window_.start_count < std::numeric_limits<int64_t>::max() ? window_.start_count + 1
                                                                          : window_.start_count;
        window_.start_count = count;
    }
    section_.store()->set_setting(section_.name(), "startCount", SettingValue::integer(count));
    save_settings(*section_.store(), "start count");
    return count;
}

void PreferencesController::set_listener(std::function<void()> listener) {
    // An empty function is stored as null, which change() tests before calling; passing one
    // therefore removes the listener.
    auto shared =
        listener ? std::make_shared<const std::function<void()>>(std::move(listener)) : nullptr;
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(shared);
}

}  // namespace velloran_ui_app::prefs
