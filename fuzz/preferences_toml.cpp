// Fuzz harness of preferences.toml: any text is read into sections or
// refused with a message, never a crash; a text that reads renders to a
// document that reads back to the same document, and the typed readers
// turn whatever the file holds into values in their ranges.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/prefs/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velloran_ui_app::prefs;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto sections = parse_settings_text(text);
    if (!sections) {
        if (sections.error().empty()) {
            std::abort();
        }
        return 0;
    }
    SettingsStore store(std::nullopt, std::move(*sections));
    const auto rendered = store.render();
    if (rendered) {
        auto again = parse_settings_text(*rendered);
        if (!again) {
            std::abort();
        }
        SettingsStore reread(std::nullopt, std::move(*again));
        if (reread.render() != rendered) {
            std::abort();
        }
    }
    const Preferences p = read_preferences(store);
    if (p.outline_height < kMinOutlineHeight || p.outline_height > kMaxOutlineHeight ||
        !(p.default_stock_x > 0) || !(p.default_stock_y > 0) || !(p.default_stock_z > 0) ||
        p.generation_debounce_ms < 0) {
        std::abort();
    }
    (void)read_window_state(store);
    return 0;
}
