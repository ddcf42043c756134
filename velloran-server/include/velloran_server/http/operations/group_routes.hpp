#pragma once
// The routes of a project's operation groups: the flat list of every group,
// creating a group (with first overrides), moving any node into a group,
// editing a group's overrides, renaming and deleting a group (its contents
// move up to its parent). Each write checks its whole body before If-Match,
// then runs one undoable command: one undo step, one event. The commands
// keep the project's tool presets in step with what the groups name, and
// carry what they released back and forth through undo and redo.

#include <expected>

#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/exceptions/server_error.hpp"
#include "velloran_server/http/operations/operation_routes.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::operations {

// GET /projects/{id}/groups (listGroups): every group below the root,
// depth first, a group before its sub-groups.
server::ApiResponse list_groups(const OperationRoutesState& state,
                                const server::ApiRequest& request);
// POST /projects/{id}/groups (createGroup) {"name", "parent_group_id",
// "properties"}: the new group last in its parent (Top of a two-sided
// project by default), as the undo step "Add group".
server::ApiResponse create_group(const OperationRoutesState& state,
                                 const server::ApiRequest& request);
// PUT /projects/{id}/operations/{opId}/group (moveOperationToGroup)
// {"group_id"}: the node (with its subtree) last in the group, "Move to
// group"; a group is never moved into itself or below itself.
server::ApiResponse move_operation_to_group(const OperationRoutesState& state,
                                            const server::ApiRequest& request);
// PATCH /projects/{id}/groups/{groupId}/properties (updateGroupProperties):
// the overrides of the body, "Edit group".
server::ApiResponse update_group_properties(const OperationRoutesState& state,
                                            const server::ApiRequest& request);
// DELETE /projects/{id}/groups/{groupId} (deleteGroup): the children moved
// to the end of the parent, the group taken out, "Delete group".
server::ApiResponse delete_group(const OperationRoutesState& state,
                                 const server::ApiRequest& request);
// POST /projects/{id}/groups/{groupId}/rename (renameGroup) {"name"},
// "Rename group".
server::ApiResponse rename_group(const OperationRoutesState& state,
                                 const server::ApiRequest& request);

// group.created for a group in the tree: its node record (no parent under
// the root) and its group record; InvalidState "<id> is not a group" for an
// operation.
[[nodiscard]] std::expected<core::events::GroupCreated, core::exceptions::ServerError>
group_created_event(const rid_uri::operation::OperationNode& node,
                    const rid_uri::project::Project& project);

}  // namespace velloran_server::http::operations
