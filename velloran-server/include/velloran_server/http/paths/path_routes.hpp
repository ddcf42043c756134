#pragma once
// The read routes of a part's paths (the list, the queries, one path's
// record, the exact segments of one path, of a part or of the whole
// project) and the undoable rename of a path. Paths are seen as their part
// presents them, through its modifier layers; a rename goes to the path
// stored in the base part beneath them.

#include <optional>
#include <string>
#include <vector>

#include "rid_uri/part/part.hpp"
#include "rid_uri/path/path.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::paths {

// One segment of a path as stored: a line, or an arc with its centre,
// radius and turn (never sampled).
struct PathSegmentDto {
    bool arc = false;
    records::Vec3 start;
    records::Vec3 end;
    std::optional<records::Vec3> center;
    std::optional<bool> clockwise;
    std::optional<double> radius;
};

std::vector<PathSegmentDto> path_segment_records(const rid_uri::path::Path& path);

// Path id (text) to that path's segments, in insertion order.
using GeometryMap = std::vector<std::pair<std::string, std::vector<PathSegmentDto>>>;

// One entry per path of the map, in map order.
GeometryMap part_geometry_map(const rid_uri::part::PathMap& paths);
// {"segments": [...]}.
void path_geometry_to_json(std::string& out, const std::vector<PathSegmentDto>& segments);
// {id: {"segments": [...]}, ...}.
void geometry_map_to_json(std::string& out, const GeometryMap& map);

// GET /projects/{id}/parts/{partId}/paths: every Path record in map order,
// under the shared side of the write lock.
server::ApiResponse list_paths(core::registry::ProjectRegistry& registry,
                               const server::ApiRequest& request);
// POST /projects/{id}/parts/{partId}/paths:query: {"path_ids": [...]} of the
// paths one geometric filter at most, then the tag and name selector, keep.
server::ApiResponse query_paths(core::registry::ProjectRegistry& registry,
                                const server::ApiRequest& request);
// GET /projects/{id}/parts/{partId}/paths/{pathId}.
server::ApiResponse get_path(core::registry::ProjectRegistry& registry,
                             const server::ApiRequest& request);
// GET /projects/{id}/parts/{partId}/paths/{pathId}/geometry.
server::ApiResponse get_path_geometry(core::registry::ProjectRegistry& registry,
                                      const server::ApiRequest& request);
// GET /projects/{id}/parts/{partId}/geometry.
server::ApiResponse get_part_geometry(core::registry::ProjectRegistry& registry,
                                      const server::ApiRequest& request);
// GET /projects/{id}/geometry: every part's map in list order; a path id
// held by two parts keeps its first place with the later part's segments.
server::ApiResponse get_project_geometry(core::registry::ProjectRegistry& registry,
                                         const server::ApiRequest& request);
// POST /projects/{id}/parts/{partId}/paths/{pathId}/rename {"name"}: one
// "Rename path" step.
server::ApiResponse rename_path(core::registry::ProjectRegistry& registry,
                                const server::ApiRequest& request);

}  // namespace velloran_server::http::paths
