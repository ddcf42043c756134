#pragma once
// The guard every blocking call of the session handle passes first: the
// process's guard mode is read from VELLORAN_UI_GUARD at the first such call
// (never at start-up), then the kit's check decides about the calling
// thread.

#include <optional>
#include <string_view>

#include "lib_ui_kit/ui_thread.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_ui_session {

// The mode a value of VELLORAN_UI_GUARD names: "refuse", "log" and "off"
// after ASCII lower-casing, compared whole (no trimming); an unset value, one
// that is not UTF-8 and every other text is Log.
lib_ui_kit::UiGuardMode ui_guard_mode_from(std::optional<std::string_view> value);

// Reads VELLORAN_UI_GUARD once per process and stores its mode (a mode
// already stored stays). Concurrent first calls wait for the one that reads.
void init_ui_guard_mode();

// init_ui_guard_mode, then the kit's check of `call_name`: a refusal is
// InvalidState carrying the guard's message.
[[nodiscard]] velloran_client::rest::ClientResult<void> guard_blocking_call(
    std::string_view call_name);

}  // namespace velloran_ui_session
