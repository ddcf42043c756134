#pragma once
// The edits the window makes to a project's operations: creation and
// duplication, deletion, reordering, and the sub-resources below an
// operation's path (properties, target paths, selector, tabs, entry move,
// tool preset, enabled flag, group, name, attached surface and image); and
// the reads of the operation catalogue and of resolved tab positions. Every
// write is acknowledged with the revision it reached and, with the project's
// replica, returns once the replica shows it (finish_project_write).
// Ids go into paths as given, unescaped: they come from the server's own
// records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/records/tab_positions.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest {

// The sub-resources written through write_operation_field.
namespace operation_endpoint {
inline constexpr OperationEndpoint kEntryStrategy{"PUT", "/entry_strategy"};
inline constexpr OperationEndpoint kEntryPoint{"PUT", "/entry_point"};
inline constexpr OperationEndpoint kToolPreset{"PUT", "/tool_preset"};
inline constexpr OperationEndpoint kEnabled{"PUT", "/enabled"};
inline constexpr OperationEndpoint kGroup{"PUT", "/group"};
inline constexpr OperationEndpoint kRename{"POST", "/rename"};
inline constexpr OperationEndpoint kSurface{"POST", "/surface"};
inline constexpr OperationEndpoint kImage{"POST", "/image"};
inline constexpr OperationEndpoint kDuplicate{"POST", ":duplicate"};
}  // namespace operation_endpoint

// "/projects/{project_id}/operations": the collection calls append a suffix
// beginning with ":" or "/".
std::string operations_path(std::string_view project_id);

// The paths an operation cuts along: each written only when given (an empty
// island list as []); neither gives {}.
struct OperationTarget {
    std::optional<records::PathRefDto> edge;
    std::optional<std::vector<records::PathRefDto>> islands;
};
records::JsonValue operation_target_body(const OperationTarget& target);

// The body of a new operation; `edge` and `islands` are written as null when
// absent.
struct OperationCreate {
    std::string type;  // "pocket", "contour", ...
    std::string name;
    std::optional<std::string> parent_group_id;  // none: the server's default group
    std::optional<std::string> tool_preset_id;
    std::optional<records::PathRefDto> edge;
    std::optional<std::vector<records::PathRefDto>> islands;
    records::JsonValue properties = records::JsonValue::object();
    bool enabled = true;
};
records::JsonValue operation_create_body(const OperationCreate& create);

// {"group_id" (only with a group), "order"}: the new order of the group's
// (or the top level's) direct children, a full permutation of them.
records::JsonValue reorder_body(const std::optional<std::string>& group_id,
                                const std::vector<std::string>& order);

// One element of a batch property edit.
struct OperationProperties {
    std::string operation_id;
    records::JsonValue properties = records::JsonValue::object();
};

// PATCH of a property map at `path` (the whole resource path): members in
// the map's own order, null clearing a property. None for an empty 2xx.
[[nodiscard]] ClientResult<std::optional<RevisionAck>> patch_properties(
    const ApiClient& client, std::string_view path, const records::JsonValue& properties);

// ---- writes --------------------------------------------------------------

[[nodiscard]] ClientResult<uint64_t> set_operation_properties(const ProjectScope& scope,
                                                              std::string_view operation_id,
                                                              const records::JsonValue& properties);
[[nodiscard]] ClientResult<uint64_t> set_group_properties(const ProjectScope& scope,
                                                          std::string_view group_id,
                                                          const records::JsonValue& properties);
// POST ops:setProperties, the elements in the caller's order.
[[nodiscard]] ClientResult<uint64_t> set_operations_properties(
    const ProjectScope& scope, const std::vector<OperationProperties>& edits);
[[nodiscard]] ClientResult<uint64_t> set_operation_target(const ProjectScope& scope,
                                                          std::string_view operation_id,
                                                          const OperationTarget& target);
[[nodiscard]] ClientResult<uint64_t> set_operation_selector(
    const ProjectScope& scope, std::string_view operation_id,
    const records::PathSelectorDto& selector);
[[nodiscard]] ClientResult<uint64_t> set_operation_tabs(const ProjectScope& scope,
                                                        std::string_view operation_id,
                                                        const records::TabsSpecDto& tabs);
// None clears the operation's own override.
[[nodiscard]] ClientResult<uint64_t> set_operation_entry_strategy(
    const ProjectScope& scope, std::string_view operation_id,
    const std::optional<records::EntryStrategyDto>& strategy);
[[nodiscard]] ClientResult<uint64_t> set_operation_entry_point(const ProjectScope& scope,
                                                               std::string_view operation_id,
                                                               const records::Vec3& point);
[[nodiscard]] ClientResult<uint64_t> set_operation_tool_preset(const ProjectScope& scope,
                                                               std::string_view operation_id,
                                                               std::string_view tool_preset_id);
[[nodiscard]] ClientResult<uint64_t> set_operation_enabled(const ProjectScope& scope,
                                                           std::string_view operation_id,
                                                           bool enabled);
// None moves the operation to the project's top level.
[[nodiscard]] ClientResult<uint64_t> move_operation_to_group(
    const ProjectScope& scope, std::string_view operation_id,
    const std::optional<std::string>& group_id);
[[nodiscard]] ClientResult<uint64_t> rename_operation(const ProjectScope& scope,
                                                      std::string_view operation_id,
                                                      std::string_view name);
// The file path of the surface or image, as the server will open it.
[[nodiscard]] ClientResult<uint64_t> attach_surface(const ProjectScope& scope,
                                                    std::string_view operation_id,
                                                    std::string_view file_path);
// attach_surface with the whole answer: the revision and what the surface's
// meshing met (faces skipped, a chord coarser than the operation needs).
[[nodiscard]] ClientResult<RevisionAck> request_surface_attach(const ProjectScope& scope,
                                                               std::string_view operation_id,
                                                               std::string_view file_path);
[[nodiscard]] ClientResult<uint64_t> attach_image(const ProjectScope& scope,
                                                  std::string_view operation_id,
                                                  std::string_view file_path);
[[nodiscard]] ClientResult<uint64_t> delete_operation(const ProjectScope& scope,
                                                      std::string_view operation_id);
[[nodiscard]] ClientResult<uint64_t> request_operation_reorder(
    const ProjectScope& scope, const std::optional<std::string>& group_id,
    const std::vector<std::string>& order);

// The creating writes alone: the revision the creation reached.
[[nodiscard]] ClientResult<uint64_t> request_operation_create(const ProjectScope& scope,
                                                              const OperationCreate& create);
[[nodiscard]] ClientResult<uint64_t> request_operation_duplicate(const ProjectScope& scope,
                                                                 std::string_view operation_id);

// The creating writes with their result: the new operation (or the copy) as
// the replica holds it once it has applied the acknowledged revision, found
// through the replica's log of created entities.
[[nodiscard]] ClientResult<records::OperationDto> create_operation(
    const project::ProjectReplica& replica, const OperationCreate& create);
[[nodiscard]] ClientResult<records::OperationDto> duplicate_operation(
    const project::ProjectReplica& replica, std::string_view operation_id);

// ---- reads ---------------------------------------------------------------

// GET ops/types: the catalogue in the server's order; an empty 2xx body is
// an empty list.
[[nodiscard]] ClientResult<std::vector<records::OperationTypeDto>> fetch_operation_types(
    const ApiClient& client, std::string_view project_id);
// GET op/tabs/positions: none for an empty 2xx body (no tabs to show).
[[nodiscard]] ClientResult<std::optional<records::TabPositionsDto>> fetch_tab_positions(
    const ApiClient& client, std::string_view project_id, std::string_view operation_id);

}  // namespace velloran_client::rest
