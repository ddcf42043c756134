#pragma once
// The window's second stage, once its server answers: become the one window
// of this data directory, or hand the launch to the window that already is.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "lib_ui_kit/instance.hpp"

namespace velloran::gui {

// This start runs the window; `lock` is empty when the lock could not be
// taken for another reason than being held (a warning was logged).
struct Primary {
    std::optional<lib_ui_kit::instance::InstanceLock> lock;
};
// The launch went to the running window; this start ends with status 0.
struct HandedOff {};
using LaunchRole = std::variant<Primary, HandedOff>;

// Takes the lock in `data_dir`; when another window holds it, hands it
// `file` (the kept file to open, or none). A hand-off nobody takes fails
// with "Velloran is already running.". Log target velloran::gui.
[[nodiscard]] std::expected<LaunchRole, std::string> take_lock_or_hand_off(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& file);

}  // namespace velloran::gui
