#pragma once
// The answer of GET /projects/{project_id}: one open project's whole state.

#include <optional>

#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/transport.hpp"

namespace velloran_client::rest {

// A status that is not 2xx gives read_api_error's error, whatever the body
// holds; a 2xx answer with no body bytes gives none (the caller's "the
// server answered with an empty body"); any other body must be one state
// object with only white space around it, else malformed_response_error
// with the answer's status. Nothing partly read is returned.
[[nodiscard]] ClientResult<std::optional<records::ProjectStateDto>> read_project_state_dto(
    const HttpResponse& response);

}  // namespace velloran_client::rest
