#pragma once
// Who the window is to the desktop and to other starts of itself: the
// application identifier Qt hands the desktop, and the name its lock and
// hand-off socket files are made from.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::gui {

// "velloran.lock" and "velloran.sock" in the data directory.
inline constexpr std::string_view kInstanceName = "velloran";
inline constexpr std::string_view kApplicationName = "Velloran";
inline constexpr std::string_view kApplicationId = "org.velloran.Velloran";
// A development build keeps its desktop entry apart from an installed one.
inline constexpr std::string_view kDevApplicationId = "velloran-dev";
inline constexpr std::string_view kWindowIcon = ":/icons/velloran-256.png";

// kDevApplicationId when the executable's file name without its last
// extension is exactly "velloran-dev" (a name that starts with a dot keeps
// it); kApplicationId otherwise, and when the path is unknown.
std::string application_id_for(const std::optional<std::filesystem::path>& executable);

// The identifier of the running executable (/proc/self/exe).
std::string running_application_id();

}  // namespace velloran::gui
