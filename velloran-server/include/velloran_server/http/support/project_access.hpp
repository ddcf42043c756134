#pragma once
// The readers that name an open project and one node of its operation tree
// from a request's path parameters `id` and `opId`. A reader that fails
// gives the finished 404 answer, which the route returns unchanged.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::support {

struct ProjectFromPath {
    // The `id` text exactly as it stood in the path.
    std::string id;
    std::shared_ptr<core::session::ProjectSession> session;
};

// The open project named by `id` (exactly, case and all): 404
// "no such project: {}" with the text as sent.
[[nodiscard]] std::expected<ProjectFromPath, server::ApiResponse> project_from_path(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request);

// The open project named by `id` for a route that writes the whole
// project: project_from_path, then the request's If-Match tested against
// the revision (409 "revision_conflict" with the current revision). No lock
// is held on return, so the revision can still move before the write.
[[nodiscard]] std::expected<ProjectFromPath, server::ApiResponse> project_for_write(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request);

// The first part of the project's list (a snapshot) with that id.
std::shared_ptr<rid_uri::part::Part> find_part(const rid_uri::project::Project& project,
                                               const lib_base::Uuid& id);

struct PartFromPath {
    std::shared_ptr<core::session::ProjectSession> session;
    // The outermost layer, as the project's list holds it.
    std::shared_ptr<rid_uri::part::Part> part;
};

// The open project named by `id`, then its part named by `partId`: 404
// "no such part: {}" with the text as sent, also for a text that is no
// UUID. No lock is held on return.
[[nodiscard]] std::expected<PartFromPath, server::ApiResponse> part_from_path(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request);

struct OperationInTree {
    // The group whose child list holds the node.
    std::shared_ptr<rid_uri::operation::OperationGroup> parent;
    rid_uri::operation::SharedNode node;
};

// The node below `start` (never `start` itself) whose id is `id`, depth
// first in child order, a node before its children.
std::optional<OperationInTree> find_operation_in_tree(
    const std::shared_ptr<rid_uri::operation::OperationGroup>& start, const lib_base::Uuid& id);

// Resolves `id` and `opId` (a UUID in any usual text form; never Root) and
// runs `body` with the session, the parent group and the node; 404
// "no such operation: {}" with the text as sent.
template <typename Body>
server::ApiResponse with_operation(core::registry::ProjectRegistry& registry,
                                   const server::ApiRequest& request, Body&& body);

// The 404 of an `opId` that names no node.
server::ApiResponse no_such_operation(const server::ApiRequest& request);
// The node named by `opId` in the session's tree, if any.
std::optional<OperationInTree> operation_from_path(const core::session::ProjectSession& session,
                                                   const server::ApiRequest& request);

template <typename Body>
server::ApiResponse with_operation(core::registry::ProjectRegistry& registry,
                                   const server::ApiRequest& request, Body&& body) {
    auto project = project_from_path(registry, request);
    if (!project)
        return std::move(project.error());
    auto found = operation_from_path(*project->session, request);
    if (!found)
        return no_such_operation(request);
    return body(*project->session, found->parent, found->node);
}

}  // namespace velloran_server::http::support
