/*
 * Reads the UI guard mode from the environment once and checks blocking calls against it, turning
 * a refusal into a client error.
 */
#include "velloran_ui_session/ui_thread.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include "lib_base/unicode.hpp"

namespace velloran_ui_session {

lib_ui_kit::UiGuardMode ui_guard_mode_from(std::optional<std::string_view> value) {
    using lib_ui_kit::UiGuardMode;
    // An unset or malformed value falls back to logging, as does an unknown word at the end.
    if (!value || !lib_base::unicode::is_valid_utf8(*value))
        return UiGuardMode::Log;
    std::string lower(*value);
    // Folds ASCII letters alone, independent of the locale, so "Refuse" and "REFUSE" both match.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "refuse")
        return UiGuardMode::Refuse;
    if (lower == "off")
        return UiGuardMode::Off;
    return UiGuardMode::Log;
}

void init_ui_guard_mode() {
    // Later changes to the variable have no effect in this process.
    static std::once_flag once;
    std::call_once(once, [] {
        const char* value = std::getenv("VELLORAN_UI_GUARD");
        lib_ui_kit::set_ui_guard_mode(
            ui_guard_mode_from(value ? std::optional<std::string_view>(value) : std::nullopt));
    });
}

velloran_client::rest::ClientResult<void> guard_blocking_call(std::string_view call_name) {
    // Comes first, so the mode is set before the very first check.
    init_ui_guard_mode();
    auto checked = lib_ui_kit::check_blocking_call(call_name);
    if (!checked)
        return std::unexpected(
            velloran_client::ClientError::invalid_state(std::move(checked.error())));
    return {};
}

}  // namespace velloran_ui_session
