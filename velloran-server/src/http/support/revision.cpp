/*
 * Turns project revision numbers into HTTP answers: a 409 when the client's If-Match does not fit,
 * and 200 acknowledgements otherwise. The ack_with functions put one number into both the body and
 * the X-Project-Revision header; their session overloads read it at the moment of the call.
 */
#include "velloran_server/http/support/revision.hpp"

#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::support {

server::ApiResponse revision_conflict_response(int64_t current) {
    return error_dto_response(
        409, ErrorDto{ErrorCode::RevisionConflict, "If-Match precondition failed; rebase and retry",
                      std::nullopt, current});
}

// Doubled braces are literal ones in a format string, so revision 7 gives {"revision":7}.
server::ApiResponse revision_ack_response(int64_t revision) {
    return json_response(200, fmt::format(R"({{"revision":{}}})", revision));
}

// An empty result means the caller may go on; a value is the refusal to return as it stands.
std::optional<server::ApiResponse> check_if_match(const std::vector<server::Header>& headers,
                                                  core::session::ProjectSession& session) {
    const auto value = request_header(headers, "If-Match");
    // Read once, so the number compared is also the one reported in the 409.
    const int64_t current = session.revision();
    if (if_match_fails(value, current))
        return revision_conflict_response(current);
    return std::nullopt;
}

server::ApiResponse ack_with_revision(int64_t revision) {
    return set_response_header(revision_ack_response(revision), "X-Project-Revision",
                               std::to_string(revision));
}

server::ApiResponse ack_with_revision(core::session::ProjectSession& session) {
    return ack_with_revision(session.revision());
}

server::ApiResponse ack_with_warnings(int64_t revision, const std::vector<std::string>& warnings) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["revision"] = revision;
    // Written even when there are no warnings, as an empty array.
    body["warnings"] = warnings;
    return set_response_header(
        json_response(200,
                      body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)),
        "X-Project-Revision", std::to_string(revision));
}

server::ApiResponse ack_with_warnings(core::session::ProjectSession& session,
                                      const std::vector<std::string>& warnings) {
    return ack_with_warnings(session.revision(), warnings);
}

}  // namespace velloran_server::http::support
