#pragma once
// Toolpath generation over the server: starting a job, and the reads of the
// job, the project's toolpath freshness, the statistics, the planned moves,
// the collision footprint and a pre-flight validation. A read of results
// before any generation completed is refused 409 "no_toolpath" (kind
// NoToolpath). Ids go into paths as given, unescaped.

#include <optional>
#include <string_view>
#include <vector>

#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::rest {

// One side of a two-sided job.
enum class ToolpathSide : uint8_t { Front, Back };
std::string_view to_string(ToolpathSide side);  // "front", "back"

// The rings asked for per page of a footprint.
inline constexpr uint64_t kPolygonPageLimit = 1000;

// POST /projects/{project_id}/toolpaths/jobs, a write without a body; its
// acknowledgement is the success (the job's progress follows as events, so
// nothing waits for the replica). An empty 2xx body is "the server answered
// with an empty body".
[[nodiscard]] ClientResult<void> request_toolpath_job(const ApiClient& client,
                                                      std::string_view project_id);

// GET .../toolpaths/jobs/{job_id}.
[[nodiscard]] ClientResult<records::JobDto> fetch_toolpath_job(const ApiClient& client,
                                                               std::string_view project_id,
                                                               std::string_view job_id);
// GET .../toolpaths/jobs: the jobs in the answer's order; an empty 2xx body
// is an empty list.
[[nodiscard]] ClientResult<std::vector<records::JobDto>> fetch_toolpath_jobs(
    const ApiClient& client, std::string_view project_id);

// GET .../toolpaths/status.
[[nodiscard]] ClientResult<records::ToolpathStatusDto> fetch_toolpath_status(
    const ApiClient& client, std::string_view project_id);
// GET .../toolpaths/stats.
[[nodiscard]] ClientResult<records::ToolpathStatsDto> fetch_toolpath_stats(
    const ApiClient& client, std::string_view project_id);
// GET .../toolpaths/geometry, with "?side=" for one side.
[[nodiscard]] ClientResult<records::ToolpathGeometryDto> fetch_toolpath_geometry(
    const ApiClient& client, std::string_view project_id, std::optional<ToolpathSide> side);

// Every ring of the collision footprint, page by page: GET
// .../toolpaths/collision-regions?detail=polygons&offset=<rings so far>
// &limit=1000[&side=...] until a page brings no ring or the rings reach
// the page's `total` (its `offset` is not used). An empty body on any page
// is "the server answered with an empty body"; a failing page discards the
// pages before it.
[[nodiscard]] ClientResult<std::vector<records::PolygonDto>> fetch_collision_regions(
    const ApiClient& client, std::string_view project_id, std::optional<ToolpathSide> side);

// POST .../toolpaths:validate, sent as a write (a fresh Idempotency-Key, no
// body) but answered with the report.
[[nodiscard]] ClientResult<records::ValidationReportDto> validate_toolpaths(
    const ApiClient& client, std::string_view project_id);

}  // namespace velloran_client::rest
