#include "velloran_server/http/undo/undo_routes.hpp"

#include <string>
#include <string_view>

#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::http::undo {

using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

namespace {

// What one of the two steps runs and how its empty stack is answered.
struct StepTexts {
    std::expected<int64_t, core::exceptions::ServerError> (*step)(core::session::ProjectSession&);
    // The session's failure on an empty stack, matched exactly.
    std::string_view empty_text;
    ErrorCode code;
    std::string_view message;
};

constexpr StepTexts kUndo{&support::undo_last_command, "nothing to undo", ErrorCode::NothingToUndo,
                          "the undo stack is empty"};
constexpr StepTexts kRedo{&support::redo_last_command, "nothing to redo", ErrorCode::NothingToRedo,
                          "the redo stack is empty"};

ApiResponse undo_redo_route(core::registry::ProjectRegistry& registry, const ApiRequest& request,
                            const StepTexts& texts) {
    auto project = support::project_for_write(registry, request);
    if (!project)
        return std::move(project.error());
    auto stepped = texts.step(*project->session);
    if (stepped)
        return support::ack_with_revision(*stepped);
    const auto& error = stepped.error();
    // Only the session's own empty-stack failure is a refusal; a command
    // that failed to revert or apply is a fault of the server.
    if (error.kind() == core::exceptions::ServerError::Kind::InvalidState &&
        error.to_string() == texts.empty_text)
        return support::error_response(409, texts.code, texts.message);
    return support::internal_error_with_message(request, "", error);
}

}  // namespace

ApiResponse get_undo_state(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    auto project = support::project_from_path(registry, request);
    if (!project)
        return std::move(project.error());
    std::string body;
    records::undo_state_to_json(body, support::undo_state_snapshot(*project->session));
    return support::json_response(200, std::move(body));
}

ApiResponse undo(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    return undo_redo_route(registry, request, kUndo);
}

ApiResponse redo(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    return undo_redo_route(registry, request, kRedo);
}

std::vector<server::RouteEntry> undo_routes(
    std::shared_ptr<core::registry::ProjectRegistry> registry) {
    using server::Method;
    using Body = ApiResponse (*)(core::registry::ProjectRegistry&, const ApiRequest&);
    struct Row {
        std::string_view path;
        std::string_view operation;
        Method method;
        Body body;
    };
    static constexpr Row kRows[] = {
        {"/projects/{id}/undo", "getUndoState", Method::Get, &get_undo_state},
        {"/projects/{id}/undo", "undo", Method::Post, &undo},
        {"/projects/{id}/redo", "redo", Method::Post, &redo},
    };
    std::vector<server::RouteEntry> routes;
    for (const Row& row : kRows) {
        routes.push_back({row.path, row.operation,
                          [registry, body = row.body](const ApiRequest& request) {
                              return body(*registry, request);
                          },
                          row.method});
    }
    return routes;
}

}  // namespace velloran_server::http::undo
