#include "velloran_server/http/support/commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"

namespace velloran_server::http::support {

server::ApiResponse apply_command_and_ack(const server::ApiRequest& request,
                                          ProjectSession& session,
                                          std::unique_ptr<UndoableCommand> command) {
    std::optional<std::string> if_match;
    if (const auto value = request_header(request.headers, "If-Match"))
        if_match = std::string(*value);
    auto applied = apply_undoable_command(session, std::move(command), std::move(if_match));
    if (applied)
        return ack_with_revision(*applied);
    if (applied.error().conflict_revision)
        return revision_conflict_response(*applied.error().conflict_revision);
    return internal_error_response(request, applied.error().error);
}

}  // namespace velloran_server::http::support
