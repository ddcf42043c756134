#pragma once
// The toolpath routes of an open project: jobs (start, list, read, cancel),
// the pre-flight checks, the freshness, and what the last generation left
// (statistics, moves, the simulated stock, overcut and collision regions).
// None of them changes the project: no revision, no logged event, no dirty
// mark; job events go to the subscribers directly.

#include <memory>
#include <vector>

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/toolpaths/job_manager.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::toolpaths {

// What every toolpath route is bound to.
struct ToolpathRoutesState {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    std::shared_ptr<JobManager> jobs;
};

// POST /projects/{id}/toolpaths/jobs: 200 RevisionAck, no X-Project-Revision.
server::ApiResponse start_job(const ToolpathRoutesState& state, const server::ApiRequest& request);
// GET /projects/{id}/toolpaths/jobs: the current job in an array, or [].
server::ApiResponse list_jobs(const ToolpathRoutesState& state, const server::ApiRequest& request);
// GET /projects/{id}/toolpaths/jobs/{jobId}: the current job of that id.
server::ApiResponse get_job(const ToolpathRoutesState& state, const server::ApiRequest& request);
// POST /projects/{id}/toolpaths/jobs/{jobId}:cancel: 202 {"job_id", "cancelling": true}.
server::ApiResponse cancel_job(const ToolpathRoutesState& state, const server::ApiRequest& request);
// POST /projects/{id}/toolpaths:validate: {"ok", "issues"} of the project checks.
server::ApiResponse validate_toolpaths(const ToolpathRoutesState& state,
                                       const server::ApiRequest& request);
// GET /projects/{id}/toolpaths/status.
server::ApiResponse get_toolpath_status(const ToolpathRoutesState& state,
                                        const server::ApiRequest& request);

// GET /projects/{id}/toolpaths/stats.
server::ApiResponse get_toolpath_stats(const ToolpathRoutesState& state,
                                       const server::ApiRequest& request);
// GET /projects/{id}/toolpaths/geometry?side=.
server::ApiResponse get_toolpath_geometry(const ToolpathRoutesState& state,
                                          const server::ApiRequest& request);
// GET /projects/{id}/toolpaths/voxels?side=&bbox=.
server::ApiResponse get_toolpath_voxels(const ToolpathRoutesState& state,
                                        const server::ApiRequest& request);
// GET /projects/{id}/toolpaths/overcut-regions and /collision-regions,
// ?side=&detail=&offset=&limit=.
server::ApiResponse get_overcut_regions(const ToolpathRoutesState& state,
                                        const server::ApiRequest& request);
server::ApiResponse get_collision_regions(const ToolpathRoutesState& state,
                                          const server::ApiRequest& request);

// The eleven route entries in registration order.
std::vector<server::RouteEntry> toolpath_routes(std::shared_ptr<const ToolpathRoutesState> state);

}  // namespace velloran_server::http::toolpaths
