#pragma once
// How the path routes reach what they address: the path named by `pathId`
// in the part named by `partId` (as that part presents it, through its
// modifier layers), and the path object stored under the same id in the
// base part beneath the layers, which every edit of a path changes.

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/path/path.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::paths {

struct PathFromPath {
    std::shared_ptr<core::session::ProjectSession> session;
    // The outermost layer, as the project's list holds it.
    std::shared_ptr<rid_uri::part::Part> part;
    // The path as that layer presents it.
    rid_uri::path::PathPtr path;
};

// part_from_path, then `pathId` parsed as a UUID and looked up with the
// part's own Part::path: 404 "no such path: {}" with the text as sent (a
// path of another part is unknown). No lock is held on return.
[[nodiscard]] std::expected<PathFromPath, server::ApiResponse> path_from_path(
    core::registry::ProjectRegistry& registry, const server::ApiRequest& request);

// Resolves `id`, `partId` and `pathId` and runs `body` with the session, the
// part and the path; the 404 answers of path_from_path otherwise.
template <typename Body>
server::ApiResponse with_path(core::registry::ProjectRegistry& registry,
                              const server::ApiRequest& request, Body&& body) {
    auto found = path_from_path(registry, request);
    if (!found)
        return std::move(found.error());
    return body(*found->session, found->part, found->path);
}

// The base part at the bottom of the part's chain of modifier layers; null
// when the innermost part is no base part.
std::shared_ptr<rid_uri::part::BasePart> innermost_base_part(
    const std::shared_ptr<rid_uri::part::Part>& part);

// innermost_base_part, or InvalidState "part {} has no base part".
[[nodiscard]] std::expected<std::shared_ptr<rid_uri::part::BasePart>, core::session::ServerError>
base_part_of(const std::shared_ptr<rid_uri::part::Part>& part);

// The part the project holds under `part_id` now, looked up again under the
// write lock: InvalidState "part vanished mid-mutation: {}" when it is gone.
[[nodiscard]] std::expected<std::shared_ptr<rid_uri::part::Part>, core::session::ServerError>
part_now(core::session::ProjectSession& session, const lib_base::Uuid& part_id);

// The path stored under `path_id` in the part's base part, with its dogbone
// layers: InvalidState "part {} has no base part" or "no base path {}".
[[nodiscard]] std::expected<rid_uri::path::PathPtr, core::session::ServerError> base_part_path(
    const std::shared_ptr<rid_uri::part::Part>& part, const lib_base::Uuid& path_id);

// The path with every dogbone layer taken off (the path itself when it has
// none).
rid_uri::path::PathPtr without_layers(rid_uri::path::PathPtr path);

// base_part_path without its dogbone layers.
[[nodiscard]] std::expected<rid_uri::path::PathPtr, core::session::ServerError> bare_base_path(
    const std::shared_ptr<rid_uri::part::Part>& part, const lib_base::Uuid& path_id);

}  // namespace velloran_server::http::paths
