#pragma once
// The import of a tool database file: the window sends only the chosen
// file's path, the server reads the file (so the path names a file on the
// server's machine) and answers with the tools it added and the cutters it
// left out, which the window sums up in a message box. The new tools reach
// the library replica through its own events; the import waits for none.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "velloran_client/records/library.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"

namespace velloran_ui_app::controllers::library {

class ToolLibraryModel;

inline constexpr std::string_view kImportToolsPath = "/tools:import-vtdb";
inline constexpr std::string_view kImportTitle = "Import Tool Database";
// How many skipped cutters the summary lists by name.
inline constexpr size_t kListedSkipped = 20;

struct ImportSummary {
    std::string text;
    std::string detail;
    friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

// The message box's text and detail for the server's answer.
ImportSummary import_summary(const velloran_client::records::ToolImportDto& result);

// Blocking (library thread): POST of {"path"} and the answer read as an
// import record; an empty 2xx body and a body that is no such record are
// failures.
[[nodiscard]] velloran_client::rest::ClientResult<velloran_client::records::ToolImportDto>
request_tool_import(const OptionalConnection& connection, const std::string& path);

// The file dialog's answer: none does nothing; a path sets the busy flag
// and hands the import to the library thread, whose outcome is the summary
// or the failure in the "Error" box.
void answer_import_file(const std::shared_ptr<ToolLibraryModel>& model,
                        std::optional<std::filesystem::path> path);

// GUI thread: busy cleared, the listener called, the summary shown.
void show_import_summary(ToolLibraryModel& model,
                         const velloran_client::records::ToolImportDto& result);

}  // namespace velloran_ui_app::controllers::library
