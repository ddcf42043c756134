// PUT /projects/{id}/setup/waste-areas: the project's whole list of waste
// areas in one undoable step.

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

// One area as the request gave it; a field left out reads as its default,
// which the checks then refuse.
struct WasteAreaFields {
    // The ids stay text until waste_area_from_dto parses them, so a refusal can quote what the
    // client sent.
    std::vector<std::string> path_ids;
    double end_depth = 0.0;
    std::string side;
};

// The table of declared fields drives the reading, so the entry's fields are not listed a second
// time here.
std::expected<WasteAreaFields, std::string> read_waste_area(const Json& value) {
    return read_declared_entry<WasteAreaFields>(
        value, velloran_wire::waste_area_fields<WasteAreaFields>(), "struct WasteAreaDto");
}

std::expected<engine::WasteArea, std::string> waste_area_from_dto(const WasteAreaFields& dto) {
    // The side is tested first, then the ids in order, then the area as a whole. The first failure
    // ends the conversion, so an entry with a bad side and a bad id reports only the side.
    const auto side = engine::parse_waste_side(dto.side);
    if (!side)
        return std::unexpected("side must be INSIDE or OUTSIDE");
    std::vector<lib_base::Uuid> ids;
    for (const std::string& text : dto.path_ids) {
        // This tests only that the text parses as a UUID; nothing here looks the path up in the
        // project.
        const auto id = lib_base::Uuid::parse(text);
        if (!id)
            return std::unexpected("no path: " + support::quote_client_text(text));
        ids.push_back(*id);
    }
    // The rules for the area as a whole belong to the engine, whose message is passed on
    // unchanged.
    auto area = engine::WasteArea::create(std::move(ids), dto.end_depth, *side);
    if (!area)
        return std::unexpected(area.error().message());
    return std::move(*area);
}

// Installs `target`; on refusal reinstalls `fallback` and gives the first
// refusal.
std::expected<std::vector<core::ProjectEvent>, ServerError> apply_waste_areas(
    engine::Project& project, const std::vector<engine::WasteArea>& target,
    const std::vector<engine::WasteArea>& fallback) {
    auto installed = project.replace_waste_areas(target);
    if (!installed) {
        // The fallback is installed again so that the outcome does not depend on what the refused
        // call left behind. If that fails too, it is only logged, and the caller still gets the
        // refusal of the target, which is kept in its own variable.
        if (auto restored = project.replace_waste_areas(fallback); !restored)
            lib_base::log::error(kWasteTarget, "cannot put the waste areas back: {}",
                                 restored.error().message());
        return std::unexpected(ServerError::invalid_argument(installed.error().message()));
    }
    core::events::SetupChanged changed;
    // The event carries the complete new list, not a difference, so an empty target is sent as an
    // empty list.
    changed.changes.emplace_back(std::string(setup_key<&records::ProjectDto::waste_areas>),
                                 records::waste_areas_to_value(records::waste_area_dtos(target)));
    std::vector<core::ProjectEvent> events;
    events.emplace_back(std::move(changed));
    return events;
}

}  // namespace

ApiResponse set_waste_areas(const SetupRoutesState& state, const ApiRequest& request) {
    auto found = support::project_for_write(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    // Each entry passes through the two functions in turn, first JSON to plain fields, then fields
    // to an engine area. This happens before a command exists, so a bad entry is answered without
    // changing the project.
    auto entries = read_setup_list<engine::WasteArea>(
        *body, std::string(setup_key<&records::ProjectDto::waste_areas>), read_waste_area,
        waste_area_from_dto);
    if (!entries)
        return std::move(entries.error());
    // The getter returns the project's current list, and apply_waste_areas takes target and
    // fallback as arguments, so it is not tied to one direction of the change.
    return apply_setup_command_and_ack(
        request, *found->session,
        std::make_unique<ReplaceListCommand<engine::WasteArea>>(
            "Set waste areas", std::move(*entries),
            [](const engine::Project& project) { return project.waste_areas(); },
            apply_waste_areas));
}

}  // namespace velloran_server::http::project::setup
