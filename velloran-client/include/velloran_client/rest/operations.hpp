#pragma once
// Reads of a project's operations: the whole list with the revision it was
// read at, and what the server computes for one operation (its planar
// region, the height raster of its surface). Ids go into paths as given,
// unescaped.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::rest {

// "/projects/{project_id}/operations/{operation_id}": every per-operation
// call appends its suffix to it.
std::string operation_path(std::string_view project_id, std::string_view operation_id);

// The value of the first header named X-Project-Revision (in any letter
// case), blanks around it removed: a decimal signed 64-bit integer with an
// optional sign. None when there is no such header or its value is not
// such a number; a later header of that name does not count.
std::optional<int64_t> read_revision_header(std::span<const Header> headers);

struct OperationsAtRevision {
    std::vector<records::OperationDto> operations;  // in the answer's order
    int64_t revision = 0;
};

// GET /projects/{project_id}/operations. An empty 2xx body is an empty
// list. The body is read first (a malformed one is reported as such), then
// the revision header; without a valid one the call fails with kind Other,
// the answer's status, code "internal" and "response to GET <path> carries
// no X-Project-Revision", and the list read is dropped.
[[nodiscard]] ClientResult<OperationsAtRevision> fetch_operations_with_revision(
    const ApiClient& client, std::string_view project_id);

// GET of the operation's "/region": none for an empty 2xx answer (a group,
// a selector that matches nothing).
[[nodiscard]] ClientResult<std::optional<records::PolygonSetDto>> fetch_operation_region(
    const ApiClient& client, std::string_view project_id, std::string_view operation_id);

// GET of the operation's "/surface/geometry": none for an empty 2xx answer
// (no surface attached yet).
[[nodiscard]] ClientResult<std::optional<records::SurfaceGeometryDto>> fetch_surface_geometry(
    const ApiClient& client, std::string_view project_id, std::string_view operation_id);

}  // namespace velloran_client::rest
