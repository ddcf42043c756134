#pragma once
// What the server holds: the whole state of one open project, the list of
// projects open on it, and the server's revision of one of them. Blocking
// reads over the shared client; ids go into paths as given, unescaped.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::rest {

// GET /projects/{project_id}: "the server answered with an empty body" for
// an empty 2xx answer; otherwise as read_project_state_dto.
[[nodiscard]] ClientResult<records::ProjectStateDto> fetch_project_state(
    const ApiClient& client, std::string_view project_id);

// GET /projects: the summaries in the answer's order; an empty 2xx body is
// an empty list.
[[nodiscard]] ClientResult<std::vector<records::ProjectSummaryDto>> fetch_open_projects(
    const ApiClient& client);

// The revision of the first open project whose id equals `project_id`
// byte for byte; "project <id> is not open on the server" when none does.
[[nodiscard]] ClientResult<int64_t> server_project_revision(const ApiClient& client,
                                                            std::string_view project_id);

// POST /projects/{project_id}:close with {"force": true}: this client no
// longer holds the project. Any 2xx is success; the answer is not read.
[[nodiscard]] ClientResult<void> release_project_on_server(const ApiClient& client,
                                                           std::string_view project_id);

}  // namespace velloran_client::rest
