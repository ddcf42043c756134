// PUT /projects/{id}/setup/keep-outs: the project's whole keep-out list in
// one undoable step.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/operations/request_fields.hpp"
#include "http/project/setup/setup_command.hpp"
#include "http/project/setup/setup_fields.hpp"
#include "lib_base/log.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/project/keep_out.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/records/setup_builders.hpp"

namespace velloran_server::http::project::setup {

using Json = nlohmann::ordered_json;
using core::session::ProjectSession;
using core::session::ServerError;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;
namespace engine = rid_uri::project;
namespace fields = operations::fields;

namespace {

// One element of the request's list as it was read, before any check.
struct KeepOutFields {
    // Empty means that no id was given, and keep_out_from_dto then makes a fresh one.
    std::string id;
    std::string name;
    std::string shape;
    // Two opposite corners for a rectangle, in either order. A circle takes x0 and y0 as its
    // centre and makes no use of x1 and y1.
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double radius = 0.0;
    // Matters for the PATH shape alone; with the other shapes a value is read but has no effect.
    std::optional<std::string> path_id;
    double bottom = 0.0;
    double top = 0.0;
    double margin = 0.0;
    std::string frame;
};

// Covers types and declared ranges only; shape, frame and ids stay plain text. read_setup_list
// reads every element before keep_out_from_dto checks the first, so a wrongly typed third element
// is reported ahead of an unknown shape in the first.
std::expected<KeepOutFields, std::string> read_keep_out(const Json& value) {
    return read_declared_entry<KeepOutFields>(
        value, velloran_wire::keep_out_fields<KeepOutFields>(), "struct KeepOutDto");
}

// The record checks, in order; the first refusal is the message.
std::expected<engine::KeepOut, std::string> keep_out_from_dto(const KeepOutFields& dto) {
    const auto kind = engine::parse_keep_out_shape_kind(dto.shape);
    if (!kind)
        return std::unexpected("shape must be RECTANGLE, CIRCLE or PATH");
    engine::KeepOutShape shape;
    switch (*kind) {
        case engine::KeepOutShapeKind::Rectangle:
            // Sorted so that the lower corner comes first whichever way the rectangle was drawn:
            // x0 = 50 and x1 = 10 give 10 to 50.
            shape = engine::KeepOutRectangle{std::min(dto.x0, dto.x1), std::min(dto.y0, dto.y1),
                                             std::max(dto.x0, dto.x1), std::max(dto.y0, dto.y1)};
            break;
        case engine::KeepOutShapeKind::Circle:
            shape = engine::KeepOutCircle{dto.x0, dto.y0, dto.radius};
            break;
        case engine::KeepOutShapeKind::Path: {
            // Only the form of the id is checked, as there is no project at hand to look the path
            // up in. A missing path_id goes through the same parse as an empty text.
            const std::string text = dto.path_id.value_or("");
            const auto path_id = lib_base::Uuid::parse(text);
            if (!path_id)
                return std::unexpected("no path: " + support::quote_client_text(text));
            shape = engine::KeepOutPath{*path_id};
            break;
        }
    }
    const auto frame = engine::parse_frame(dto.frame);
    if (!frame)
        return std::unexpected("frame must be WORK or MACHINE");
    // The id is settled while the request is read, not when the command runs, so a redo puts back
    // the same ids as the first apply.
    lib_base::Uuid id = lib_base::Uuid::new_v4();
    if (!dto.id.empty()) {
        const auto parsed = lib_base::Uuid::parse(dto.id);
        if (!parsed)
            return std::unexpected("no id: " + support::quote_client_text(dto.id));
        id = *parsed;
    }
    // Name, heights and margin are left to the engine's own check, whose message goes to the
    // client unchanged.
    auto keep_out =
        engine::validate_keep_out(id, dto.name, shape, dto.bottom, dto.top, dto.margin, *frame);
    if (!keep_out)
        return std::unexpected(keep_out.error().message());
    return std::move(*keep_out);
}

// Makes the project's list `list`; on refusal puts `fallback` back and
// gives the first refusal.
std::expected<std::vector<core::ProjectEvent>, ServerError> put_keep_outs(
    engine::Project& project, const std::vector<engine::KeepOut>& list,
    const std::vector<engine::KeepOut>& fallback) {
    // ReplaceListCommand comes here for apply, undo and redo alike. On undo the roles swap: `list`
    // is the old list and `fallback` the requested one.
    auto replaced = project.replace_keep_outs(list);
    if (!replaced) {
        // A failed restore is logged and not returned, so the client still gets the refusal that
        // started it.
        if (auto restored = project.replace_keep_outs(fallback); !restored)
            lib_base::log::error(kKeepOutsTarget, "cannot put the keep-outs back: {}",
                                 restored.error().message());
        // The InvalidArgument kind is what makes setup_command_ack answer with a validation
        // refusal and not a 500.
        return std::unexpected(ServerError::invalid_argument(replaced.error().message()));
    }
    // The list read back: of two keep-outs with one id only the later is
    // held, and a client's copy must not hold both.
    core::events::SetupChanged changed;
    changed.changes.emplace_back(
        std::string(setup_key<&records::ProjectDto::keep_outs>),
        records::keep_outs_to_value(records::keep_out_dtos(project.keep_outs())));
    std::vector<core::ProjectEvent> events;
    events.emplace_back(std::move(changed));
    return events;
}

}  // namespace

ApiResponse set_keep_outs(const SetupRoutesState& state, const ApiRequest& request) {
    auto found = support::project_for_write(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    auto entries = read_setup_list<engine::KeepOut>(
        *body, std::string(setup_key<&records::ProjectDto::keep_outs>), read_keep_out,
        keep_out_from_dto);
    if (!entries)
        return std::move(entries.error());
    // The getter's deduced return type is a plain value, so the command holds its own copy of the
    // old list, which survives the replacement and serves undo.
    return apply_setup_command_and_ack(
        request, *found->session,
        std::make_unique<ReplaceListCommand<engine::KeepOut>>(
            "Set keep-outs", std::move(*entries),
            [](const engine::Project& project) { return project.keep_outs(); }, put_keep_outs));
}

}  // namespace velloran_server::http::project::setup
