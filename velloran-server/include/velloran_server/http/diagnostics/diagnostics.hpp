#pragma once
// The two routes of a bug report: the diagnostics document (the server,
// its recent calls and captures, every open project's state without its
// content) and a throw-away project file of one open project as the server
// holds it now. Every path they show writes the home folder as "~".

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velloran_server/core/exceptions/exception_store.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/filters/call_log.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::diagnostics {

inline constexpr std::string_view kDiagnosticsTarget = "velloran_server::http::diagnostics";
// The newest events a project's entry lists.
inline constexpr size_t kDiagnosticsEventLimit = 200;
// The newest captures the document lists.
inline constexpr int32_t kDiagnosticsCaptureLimit = 50;

// Made once by the route assembly.
struct DiagnosticsState {
    std::filesystem::path library_db;
    std::filesystem::path import_staging;
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    std::shared_ptr<core::exceptions::ExceptionStore> exceptions;
    std::shared_ptr<filters::CallLog> calls;
};

// The path as text with a leading `home` (compared component by
// component) written as "~" ("~/rest"; the home folder itself "~/");
// otherwise the path's own text. Ill-formed UTF-8 reads as U+FFFD.
std::string tilde_path(const std::filesystem::path& path,
                       const std::optional<std::filesystem::path>& home);

// The home folder from HOME; none when it is unset or empty.
std::optional<std::filesystem::path> home_folder();

// One project's entry: id, name, save path, dirty, revision, undo and redo
// depths and the newest events (oldest of them first).
nlohmann::ordered_json project_diagnostics(const std::string& id,
                                           core::session::ProjectSession& session,
                                           const std::optional<std::filesystem::path>& home);

// GET /diagnostics (getDiagnostics).
server::ApiResponse get_diagnostics(const DiagnosticsState& state,
                                    const server::ApiRequest& request);

// GET /projects/{project_id}/diagnostics/file (getProjectFile): the
// project as a file, in base 64, written to "report-<32 hex>.vlrn" in the
// staging folder and removed again within the request; the project's own
// file, journal, binding and dirty flag are left as they were.
server::ApiResponse get_project_file(const DiagnosticsState& state,
                                     const server::ApiRequest& request);

}  // namespace velloran_server::http::diagnostics
