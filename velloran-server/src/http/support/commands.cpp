#include "velloran_server/http/support/commands.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"

namespace velloran_server::http::support {

namespace {

server::ApiResponse apply_and_answer(const server::ApiRequest& request, ProjectSession& session,
                                     std::unique_ptr<UndoableCommand> command,
                                     const std::vector<std::string>* warnings) {
    std::optional<std::string> if_match;
    if (const auto value = request_header(request.headers, "If-Match"))
        if_match = std::string(*value);
    auto applied = apply_undoable_command(session, std::move(command), std::move(if_match));
    if (applied)
        return warnings ? ack_with_warnings(*applied, *warnings) : ack_with_revision(*applied);
    if (applied.error().conflict_revision)
        return revision_conflict_response(*applied.error().conflict_revision);
    return internal_error_response(request, applied.error().error);
}

}  // namespace

server::ApiResponse apply_command_and_ack(const server::ApiRequest& request,
                                          ProjectSession& session,
                                          std::unique_ptr<UndoableCommand> command) {
    return apply_and_answer(request, session, std::move(command), nullptr);
}

server::ApiResponse apply_command_and_ack(const server::ApiRequest& request,
                                          ProjectSession& session,
                                          std::unique_ptr<UndoableCommand> command,
                                          const std::vector<std::string>& warnings) {
    return apply_and_answer(request, session, std::move(command), &warnings);
}

}  // namespace velloran_server::http::support
