#pragma once
// A part's path groups (named, purely organisational lists of its path
// ids) as clients edit them: create, delete, rename, and add or remove one
// member. Each change is one undo step and one event; adding a member that
// is there, or removing one that is not, answers at once with no step.

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::paths {

// POST /projects/{id}/parts/{partId}/path-groups {"name", "path_ids"?}.
server::ApiResponse create_path_group(core::registry::ProjectRegistry& registry,
                                      const server::ApiRequest& request);
// DELETE /projects/{id}/parts/{partId}/path-groups/{groupId}.
server::ApiResponse delete_path_group(core::registry::ProjectRegistry& registry,
                                      const server::ApiRequest& request);
// POST .../path-groups/{groupId}/rename {"name"}.
server::ApiResponse rename_path_group(core::registry::ProjectRegistry& registry,
                                      const server::ApiRequest& request);
// POST .../path-groups/{groupId}/add-path {"path_id"}.
server::ApiResponse add_path_to_path_group(core::registry::ProjectRegistry& registry,
                                           const server::ApiRequest& request);
// POST .../path-groups/{groupId}/remove-path {"path_id"}.
server::ApiResponse remove_path_from_path_group(core::registry::ProjectRegistry& registry,
                                                const server::ApiRequest& request);

}  // namespace velloran_server::http::paths
