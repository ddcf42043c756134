/*
 * Turns edits of a project's operations into REST writes and returns the project revision that
 * each write produced. Most setters build a small JSON body and send it either through
 * write_field, with an endpoint constant, or through send_project_write, with a method and path
 * spelled out here. Calls that create an operation go further: they note the replica's revision
 * first, send the write, then look the new operation up in the replica between the two revisions.
 * The fetches at the end only read and involve no revision. Errors are passed on as values at each
 * step.
 */
#include "velloran_client/rest/operation_calls.hpp"

#include <utility>

#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/bodies.hpp"
#include "velloran_client/rest/operations.hpp"

namespace velloran_client::rest {

namespace {

using records::JsonValue;

// Joins the two halves of a single-field write: write_operation_field sends the body to the
// endpoint, and finish_project_write turns the acknowledgement into the revision for the scope.
// Setters that go through here need to supply only the endpoint and the body.
ClientResult<uint64_t> write_field(const ProjectScope& scope, const OperationEndpoint& endpoint,
                                   std::string_view operation_id, const JsonValue& body) {
    return finish_project_write(
        scope, write_operation_field(scope.client, endpoint, scope.project_id, operation_id, body));
}

}  // namespace

// Gives the collection path without a trailing slash, because callers append either a colon action
// or a further segment: "/projects/p1/operations" becomes "/projects/p1/operations:reorder" or
// "/projects/p1/operations/types".
std::string operations_path(std::string_view project_id) {
    std::string path = "/projects/";
    path.append(project_id).append("/operations");
    return path;
}

// A part of the target that is not set leaves its key out, so a target with neither edge nor
// islands becomes an empty object. operation_create_body differs here: it calls both field writers
// without a check.
JsonValue operation_target_body(const OperationTarget& target) {
    JsonValue out = JsonValue::object();
    if (target.edge) {
        write_target_edge_field(out, target.edge);
    }
    if (target.islands) {
        write_target_islands_field(out, target.islands);
    }
    return out;
}

// Writes its keys whether or not the optional parts are set, so group and tool preset appear in
// the body even when the caller gave none.
JsonValue operation_create_body(const OperationCreate& create) {
    JsonValue out = JsonValue::object();
    out["type"] = create.type;
    out["name"] = create.name;
    out["parent_group_id"] = optional_value(create.parent_group_id);
    out["tool_preset_id"] = optional_value(create.tool_preset_id);
    write_target_edge_field(out, create.edge);
    write_target_islands_field(out, create.islands);
    out["properties"] = create.properties;
    out["enabled"] = create.enabled;
    return out;
}

// The order is sent as a list of ids in the sequence given, with no sorting and no removal of
// duplicates. Group "g1" with "b" then "a" gives group_id "g1" and order ["b", "a"].
JsonValue reorder_body(const std::optional<std::string>& group_id,
                       const std::vector<std::string>& order) {
    JsonValue out = JsonValue::object();
    // Without a group the key stays out: the server then reorders the top
    // level.
    if (group_id) {
        out["group_id"] = *group_id;
    }
    // Created as an array so that an empty order still goes out as [] and not as null.
    JsonValue ids = JsonValue::array();
    for (const std::string& id : order) {
        ids.push_back(id);
    }
    out["order"] = std::move(ids);
    return out;
}

// Takes a finished path and a bare client, so it serves operations and groups alike. It returns
// the raw acknowledgement; the callers with a scope pass that to finish_project_write to get a
// revision.
ClientResult<std::optional<RevisionAck>> patch_properties(const ApiClient& client,
                                                          std::string_view path,
                                                          const JsonValue& properties) {
    return send_write_for_ack(client, "PATCH", path, properties);
}

// The properties object is itself the body, without a wrapping key. The batch form below differs,
// as it has to pair each object with its operation id.
ClientResult<uint64_t> set_operation_properties(const ProjectScope& scope,
                                                std::string_view operation_id,
                                                const JsonValue& properties) {
    return finish_project_write(
        scope, patch_properties(scope.client,
                                operation_path(scope.project_id, operation_id) + "/properties",
                                properties));
}

ClientResult<uint64_t> set_group_properties(const ProjectScope& scope, std::string_view group_id,
                                            const JsonValue& properties) {
    std::string path = "/projects/";
    path.append(scope.project_id).append("/groups/").append(group_id).append("/properties");
    return finish_project_write(scope, patch_properties(scope.client, path, properties));
}

// Sends the edits of several operations as one request, so the caller gets a single revision for
// the whole batch and not one per operation. Edits stay in the order given, and two for the same
// id are both sent. An empty vector still sends a request, with an empty list.
ClientResult<uint64_t> set_operations_properties(const ProjectScope& scope,
                                                 const std::vector<OperationProperties>& edits) {
    JsonValue list = JsonValue::array();
    for (const OperationProperties& edit : edits) {
        JsonValue element = JsonValue::object();
        element["id"] = edit.operation_id;
        element["properties"] = edit.properties;
        list.push_back(std::move(element));
    }
    return send_project_write(scope, "POST", operations_path(scope.project_id) + ":setProperties",
                              object_with("operations", std::move(list)));
}

// Uses PUT with whatever operation_target_body produces, so a part left unset in the target is not
// mentioned in the request.
ClientResult<uint64_t> set_operation_target(const ProjectScope& scope,
                                            std::string_view operation_id,
                                            const OperationTarget& target) {
    return send_project_write(scope, "PUT",
                              operation_path(scope.project_id, operation_id) + "/target",
                              operation_target_body(target));
}

ClientResult<uint64_t> set_operation_selector(const ProjectScope& scope,
                                              std::string_view operation_id,
                                              const records::PathSelectorDto& selector) {
    return send_project_write(scope, "PUT",
                              operation_path(scope.project_id, operation_id) + "/selector",
                              write_path_selector(selector));
}

ClientResult<uint64_t> set_operation_tabs(const ProjectScope& scope, std::string_view operation_id,
                                          const records::TabsSpecDto& tabs) {
    return send_project_write(scope, "PUT",
                              operation_path(scope.project_id, operation_id) + "/tabs",
                              write_tabs_spec(tabs));
}

// An unset strategy is sent as an explicit null under "strategy"; the key is never left out.
ClientResult<uint64_t> set_operation_entry_strategy(
    const ProjectScope& scope, std::string_view operation_id,
    const std::optional<records::EntryStrategyDto>& strategy) {
    // The null is wrapped in JsonValue so that both arms of the conditional can share one type.
    return write_field(
        scope, operation_endpoint::kEntryStrategy, operation_id,
        object_with("strategy", strategy ? entry_strategy_value(*strategy) : JsonValue(nullptr)));
}

ClientResult<uint64_t> set_operation_entry_point(const ProjectScope& scope,
                                                 std::string_view operation_id,
                                                 const records::Vec3& point) {
    return write_field(scope, operation_endpoint::kEntryPoint, operation_id,
                       object_with("point", vec3_value(point)));
}

// Takes the preset id as plain text and not as an optional, so this call has no way to express "no
// preset".
ClientResult<uint64_t> set_operation_tool_preset(const ProjectScope& scope,
                                                 std::string_view operation_id,
                                                 std::string_view tool_preset_id) {
    return write_field(scope, operation_endpoint::kToolPreset, operation_id,
                       object_with("tool_preset_id", std::string(tool_preset_id)));
}

ClientResult<uint64_t> set_operation_enabled(const ProjectScope& scope,
                                             std::string_view operation_id, bool enabled) {
    return write_field(scope, operation_endpoint::kEnabled, operation_id,
                       object_with("enabled", enabled));
}

// The group_id key is written even when no group is given. This is unlike reorder_body, where a
// missing group means a missing key.
ClientResult<uint64_t> move_operation_to_group(const ProjectScope& scope,
                                               std::string_view operation_id,
                                               const std::optional<std::string>& group_id) {
    return write_field(scope, operation_endpoint::kGroup, operation_id,
                       object_with("group_id", optional_value(group_id)));
}

ClientResult<uint64_t> rename_operation(const ProjectScope& scope, std::string_view operation_id,
                                        std::string_view name) {
    return write_field(scope, operation_endpoint::kRename, operation_id,
                       object_with("name", std::string(name)));
}

// For callers that want only the revision. The other contents of the acknowledgement, such as its
// warnings, are dropped; use request_surface_attach to keep them.
ClientResult<uint64_t> attach_surface(const ProjectScope& scope, std::string_view operation_id,
                                      std::string_view file_path) {
    auto answer = request_surface_attach(scope, operation_id, file_path);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return answer->revision;
}

// Goes through send_project_write_for_ack and not write_field, because write_field reduces the
// answer to a number. For that reason the path is put together here from the endpoint's suffix.
ClientResult<RevisionAck> request_surface_attach(const ProjectScope& scope,
                                                 std::string_view operation_id,
                                                 std::string_view file_path) {
    const OperationEndpoint& endpoint = operation_endpoint::kSurface;
    return send_project_write_for_ack(
        scope, endpoint.method,
        operation_path(scope.project_id, operation_id) + std::string(endpoint.suffix),
        object_with("path", std::string(file_path)));
}

ClientResult<uint64_t> attach_image(const ProjectScope& scope, std::string_view operation_id,
                                    std::string_view file_path) {
    return write_field(scope, operation_endpoint::kImage, operation_id,
                       object_with("path", std::string(file_path)));
}

// Sends no body, and the operation is named by the path alone. The returned revision is that of
// the project after the removal.
ClientResult<uint64_t> delete_operation(const ProjectScope& scope, std::string_view operation_id) {
    return send_project_write(scope, "DELETE", operation_path(scope.project_id, operation_id),
                              std::nullopt);
}

// Posts to the collection and not to one operation, since the order concerns a whole group or the
// top level.
ClientResult<uint64_t> request_operation_reorder(const ProjectScope& scope,
                                                 const std::optional<std::string>& group_id,
                                                 const std::vector<std::string>& order) {
    return send_project_write(scope, "POST", operations_path(scope.project_id) + ":reorder",
                              reorder_body(group_id, order));
}

// Returns the revision only, not the new operation. create_operation builds on this and finds the
// operation itself.
ClientResult<uint64_t> request_operation_create(const ProjectScope& scope,
                                                const OperationCreate& create) {
    return send_project_write(scope, "POST", operations_path(scope.project_id),
                              operation_create_body(create));
}

ClientResult<uint64_t> request_operation_duplicate(const ProjectScope& scope,
                                                   std::string_view operation_id) {
    // No body: the copy takes the server's name for it.
    const OperationEndpoint& endpoint = operation_endpoint::kDuplicate;
    return send_project_write(
        scope, endpoint.method,
        operation_path(scope.project_id, operation_id) + std::string(endpoint.suffix),
        std::nullopt);
}

// Creates the operation and returns it as the replica holds it. The server's answer yields just a
// revision, so the new operation is identified by what appeared after revision_before, up to the
// acknowledged revision.
ClientResult<records::OperationDto> create_operation(const project::ProjectReplica& replica,
                                                     const OperationCreate& create) {
    // Must run before the request: revision_before has to predate the write, or the new operation
    // could already lie behind the starting point of the search.
    const CreatingWrite write = begin_creating_write(replica);
    auto revision = request_operation_create(write.scope, create);
    // A failed request returns here, before the replica is searched.
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    // The acknowledged revision is unsigned while the replica counts in signed values, hence the
    // conversion through replica_revision_of.
    return project::find_created_operation(write.replica, write.revision_before,
                                           replica_revision_of(*revision));
}

// Follows the same steps as create_operation with the duplicate request in the middle, and the
// same order applies. What comes back is the copy, not the operation it was made from.
ClientResult<records::OperationDto> duplicate_operation(const project::ProjectReplica& replica,
                                                        std::string_view operation_id) {
    const CreatingWrite write = begin_creating_write(replica);
    auto revision = request_operation_duplicate(write.scope, operation_id);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    return project::find_created_operation(write.replica, write.revision_before,
                                           replica_revision_of(*revision));
}

// The types are asked for per project, under its operations path, and the answer has to be a list:
// there is no absent case as in fetch_tab_positions.
ClientResult<std::vector<records::OperationTypeDto>> fetch_operation_types(
    const ApiClient& client, std::string_view project_id) {
    auto response = send_get(client, operations_path(project_id) + "/types");
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_list_answer<records::OperationTypeDto>(*response);
}

// An empty optional is a successful answer without positions, and is distinct from an error, which
// covers a failed request or an unreadable answer.
ClientResult<std::optional<records::TabPositionsDto>> fetch_tab_positions(
    const ApiClient& client, std::string_view project_id, std::string_view operation_id) {
    auto response = send_get(client, operation_path(project_id, operation_id) + "/tabs/positions");
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_optional_answer<records::TabPositionsDto>(*response);
}

}  // namespace velloran_client::rest
