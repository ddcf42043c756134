#pragma once
// The start-up failure box of the window modes: a failed start is written
// to standard error and, where a display can show it, in a modal box.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::gui {

// "Velloran could not start.", an empty line, the message, an empty line
// and "The log is <data_dir>/velloran.log.".
std::string startup_failure_text(std::string_view message, const std::filesystem::path& data_dir);

// Reads one environment variable; none when unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// Whether a box can be shown and closed: a display is named (DISPLAY or
// WAYLAND_DISPLAY not empty) and Qt is not told to draw off screen. Without
// one Qt would end the process instead of showing it, and an off-screen box
// could never be closed.
bool can_show_startup_failure(const EnvironmentReader& environment);

// The Qt application (made when there is none yet) and the modal critical
// box titled "Velloran" with the text above; returns when it is closed.
void show_startup_failure(std::string_view message, const std::filesystem::path& data_dir);

}  // namespace velloran::gui
