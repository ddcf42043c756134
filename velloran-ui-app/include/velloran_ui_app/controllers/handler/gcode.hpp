#pragma once
// The G-code export: a pre-export validation on the session's task thread,
// the issues shown for a go-ahead, the options and the file asked on the
// GUI thread, then a background file task that asks the server for every
// program text and the setup sheet and writes them beside the chosen file.
// The files of one export are written all or nothing.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/gcode_export.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::controllers::file {
struct FileController;
}  // namespace velloran_ui_app::controllers::file

namespace velloran_ui_session::handle {
class SessionHandle;
}  // namespace velloran_ui_session::handle

namespace velloran_ui_app::controllers::handler::gcode {

struct GcodeFileEntry {
    std::filesystem::path path;
    std::string text;
    friend bool operator==(const GcodeFileEntry&, const GcodeFileEntry&) = default;
};

// One program goes to the chosen file itself; several (or none) go beside
// it, each named stem + the program's suffix + extension; the setup sheet
// always comes last as stem + "-setup.txt". A program name's suffix comes
// from the server, so "/", "\", NUL and control characters in it become "_"
// and every file stays in the chosen folder. Two entries on one path refuse
// the plan, naming the file, before anything is written.
[[nodiscard]] std::expected<std::vector<GcodeFileEntry>, std::string> plan_gcode_files(
    const velloran_client::records::GcodeExportDto& answer, const std::filesystem::path& chosen);

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::handler::gcode";
inline constexpr std::string_view kValidationTarget = "velloran_ui_app::controllers::file_actions";
inline constexpr std::string_view kTaskLabel = "Exporting G-code";
inline constexpr std::string_view kNoSessionError =
    "Open or create a project before exporting G-code.";

// "[severity] message", then " — " and the suggestion when it is not blank.
std::string issue_line(const velloran_client::records::ValidationIssueDto& issue);

// The rows of "Export G-code": the heading and the two check boxes, checked
// as the values say ("true").
std::vector<FormField> gcode_export_option_rows(const services::dialogs::FormValues& values);

using FileControllerRef = std::shared_ptr<file::FileController>;

// The action "export-gcode": without an active project the error box; else
// the validation on the session's task thread (on this thread without one).
void export_gcode_action(const FileControllerRef& controller);
// The validation, then review_validation_issues on the GUI thread. A failed
// validation is logged and the export goes on without issues.
void validate_before_gcode_export(
    const std::shared_ptr<velloran_ui_session::handle::SessionHandle>& session,
    const FileControllerRef& controller);
// Whether the issue stops the export: the server refuses to write a
// program with a critical issue, so no door of the window goes past one.
[[nodiscard]] bool blocks_export(const velloran_client::records::ValidationIssueDto& issue);

// What the "Export Blocked" box offers, in order, before "Close": "Select"
// and the name of each operation a critical issue names (an issue's source
// that is the name of one of `operation_names`), and "Manage Machines…" when
// a critical issue lies with the machine or its work area and `machines`.
[[nodiscard]] std::vector<std::string> export_blocked_buttons(
    const std::vector<velloran_client::records::ValidationIssueDto>& issues,
    const std::vector<std::string>& operation_names, bool machines);

// GUI thread: with a critical issue the "Export Blocked" box, which lists
// every issue and offers what mends them, never a way past; with other
// issues "Validation Warnings"; with none the options.
void review_validation_issues(std::vector<velloran_client::records::ValidationIssueDto> issues,
                              const FileControllerRef& controller);
// GUI thread: the "Export G-code" options, zero Z starting from the
// project's own datum.
void ask_gcode_export_options(const FileControllerRef& controller);
// GUI thread: the "Save G-code" file dialog after an accepted options form.
void choose_gcode_file(const FileControllerRef& controller,
                       std::optional<services::dialogs::FormValues> answer);
// GUI thread: remembers the path and queues the export on the background
// task thread. An answer that names a critical issue (the review before it
// may have gone without the checks) writes no file: the status says so and
// the "Export Blocked" box lists the issues.
void start_gcode_export_task(const FileControllerRef& controller, bool zero_z, bool per_tool,
                             std::optional<std::filesystem::path> chosen);

// The planned files, all in the chosen file's folder, written all or
// nothing; the error is "Could not write the G-code file: <reason>".
[[nodiscard]] std::expected<void, std::string> write_gcode_files(
    const std::vector<GcodeFileEntry>& plan);

}  // namespace velloran_ui_app::controllers::handler::gcode
