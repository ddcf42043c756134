#pragma once
// Importing a drawing or PCB file into the open project as new parts. The
// file's kind is recognised from its first bytes, never from its name; an
// SVG asks whether to split its top-level groups. The background task asks
// the server to read the file from its absolute path (the window never
// loads it), waits until the replica shows the new parts and reports them
// on the GUI thread through the task hooks.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/machine.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::tasks {
struct TaskContext;
}  // namespace velloran_ui_app::tasks

namespace velloran_ui_app::services::tabs {
class ActiveSessionSlot;
}  // namespace velloran_ui_app::services::tabs

namespace velloran_ui_app::controllers::handler::import {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::handler::import";
// Detection reads at most this many bytes of a file.
inline constexpr size_t kHeadBytes = 1024;

enum class ImportKind : uint8_t { Dxf = 0, Svg = 1, Gerber = 2, Excellon = 3, Step = 4 };

// "DXF", "SVG", "Gerber", "Excellon", "STEP".
std::string_view display_name(ImportKind kind);
// The suffix after "parts:": "import-dxf", ...
std::string_view route_suffix(ImportKind kind);
// The blocking-call name: "import_dxf", ...
std::string_view call_name(ImportKind kind);

// The "Import" dialog's filters, "Supported files" first.
std::vector<services::dialogs::FileFilter> import_filters();

// The first kHeadBytes of the file as UTF-8 text (invalid sequences, a
// character cut at the end too, replaced by U+FFFD); none, with an error
// logged, when it cannot be read.
std::optional<std::string> read_file_head(const std::filesystem::path& path);
// SVG, then DXF, STEP, Excellon, Gerber; none when nothing matches.
std::optional<ImportKind> detect_import_kind(std::string_view text);
bool content_matches_kind(ImportKind kind, std::string_view text);

// The "Import SVG" rows: the heading and the split check box.
std::vector<FormField> svg_import_rows(std::string_view heading,
                                       const services::dialogs::FormValues& values);

struct ImportOutcome {
    std::string message;
    // In creation order.
    std::vector<velloran_client::records::PartStateDto> parts;
    // What the user must know of what was imported, shown in a box.
    std::vector<std::string> warnings;
};

// Said when the drawing (every part imported from the file together) is
// wider or deeper than the machine's work area, with both sizes; none when
// it fits, has no geometry, or the machine states no work area.
[[nodiscard]] std::optional<std::string> larger_than_machine(
    std::string_view file_name, const std::vector<velloran_client::records::PartStateDto>& parts,
    const velloran_client::records::MachineDto& machine);

// The task thread: the server's import of the file by kind, the created
// parts found in the replica. Errors are the texts the user sees.
[[nodiscard]] std::expected<ImportOutcome, std::string> import_part_file(
    const services::tabs::ActiveSessionSlot* active, ImportKind kind,
    const std::filesystem::path& path, bool split);

// The action "import": the "Import" file dialog.
void import_action(const std::shared_ptr<tasks::TaskContext>& context);
// GUI thread: an SVG asks "Import SVG" first; any other file is queued.
void on_import_file_chosen(const std::shared_ptr<tasks::TaskContext>& context,
                           std::optional<std::filesystem::path> path);
// GUI thread: queues the import and returns at once.
void start_import_task(const std::shared_ptr<tasks::TaskContext>& context,
                       const std::filesystem::path& path, bool split);

}  // namespace velloran_ui_app::controllers::handler::import
