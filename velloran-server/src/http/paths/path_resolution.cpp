/*
 * Resolves the ids in a request to a session, part and path, and walks from a part or path through
 * its modifier and dogbone layers to the base objects beneath. path_from_path reports failure as a
 * finished HTTP response, while the other lookups that can fail return a ServerError to a caller
 * that already holds a session or part. bare_base_path chains the walk: part to base part, base
 * part to stored path, stored path to the one under its layers.
 */
#include "velloran_server/http/paths/path_resolution.hpp"

#include "http/support/path_params.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::paths {

namespace part = rid_uri::part;
namespace path = rid_uri::path;
using core::session::ServerError;

std::expected<PathFromPath, server::ApiResponse> path_from_path(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request) {
    auto found = support::part_from_path(registry, request);
    if (!found)
        return std::unexpected(std::move(found.error()));
    const std::string text = support::path_param(request, "pathId");
    path::PathPtr path;
    // Text that does not parse as a UUID leaves path null, so a malformed id and an unknown one
    // end in the same refusal.
    if (const auto id = lib_base::Uuid::parse(text))
        path = found->part->path(*id);
    if (!path)
        return std::unexpected(support::no_such("path", text));
    return PathFromPath{std::move(found->session), std::move(found->part), std::move(path)};
}

// Follows base() from one modifier to the next. A null start, or a chain that ends in something
// other than a BasePart, gives null.
std::shared_ptr<part::BasePart> innermost_base_part(const std::shared_ptr<part::Part>& start) {
    std::shared_ptr<part::Part> current = start;
    while (current) {
        const auto layer = current->as_modifier();
        if (!layer)
            break;
        // flip is dereferenced whenever transform is null, so a layer must hold one of the two.
        // The casts give both branches the one type the conditional needs.
        const part::ModifierPart& modifier =
            layer->transform != nullptr ? static_cast<const part::ModifierPart&>(*layer->transform)
                                        : static_cast<const part::ModifierPart&>(*layer->flip);
        current = modifier.base();
    }
    return std::dynamic_pointer_cast<part::BasePart>(current);
}

std::expected<std::shared_ptr<part::BasePart>, ServerError> base_part_of(
    const std::shared_ptr<part::Part>& start) {
    auto base = innermost_base_part(start);
    // start must not be null here, since the message reads its id.
    if (!base)
        return std::unexpected(
            ServerError::invalid_state("part " + start->id().to_string() + " has no base part"));
    return base;
}

std::expected<std::shared_ptr<part::Part>, ServerError> part_now(
    core::session::ProjectSession& session, const lib_base::Uuid& part_id) {
    auto found = support::find_part(*session.project(), part_id);
    if (!found)
        return std::unexpected(
            ServerError::invalid_state("part vanished mid-mutation: " + part_id.to_string()));
    return found;
}

std::expected<path::PathPtr, ServerError> base_part_path(const std::shared_ptr<part::Part>& start,
                                                         const lib_base::Uuid& path_id) {
    const auto base = base_part_of(start);
    if (!base)
        return std::unexpected(base.error());
    path::PathPtr stored = (*base)->path(path_id);
    if (!stored)
        return std::unexpected(ServerError::invalid_state("no base path " + path_id.to_string()));
    return stored;
}

// Peels one dogbone layer a turn, so a path under two layers is reached in two turns. The pointer
// passed in must not be null: it is dereferenced before any test.
path::PathPtr without_layers(path::PathPtr current) {
    while (const path::DogbonePath* layer = current->as_dogbone())
        current = layer->base();
    return current;
}

std::expected<path::PathPtr, ServerError> bare_base_path(const std::shared_ptr<part::Part>& start,
                                                         const lib_base::Uuid& path_id) {
    auto stored = base_part_path(start, path_id);
    if (!stored)
        return stored;
    return without_layers(std::move(*stored));
}

}  // namespace velloran_server::http::paths
