#pragma once
// The routes that edit nodes of a project's operation tree: their order, a
// node's name, enabled flag, copy, entry strategy and entry point, target
// paths, tabs and selector, and the tunable properties of one operation or
// of several at once; and the route that reads an operation's region.
//
// Each route reads and checks its request in a fixed order (the first
// failure answers and nothing changes), tests If-Match after the body, and
// hands one undoable command to the session: one undo step and one event
// per request. A command remembers the value it replaced at its first apply
// and restores that one on every undo.

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/operations/operation_routes.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::operations {

using Registry = core::registry::ProjectRegistry;

// POST /projects/{id}/operations:reorder {"order": [ids], "group_id"}.
server::ApiResponse reorder_operations(Registry& registry, const server::ApiRequest& request);
// POST /projects/{id}/operations/{opId}/rename {"name"}.
server::ApiResponse rename_operation(Registry& registry, const server::ApiRequest& request);
// PUT /projects/{id}/operations/{opId}/enabled {"enabled"}.
server::ApiResponse set_operation_enabled(Registry& registry, const server::ApiRequest& request);
// PUT /projects/{id}/operations/{opId}/tool_preset {"tool_preset_id"}: the
// node's own preset; one the project lacks is copied in from the library,
// and the replaced one leaves (with its tool) when nothing names it, both
// carried back and forth by undo and redo.
server::ApiResponse set_operation_tool_preset(const OperationRoutesState& state,
                                              const server::ApiRequest& request);
// POST /projects/{id}/operations/{opId}:duplicate, optional {"name"}.
server::ApiResponse duplicate_operation(Registry& registry, const server::ApiRequest& request);
// PUT /projects/{id}/operations/{opId}/entry_strategy {"strategy"}.
server::ApiResponse set_operation_entry_strategy(Registry& registry,
                                                 const server::ApiRequest& request);
// PUT /projects/{id}/operations/{opId}/entry_point {"point"}.
server::ApiResponse set_operation_entry_point(Registry& registry,
                                              const server::ApiRequest& request);
// PATCH /projects/{id}/operations/{opId}/properties, a property bag.
server::ApiResponse update_operation_properties(Registry& registry,
                                                const server::ApiRequest& request);
// POST /projects/{id}/operations:setProperties {"operations": [{"id",
// "properties"}]}, all or nothing.
server::ApiResponse set_operations_properties(Registry& registry,
                                              const server::ApiRequest& request);
// PUT /projects/{id}/operations/{opId}/target {"edge", "islands"}.
server::ApiResponse set_operation_target(Registry& registry, const server::ApiRequest& request);
// PUT /projects/{id}/operations/{opId}/tabs, a tabs record.
server::ApiResponse set_operation_tabs(Registry& registry, const server::ApiRequest& request);
// GET /projects/{id}/operations/{opId}/tabs/positions: where the node's
// own tabs fall ({"markers", "width", "height"}), kept in the session's
// cache until an event makes it stale; 204 with tabs off or no tab shown.
server::ApiResponse get_operation_tab_positions(Registry& registry,
                                                const server::ApiRequest& request);
// PUT /projects/{id}/operations/{opId}/selector, a path selector record.
server::ApiResponse set_operation_selector(Registry& registry, const server::ApiRequest& request);
// GET /projects/{id}/operations/{opId}/region: the operation's footprint
// with exact arcs, kept in the session's cache until an event makes it
// stale; 204 for a node without one.
server::ApiResponse get_operation_region(Registry& registry, const server::ApiRequest& request);

// The id a group is written with in event data: none for the project's
// root group, else its hyphenated id.
std::optional<std::string> event_group_id(const rid_uri::operation::OperationNode& group,
                                          const rid_uri::project::Project& project);

// Walks an `order` array against the children not yet placed, taking each
// named child out of `remaining`; the children in order, or the first
// entry's refusal: "order entries must be id strings", "order entry is not
// a valid UUID: " or "order contains unknown or duplicate id: " followed by
// the entry as sent (a repeated id fails at its second place). What is left
// in `remaining` is the caller's to judge.
[[nodiscard]] std::expected<std::vector<rid_uri::operation::SharedNode>, std::string> order_entries(
    const nlohmann::ordered_json& order,
    std::unordered_map<lib_base::Uuid, rid_uri::operation::SharedNode>& remaining);

// The node and every node below it (pre-order, children in child order),
// each with its effective enabled flag.
std::vector<std::pair<std::string, bool>> effective_enabled_map(
    const rid_uri::operation::OperationNode& node);

}  // namespace velloran_server::http::operations
