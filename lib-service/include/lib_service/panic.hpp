#pragma once
// The panic guard: runs one unit of background work (a periodic pass, one
// project's autosave, one incoming frame) so that a failure inside it is
// logged and the calling loop goes on with the next unit instead of losing
// its thread.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lib_service {

inline constexpr std::string_view kPanicTarget = "lib_service::panic";

// The text carried by a failure: the exception's what(), a thrown string,
// else "panicked".
std::string panic_message(const std::exception_ptr& failure);

// Logs "<label> panicked: <message>" at error level under kPanicTarget.
void report_panic(std::string_view label, const std::exception_ptr& failure);

// Runs `work`; a failure is reported under `label` and swallowed. Gives
// whether the work ran to its end (for work without a result) or its result
// (nothing when it failed).
template <typename Work>
auto run_guarded(std::string_view label, Work&& work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        try {
            work();
            return true;
        } catch (...) {
            report_panic(label, std::current_exception());
            return false;
        }
    } else {
        try {
            return std::optional<Result>(work());
        } catch (...) {
            report_panic(label, std::current_exception());
            return std::optional<Result>();
        }
    }
}

}  // namespace lib_service
