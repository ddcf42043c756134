#pragma once
// Route bodies of a project's operation tree: the list of every node's
// record, one node's record and the delete of a node with its subtree.
// The read routes hold the session's write lock shared for the whole read,
// so that an answer never mixes two revisions; writes go through one
// OperationNodeCommand each.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/project/project.hpp"

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::operations {

// What the operation routes share, made once by the route assembly.
struct OperationRoutesState {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // Where a new operation's tool preset is copied in from; may be null.
    std::shared_ptr<library::LibraryService> library;
};

// GET /projects/{id}/operations (listOperations): 200 with the records of
// every node below the root group in pre-order and X-Project-Revision
// holding the revision they show.
server::ApiResponse list_operations(const OperationRoutesState& state,
                                    const server::ApiRequest& request);

// GET /projects/{id}/operations/{opId} (getOperation): 200 with the node's
// record; 404 for the root group's id or an id that names no node.
server::ApiResponse get_operation(const OperationRoutesState& state,
                                  const server::ApiRequest& request);

// DELETE /projects/{id}/operations/{opId} (deleteOperation): the node and
// its subtree removed as one undo step "Delete operation", with the preset
// (and tool) nothing else uses; 200 RevisionAck with X-Project-Revision.
// 422 for a side group of a project with two-sided settings.
server::ApiResponse delete_operation(const OperationRoutesState& state,
                                     const server::ApiRequest& request);

// POST /projects/{id}/operations (createOperation): the body read into a
// new operation (build_new_operation) and inserted as one undo step "Add
// operation"; 200 RevisionAck with X-Project-Revision. If-Match is not
// read.
server::ApiResponse create_operation(const OperationRoutesState& state,
                                     const server::ApiRequest& request);

// POST /projects/{id}/operations:batch (createOperationsBatch): every
// element of `operations` built as createOperation builds its body before
// any is inserted, then each inserted as its own undo step.
server::ApiResponse create_operations_batch(const OperationRoutesState& state,
                                            const server::ApiRequest& request);

// 422 naming the first id of an edge or island that names no path of the
// project ("edge.path_id names no path of this project: <id>", and the
// same with "islands[].path_id"); none when every id names one.
[[nodiscard]] std::optional<server::ApiResponse> refuse_unknown_paths(
    const rid_uri::project::Project& project, const std::optional<lib_base::Uuid>& edge,
    const std::vector<lib_base::Uuid>& islands);

// A new operation, not yet in the project, and the group it goes into.
struct NewOperation {
    rid_uri::operation::SharedNode operation;
    std::shared_ptr<rid_uri::operation::OperationGroup> parent;
    // `parent_group_id` as sent, when the body named the parent.
    std::optional<std::string> parent_text;
};

// Reads a create body (an object) into a detached operation and finds its
// parent group, checking in a fixed order so that the first fault is the
// answer (422 "validation_failed"); the project is only read. A selector or
// tabs value that cannot be read is also recorded as a captured exception.
[[nodiscard]] std::expected<NewOperation, server::ApiResponse> build_new_operation(
    const server::ApiRequest& request, core::session::ProjectSession& session,
    const nlohmann::ordered_json& body);

// Inserts each operation in list order, one add command each; then the
// acknowledgement of the revision reached. The first insert that fails
// ends the list (those before it stay): 422 "unknown parent_group_id: …"
// when the named parent left the project meanwhile, else the internal
// error. An empty list answers the current revision.
server::ApiResponse insert_new_operations(std::shared_ptr<library::LibraryService> library,
                                          const server::ApiRequest& request,
                                          core::session::ProjectSession& session,
                                          std::vector<NewOperation> operations);

}  // namespace velloran_server::http::operations
