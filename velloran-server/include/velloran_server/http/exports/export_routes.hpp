#pragma once
// Machine output of an open project: the G-code programs and setup sheet of
// its current toolpath, answered as JSON or written as files into a folder
// on the server's machine, and the project drawn as an SVG document. None
// of them changes the project. G-code is refused while the toolpath is
// missing, still generating, older than the project or entering a keep-out.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/toolpaths/job_manager.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::exports {

struct ExportRoutesState {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // The jobs the freshness rule reads.
    std::shared_ptr<toolpaths::JobManager> jobs;
};

// The base name of the exported files: the project's name with "/", "\",
// NUL and control characters made "_", and "project" when that leaves
// nothing, "." or "..", so that no file name leaves the folder.
std::string export_base_name(std::string_view project_name);

// POST /projects/{id}/export/gcode, optional body {z_datum, per_tool_files,
// include_gcode}: {"programs","warnings","setup_sheet_name"[,"setup_sheet"]}.
server::ApiResponse export_gcode(const ExportRoutesState& state, const server::ApiRequest& request);
// POST /projects/{id}/export/gcode/files, body {dir, extension, overwrite,
// z_datum, per_tool_files}: every file written, or none.
server::ApiResponse export_gcode_to_folder(const ExportRoutesState& state,
                                           const server::ApiRequest& request);
// POST /projects/{id}/export/svg: the document itself, "image/svg+xml".
server::ApiResponse export_svg(const ExportRoutesState& state, const server::ApiRequest& request);

// The three route entries in registration order.
std::vector<server::RouteEntry> export_routes(std::shared_ptr<const ExportRoutesState> state);

}  // namespace velloran_server::http::exports
