#pragma once
// What a bug report takes from the server: its diagnostics and the file of
// each open project.

#include <string_view>

#include "velloran_client/records/diagnostics.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::rest {

// GET /diagnostics: "the server answered with an empty body" for an empty
// 2xx answer; nothing of a body that does not read.
[[nodiscard]] ClientResult<records::DiagnosticsDto> fetch_diagnostics(const ApiClient& client);

// GET /projects/{project_id}/diagnostics/file, the id as given, unescaped.
[[nodiscard]] ClientResult<records::ProjectFileDto> fetch_project_file(const ApiClient& client,
                                                                       std::string_view project_id);

}  // namespace velloran_client::rest
