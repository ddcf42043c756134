#pragma once
// The SVG export: the server renders the active project as SVG (its
// default rendering, the parts layer), and a background file task writes
// the text to the file the user chose, whole or not at all.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace velloran_ui_app::controllers::file {
struct FileController;
}  // namespace velloran_ui_app::controllers::file

namespace velloran_ui_app::controllers::handler::svg {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::handler::svg";
inline constexpr std::string_view kTaskLabel = "Exporting SVG";

// The action "export-svg": the "Export SVG" file dialog proposing the last
// chosen SVG file's name, "output.svg" the first time.
void export_svg_action(const std::shared_ptr<file::FileController>& controller);
// GUI thread: remembers the path and queues the export.
void start_svg_export_task(const std::shared_ptr<file::FileController>& controller,
                           std::optional<std::filesystem::path> chosen);

}  // namespace velloran_ui_app::controllers::handler::svg
