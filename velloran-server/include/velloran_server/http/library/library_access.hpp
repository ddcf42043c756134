#pragma once
// The library routes' locked steps over the library database and the
// answers of their writes. Each step takes the library lock for its whole
// run and never calls another locked step while holding it, so a caller
// that builds records (which look the library up again) does it with the
// lock released.
//
// Failures: a read answers the engine's Storage error "read failed: " and
// the cause; a write answers a ServerError, InvalidArgument with the
// library's own refusal text, anything else Storage "write failed: " and
// the cause. None (no row) is a normal result.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "velloran_server/core/exceptions/server_error.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::library {

using LibraryService = velloran_server::library::LibraryService;
using core::exceptions::ServerError;
using lib_base::Uuid;

// "read failed: " and the error's text, as Storage.
rid_uri::CamError library_read_failure(const rid_uri::CamError& error);
// InvalidArgument passes with its message; anything else becomes Storage
// "write failed: " and the error's text.
ServerError library_write_failure(const rid_uri::CamError& error);

[[nodiscard]] rid_uri::CamResult<std::optional<rid_uri::project::Machine>> library_get_machine(
    LibraryService& library, const Uuid& id);
// The tool row read by tool_from_row, then completed with its origin ids,
// machine ids and presets (load_library_tool_details); null when the
// library has no such tool.
[[nodiscard]] rid_uri::CamResult<rid_uri::tool::SharedTool> library_get_tool(
    LibraryService& library, const Uuid& id);
[[nodiscard]] rid_uri::CamResult<std::optional<rid_uri::library::Material>> library_get_material(
    LibraryService& library, const Uuid& id);
// Every machine, and every material, in the database's order of names
// (binary, so "Z…" before "a…").
[[nodiscard]] rid_uri::CamResult<std::vector<rid_uri::project::Machine>> library_get_machines(
    LibraryService& library);
[[nodiscard]] rid_uri::CamResult<std::vector<rid_uri::library::Material>> library_get_materials(
    LibraryService& library);
// The preset with its tool; null for no such row.
[[nodiscard]] rid_uri::CamResult<rid_uri::tool::SharedToolPreset> library_get_preset(
    LibraryService& library, const Uuid& id);
// Every tool in the database's order of names, each complete.
[[nodiscard]] rid_uri::CamResult<std::vector<rid_uri::tool::SharedTool>> library_get_tools(
    LibraryService& library);
// The tool's presets in the database's order of names.
[[nodiscard]] rid_uri::CamResult<std::vector<rid_uri::tool::SharedToolPreset>>
library_get_presets_of_tool(LibraryService& library, const Uuid& tool_id);
// The presets of each tool, as stored, in one query: entry i holds those of
// tool_ids[i].
[[nodiscard]] rid_uri::CamResult<std::vector<std::vector<rid_uri::tool::SharedToolPreset>>>
library_get_presets_of_tools(LibraryService& library, std::span<const Uuid> tool_ids);
// None when no default is stored or the stored value is no id.
[[nodiscard]] rid_uri::CamResult<std::optional<Uuid>> library_get_default_machine_id(
    LibraryService& library);
// Whether the entity ("machine", "tool", "preset", "material") was shipped:
// its metadata origin is exactly "default". No row is false.
[[nodiscard]] rid_uri::CamResult<bool> library_is_default(LibraryService& library,
                                                          std::string_view entity_type,
                                                          const Uuid& id);
// Under one hold of the lock: InvalidArgument "no machine with id " and the
// id when the library has no such machine, else the machine switched on or
// off (off also clears the default when it was this machine).
[[nodiscard]] std::expected<void, ServerError> library_set_machine_enabled(LibraryService& library,
                                                                           const Uuid& id,
                                                                           bool enabled);

// The route's `id` parameter when it is a UUID in any usual text form.
std::optional<Uuid> library_path_id(const server::ApiRequest& request);

// 204 without a body; "created" adds Location: the collection, "/" and the
// id.
server::ApiResponse library_write_response(std::string_view action, std::string_view collection,
                                           const Uuid& id);
// InvalidArgument: 422 "validation_failed" with its text; anything else the
// internal error answer.
server::ApiResponse library_write_error_response(const ServerError& error,
                                                 const server::ApiRequest& request);
// 204 without a body or headers.
server::ApiResponse no_content_response();

}  // namespace velloran_server::http::library
