#pragma once
// The guard against blocking calls on the GUI thread. The window start-up
// marks its GUI thread; every call that waits for the server asks
// check_blocking_call first, and the process's guard mode says whether a call
// made on the GUI thread is refused, logged as a warning or let through.
//
// Concurrency: both cells (the UI thread and the mode) are written once per
// process; when two threads write one at the same time one wins and the other
// sees the winner's value. Reads take no lock.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lib_ui_kit {

inline constexpr std::string_view kUiThreadTarget = "lib_ui_kit::ui_thread";

enum class UiGuardMode : uint8_t { Refuse = 0, Log = 1, Off = 2 };

// Records the calling thread as the UI thread; the first call in the process
// wins and later ones (from any thread) change nothing.
void mark_ui_thread();
// Whether a UI thread is recorded and it is the calling thread.
bool is_ui_thread();
// Stores the mode when none is stored yet; the first stored mode stays.
void set_ui_guard_mode(UiGuardMode mode);

// "Blocking client call '<call_name>' on the UI thread; run it on a
// background executor so the window stays responsive".
std::string blocking_call_message(std::string_view call_name);

// Off the UI thread (or before one is marked): success, silently. On it:
// the mode stored, or Log from now on when none was: Refuse gives the
// message as the error; Log writes it as a warning under kUiThreadTarget and
// succeeds; Off succeeds.
[[nodiscard]] std::expected<void, std::string> check_blocking_call(std::string_view call_name);

}  // namespace lib_ui_kit
