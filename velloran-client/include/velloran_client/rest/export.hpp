#pragma once
// The G-code export: the server writes the project's current toolpaths as
// programs and answers with them. It changes nothing in the project: no
// If-Match, no revision read, no wait for the replica.

#include <string_view>

#include "velloran_client/records/gcode_export.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::rest {

// POST /projects/{project_id}/export/gcode with the request as its compact
// body and a fresh Idempotency-Key, repeated on every attempt. The
// server's refusals (no toolpath, still generating, stale, bad options)
// come back as its API errors; an empty 2xx body is "the server answered
// with an empty body".
[[nodiscard]] ClientResult<records::GcodeExportDto> request_gcode_export(
    const ApiClient& client, std::string_view project_id,
    const records::GcodeExportRequest& request);

}  // namespace velloran_client::rest
