/*
 * Checks blocking client calls against the marked UI thread and, as the stored mode asks, refuses
 * them, logs them or lets them pass. The thread id and the mode are each set once by
 * compare-and-exchange, so the first value stays for the guard's life. The free functions forward
 * to one guard shared by the process.
 */
#include "ui_thread/guard.hpp"

#include "lib_base/log.hpp"

namespace lib_ui_kit {

void UiThreadGuard::mark_ui_thread() {
    std::thread::id empty{};
    // Fills only an empty cell: a later call from another thread changes nothing.
    ui_thread_.compare_exchange_strong(empty, std::this_thread::get_id());
}

bool UiThreadGuard::is_ui_thread() const {
    const std::thread::id marked = ui_thread_.load();
    // Until a thread is marked this is false everywhere, so check_blocking_call passes without
    // settling a mode.
    return marked != std::thread::id{} && marked == std::this_thread::get_id();
}

void UiThreadGuard::set_mode(UiGuardMode mode) {
    settle_mode(mode);
}

UiGuardMode UiThreadGuard::settle_mode(UiGuardMode mode) {
    int stored = kNoMode;
    if (mode_.compare_exchange_strong(stored, static_cast<int>(mode)))
        return mode;
    // The failed exchange has put the stored mode in `stored`: once Log is settled, asking for Off
    // gives Log back.
    return static_cast<UiGuardMode>(stored);
}

std::expected<void, std::string> UiThreadGuard::check_blocking_call(std::string_view call_name) {
    if (!is_ui_thread())
        return {};
    // A check on the UI thread before anyone read the setting fixes the kit's
    // own default for the rest of the process.
    const UiGuardMode mode = settle_mode(UiGuardMode::Log);
    switch (mode) {
        case UiGuardMode::Refuse:
            return std::unexpected(blocking_call_message(call_name));
        case UiGuardMode::Log:
            if (lib_base::log::enabled(lib_base::log::Level::Warn, kUiThreadTarget))
                lib_base::log::warn(kUiThreadTarget, "{}", blocking_call_message(call_name));
            return {};
        case UiGuardMode::Off:
            return {};
    }
    return {};
}

UiThreadGuard& process_ui_guard() {
    static UiThreadGuard guard;
    return guard;
}

std::string blocking_call_message(std::string_view call_name) {
    std::string message = "Blocking client call '";
    message.append(call_name);
    message.append(
        "' on the UI thread; run it on a background executor so the window stays responsive");
    return message;
}

void mark_ui_thread() {
    process_ui_guard().mark_ui_thread();
}

bool is_ui_thread() {
    return process_ui_guard().is_ui_thread();
}

void set_ui_guard_mode(UiGuardMode mode) {
    process_ui_guard().set_mode(mode);
}

std::expected<void, std::string> check_blocking_call(std::string_view call_name) {
    return process_ui_guard().check_blocking_call(call_name);
}

}  // namespace lib_ui_kit
