#include "velloran_server/http/support/project_access.hpp"

#include "http/support/path_params.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"

namespace velloran_server::http::support {

using rid_uri::operation::OperationGroup;

std::expected<ProjectFromPath, server::ApiResponse> project_from_path(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request) {
    std::string id = path_param(request, "id");
    auto session = registry.lookup_open_project(id);
    if (!session)
        return std::unexpected(no_such("project", id));
    return ProjectFromPath{std::move(id), std::move(session)};
}

std::expected<ProjectFromPath, server::ApiResponse> project_for_write(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request) {
    auto found = project_from_path(registry, request);
    if (!found)
        return found;
    if (auto conflict = check_if_match(request.headers, *found->session))
        return std::unexpected(std::move(*conflict));
    return found;
}

std::shared_ptr<rid_uri::part::Part> find_part(const rid_uri::project::Project& project,
                                               const lib_base::Uuid& id) {
    for (auto& part : project.parts()) {
        if (part->id() == id)
            return part;
    }
    return nullptr;
}

std::expected<PartFromPath, server::ApiResponse> part_from_path(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request) {
    auto project = project_from_path(registry, request);
    if (!project)
        return std::unexpected(std::move(project.error()));
    const std::string text = path_param(request, "partId");
    std::shared_ptr<rid_uri::part::Part> part;
    if (const auto id = lib_base::Uuid::parse(text))
        part = find_part(*project->session->project(), *id);
    if (!part)
        return std::unexpected(no_such("part", text));
    return PartFromPath{std::move(project->session), std::move(part)};
}

std::optional<OperationInTree> find_operation_in_tree(const std::shared_ptr<OperationGroup>& start,
                                                      const lib_base::Uuid& id) {
    for (const auto& child : start->children()) {
        if (child->core().id() == id)
            return OperationInTree{start, child};
        if (child->as_group() != nullptr) {
            auto inner = std::static_pointer_cast<OperationGroup>(child);
            if (auto found = find_operation_in_tree(inner, id))
                return found;
        }
    }
    return std::nullopt;
}

server::ApiResponse no_such_operation(const server::ApiRequest& request) {
    return no_such("operation", path_param(request, "opId"));
}

std::optional<OperationInTree> operation_from_path(const core::session::ProjectSession& session,
                                                   const server::ApiRequest& request) {
    const auto id = lib_base::Uuid::parse(path_param(request, "opId"));
    if (!id)
        return std::nullopt;
    return find_operation_in_tree(session.project()->root_group(), *id);
}

}  // namespace velloran_server::http::support
