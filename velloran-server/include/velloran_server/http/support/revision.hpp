#pragma once
// Optimistic concurrency on a project's revision: the If-Match
// precondition, its 409 answer, and the acknowledgement of a write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_server/core/session/commands.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::support {

// The If-Match test of the session's command road.
using core::session::if_match_fails;

// 409 {"code":"revision_conflict","message":"If-Match precondition failed;
// rebase and retry","current_revision":N}.
server::ApiResponse revision_conflict_response(int64_t current);
// 200 {"revision":N}.
server::ApiResponse revision_ack_response(int64_t revision);

// The conflict answer when the request's first If-Match fails against the
// session's revision; nothing when it holds.
std::optional<server::ApiResponse> check_if_match(const std::vector<server::Header>& headers,
                                                  core::session::ProjectSession& session);

// The acknowledgement of a write's own last revision, with
// X-Project-Revision.
server::ApiResponse ack_with_revision(int64_t revision);
// The acknowledgement of the session's revision now: for a write that
// changed nothing.
server::ApiResponse ack_with_revision(core::session::ProjectSession& session);
// 200 {"revision":N,"warnings":[…]} with X-Project-Revision: a write that
// took a file and has what its reader met to tell.
server::ApiResponse ack_with_warnings(int64_t revision, const std::vector<std::string>& warnings);
server::ApiResponse ack_with_warnings(core::session::ProjectSession& session,
                                      const std::vector<std::string>& warnings);

}  // namespace velloran_server::http::support
