#pragma once
// The guard's two write-once cells and its check. The process holds one
// guard behind the functions of lib_ui_kit/ui_thread.hpp; a test makes its
// own to try every mode in one process.

#include <atomic>
#include <expected>
#include <string>
#include <string_view>
#include <thread>

#include "lib_ui_kit/ui_thread.hpp"

namespace lib_ui_kit {

class UiThreadGuard {
  public:
    void mark_ui_thread();
    bool is_ui_thread() const;
    void set_mode(UiGuardMode mode);
    [[nodiscard]] std::expected<void, std::string> check_blocking_call(std::string_view call_name);

  private:
    static constexpr int kNoMode = -1;
    // Stores the mode when none is stored; gives the mode that is stored.
    UiGuardMode settle_mode(UiGuardMode mode);

    // A default id names no thread: the cell is empty.
    std::atomic<std::thread::id> ui_thread_{};
    std::atomic<int> mode_{kNoMode};
};

UiThreadGuard& process_ui_guard();

}  // namespace lib_ui_kit
