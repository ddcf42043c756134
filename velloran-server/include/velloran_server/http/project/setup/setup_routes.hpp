#pragma once
// The project setup routes: PUT /projects/{id}/setup/... changes one setting
// of an open project (machine, material, stock, X/Y zero, clearance, safe Z,
// skimming lifts, Z datum, name, notes, entry strategy, work offsets,
// optimisation) or replaces a whole list (keep-outs, waste areas), or makes
// the project two-sided on pins the server places. Each change is one
// undoable command with one project.setup.changed event, answered with
// RevisionAck and X-Project-Revision. The project and If-Match are tested
// before the body, so a stale revision wins over a bad body; a refused
// request changes nothing.

#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::project::setup {

inline constexpr std::string_view kKeepOutsTarget =
    "velloran_server::http::project::setup::keep_outs";
inline constexpr std::string_view kWasteTarget = "velloran_server::http::project::setup::waste";

// What every setup route is bound to; the library serves the machine route.
struct SetupRoutesState {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    std::shared_ptr<library::LibraryService> library;
};

// A route's reading of its body: the ready command, or the finished answer
// of a refused body.
using SetupCommand = std::unique_ptr<core::session::UndoableCommand>;
using SetupBuilder = std::function<std::expected<SetupCommand, server::ApiResponse>(
    const SetupRoutesState&, const nlohmann::ordered_json& body)>;

// The shared steps: the project and If-Match, the body as one JSON object
// (400 "invalid or missing JSON body"), the builder, then the command
// applied ("setup failed: " and the error text, 500, when it fails).
server::ApiResponse setup_route(const SetupRoutesState& state, const server::ApiRequest& request,
                                const SetupBuilder& builder);

// The builders of the single-setting routes, by operation name.
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_machine(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_material(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_stock(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_xy_zero(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_clearance(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_safe_z(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_skim_lifts(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_z_datum(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_project_name(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_notes(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_project_entry_strategy(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_work_offset(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_back_work_offset(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);
// The body is the configuration itself; absent members are 0 or false.
[[nodiscard]] std::expected<SetupCommand, server::ApiResponse> build_set_optimization(
    const SetupRoutesState& state, const nlohmann::ordered_json& body);

// PUT /projects/{id}/setup/keep-outs: the whole list, checked entry by
// entry while read and outline by outline while applied (a refusal there
// answers 422 with the old list back in force).
server::ApiResponse set_keep_outs(const SetupRoutesState& state, const server::ApiRequest& request);
// PUT /projects/{id}/setup/waste-areas: the same for waste areas.
server::ApiResponse set_waste_areas(const SetupRoutesState& state,
                                    const server::ApiRequest& request);
// PUT /projects/{id}/setup/two-sided: {"two_sided": null} or
// {"two_sided": {"turn": "END_FOR_END"}}; the pins are placed on the
// machine's pin row for the stock and parts, never read from the request.
server::ApiResponse set_two_sided(const SetupRoutesState& state, const server::ApiRequest& request);

// The seventeen route entries in registration order.
std::vector<server::RouteEntry> setup_routes(std::shared_ptr<const SetupRoutesState> state);

}  // namespace velloran_server::http::project::setup
