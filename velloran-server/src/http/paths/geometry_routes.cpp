/*
 * Builds the route entries for paths, part and project geometry, modifiers and path groups from
 * one constant table. Each row pairs a URL pattern and method with an operation name and a plain
 * handler function, and the loop wraps that function in a closure that supplies the registry. The
 * handlers take the registry by reference, so the pointer passed in must not be null. All closures
 * share ownership of it, which keeps the registry alive for as long as any of the entries exists.
 */
#include "velloran_server/http/paths/geometry_routes.hpp"

#include <string_view>

#include "velloran_server/http/paths/part_modifiers.hpp"
#include "velloran_server/http/paths/path_groups.hpp"
#include "velloran_server/http/paths/path_modifiers.hpp"
#include "velloran_server/http/paths/path_routes.hpp"

namespace velloran_server::http::paths {

std::vector<server::RouteEntry> geometry_routes(
    std::shared_ptr<core::registry::ProjectRegistry> registry) {
    using server::Method;
    using Body =
        server::ApiResponse (*)(core::registry::ProjectRegistry&, const server::ApiRequest&);
    // The views in a row point at string literals, which live for the whole program, so they
    // cannot dangle.
    struct Row {
        std::string_view path;
        std::string_view operation;
        Method method;
        Body body;
    };
    // A path may appear more than once as long as the method differs: the modifier path has a Put
    // row that sets and a Delete row that clears. A new handler with the Body signature needs only
    // a row here.
    static constexpr Row kRows[] = {
        {"/projects/{id}/parts/{partId}/paths", "listPaths", Method::Get, &list_paths},
        {"/projects/{id}/parts/{partId}/paths:query", "queryPaths", Method::Post, &query_paths},
        {"/projects/{id}/parts/{partId}/paths/{pathId}", "getPath", Method::Get, &get_path},
        {"/projects/{id}/parts/{partId}/paths/{pathId}/geometry", "getPathGeometry", Method::Get,
         &get_path_geometry},
        {"/projects/{id}/parts/{partId}/paths/{pathId}/rename", "renamePath", Method::Post,
         &rename_path},
        {"/projects/{id}/parts/{partId}/paths/{pathId}/modifier", "setPathModifier", Method::Put,
         &set_path_modifier},
        {"/projects/{id}/parts/{partId}/paths/{pathId}/modifier", "clearPathModifier",
         Method::Delete, &clear_path_modifier},
        {"/projects/{id}/parts/{partId}/paths/{pathId}/modifiers", "setPathModifiers", Method::Put,
         &set_path_modifiers},
        {"/projects/{id}/paths:modifiers", "setPathModifiersBatch", Method::Post,
         &set_path_modifiers_batch},
        {"/projects/{id}/parts/{partId}/geometry", "getPartGeometry", Method::Get,
         &get_part_geometry},
        {"/projects/{id}/geometry", "getProjectGeometry", Method::Get, &get_project_geometry},
        {"/projects/{id}/parts/{partId}/modifiers", "pushPartModifier", Method::Post,
         &push_part_modifier},
        {"/projects/{id}/parts/{partId}/modifiers/{index}", "updatePartModifier", Method::Patch,
         &update_part_modifier},
        {"/projects/{id}/parts/{partId}/modifiers/{index}", "removePartModifier", Method::Delete,
         &remove_part_modifier},
        {"/projects/{id}/parts/{partId}/path-groups", "createPathGroup", Method::Post,
         &create_path_group},
        {"/projects/{id}/parts/{partId}/path-groups/{groupId}", "deletePathGroup", Method::Delete,
         &delete_path_group},
        {"/projects/{id}/parts/{partId}/path-groups/{groupId}/rename", "renamePathGroup",
         Method::Post, &rename_path_group},
        {"/projects/{id}/parts/{partId}/path-groups/{groupId}/add-path", "addPathToPathGroup",
         Method::Post, &add_path_to_path_group},
        {"/projects/{id}/parts/{partId}/path-groups/{groupId}/remove-path",
         "removePathFromPathGroup", Method::Post, &remove_path_from_path_group},
    };
    std::vector<server::RouteEntry> out;
    for (const Row& row : kRows) {
        out.push_back({row.path, row.operation,
                       [registry, body = row.body](const server::ApiRequest& request) {
                           return body(*registry, request);
                       },
                       row.method});
    }
    return out;
}

}  // namespace velloran_server::http::paths
