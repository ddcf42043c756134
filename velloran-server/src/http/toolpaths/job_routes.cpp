/*
 * Serves the job routes over HTTP and builds the route table for everything under a project's
 * toolpaths. Each handler first resolves the project from the path and returns that lookup's error
 * as its answer if it fails. Starting a job creates the project's job record when needed, while
 * listing, reading and cancelling just look for one. Results are written as JSON text by hand or
 * through the emitter, and the table at the end binds each handler to the shared state.
 */
#include <mutex>
#include <shared_mutex>
#include <string>

#include "http/support/path_params.hpp"
#include "json/emitter.hpp"
#include "records/issue_write.hpp"
#include "rid_uri/check/project/project_checks.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/toolpaths/toolpath_routes.hpp"
#include "velloran_server/http/toolpaths/toolpath_status.hpp"

namespace velloran_server::http::toolpaths {

using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

namespace {

std::string job_id_param(const ApiRequest& request) {
    return support::path_param(request, "jobId");
}

ApiResponse no_such_job(const std::string& job_id) {
    return support::no_such("job", job_id);
}

}  // namespace

// Answers as soon as the run is scheduled, with the revision and not the job id; a client finds
// the job through the list or status route.
ApiResponse start_job(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    state.jobs->project_jobs(project->id, project->session)->start_job();
    return support::revision_ack_response(project->session->revision());
}

// A project has at most one current job, so the array holds one entry or none. A project that
// never started a job gives "[]", not an error.
ApiResponse list_jobs(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    std::string body = "[";
    if (const auto jobs = state.jobs->find_project_jobs(project->id)) {
        if (const auto job = jobs->current_job())
            records::job_to_json(body, *job);
    }
    body.push_back(']');
    return support::json_response(200, std::move(body));
}

// Compares with the current job alone: once another job has replaced it, an old id gets the same
// answer as an unknown one.
ApiResponse get_job(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    const std::string job_id = job_id_param(request);
    if (const auto jobs = state.jobs->find_project_jobs(project->id)) {
        // The job is a copy taken under the job lock, so the comparison and the JSON see one
        // consistent state.
        if (const auto job = jobs->current_job(); job && job->id == job_id) {
            std::string body;
            records::job_to_json(body, *job);
            return support::json_response(200, std::move(body));
        }
    }
    return no_such_job(job_id);
}

// Answers 202 because cancelling is a request: the flag is raised here, and the job ends when the
// engine reports it.
ApiResponse cancel_job(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    const std::string job_id = job_id_param(request);
    const auto jobs = state.jobs->find_project_jobs(project->id);
    // A project without a job record and an id that does not match give the same answer.
    if (!jobs || !jobs->cancel_job(job_id))
        return no_such_job(job_id);
    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    e.key("job_id");
    e.string(job_id);
    e.key("cancelling");
    e.boolean(true);
    e.end_object();
    return support::json_response(202, std::move(body));
}

// Runs the checks on the project as it stands and schedules no generation.
ApiResponse validate_toolpaths(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    std::vector<rid_uri::check::ValidationIssue> issues;
    {
        // The shared lock lets other readers in but keeps exclusive holders of write_lock out for
        // the whole check. The issues are held by value, so the JSON is built after the lock is
        // released.
        std::shared_lock lock(project->session->write_lock);
        const auto& engine = project->session->project();
        const rid_uri::project::SharedMachine machine = engine->machine();
        issues = rid_uri::check::check_project(*engine, *machine);
    }
    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    // Failed checks still answer 200; the client has to read this flag, not the status code.
    e.key("ok");
    e.boolean(rid_uri::check::passes(issues));
    e.key("issues");
    records::write_validation_issues(e, issues);
    e.end_object();
    return support::json_response(200, std::move(body));
}

ApiResponse get_toolpath_status(const ToolpathRoutesState& state, const ApiRequest& request) {
    auto project = support::project_from_path(*state.registry, request);
    if (!project)
        return std::move(project.error());
    const ToolpathStatus status = toolpath_status(*state.jobs, project->id, project->session);
    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    e.key("state");
    e.string(to_string(status.state));
    // Keys without a value are written as null, so the object keeps the same shape in each state.
    e.key("last_job_id");
    if (status.last_job_id)
        e.string(*status.last_job_id);
    else
        e.null();
    e.key("error");
    if (status.error)
        e.string(*status.error);
    else
        e.null();
    e.key("effective_voxel_resolution");
    e.number(status.effective_voxel_resolution);
    e.end_object();
    return support::json_response(200, std::move(body));
}

// Each handler is a plain function taking state and request; the router wants a callable taking
// just the request, so a lambda closes over the rest.
std::vector<server::RouteEntry> toolpath_routes(std::shared_ptr<const ToolpathRoutesState> state) {
    using server::Method;
    using Body = ApiResponse (*)(const ToolpathRoutesState&, const ApiRequest&);
    struct Row {
        std::string_view path;
        std::string_view operation;
        Method method;
        Body body;
    };
    // Static storage keeps the table alive after the return. A new route needs one row here and a
    // handler with the Body signature. Paths may repeat as long as the method differs, as with
    // startJob and listJobs.
    static constexpr Row kRows[] = {
        {"/projects/{id}/toolpaths/jobs", "startJob", Method::Post, &start_job},
        {"/projects/{id}/toolpaths/jobs", "listJobs", Method::Get, &list_jobs},
        {"/projects/{id}/toolpaths/jobs/{jobId}", "getJob", Method::Get, &get_job},
        {"/projects/{id}/toolpaths/jobs/{jobId}:cancel", "cancelJob", Method::Post, &cancel_job},
        {"/projects/{id}/toolpaths:validate", "validateToolpaths", Method::Post,
         &validate_toolpaths},
        {"/projects/{id}/toolpaths/status", "getToolpathStatus", Method::Get, &get_toolpath_status},
        {"/projects/{id}/toolpaths/stats", "getToolpathStats", Method::Get, &get_toolpath_stats},
        {"/projects/{id}/toolpaths/geometry", "getToolpathGeometry", Method::Get,
         &get_toolpath_geometry},
        {"/projects/{id}/toolpaths/voxels", "getToolpathVoxels", Method::Get, &get_toolpath_voxels},
        {"/projects/{id}/toolpaths/overcut-regions", "getOvercutRegions", Method::Get,
         &get_overcut_regions},
        {"/projects/{id}/toolpaths/collision-regions", "getCollisionRegions", Method::Get,
         &get_collision_regions},
    };
    std::vector<server::RouteEntry> routes;
    for (const Row& row : kRows) {
        routes.push_back(
            {row.path, row.operation,
             [state, body = row.body](const ApiRequest& request) { return body(*state, request); },
             row.method});
    }
    return routes;
}

}  // namespace velloran_server::http::toolpaths
