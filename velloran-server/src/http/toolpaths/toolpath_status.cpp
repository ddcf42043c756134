#include "velloran_server/http/toolpaths/toolpath_status.hpp"

#include <algorithm>

#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/stock_stage.hpp"

namespace velloran_server::http::toolpaths {

using rid_uri::generation::GenerationStatus;

std::string_view to_string(Freshness freshness) {
    switch (freshness) {
        case Freshness::None:
            return "none";
        case Freshness::Computing:
            return "computing";
        case Freshness::Ready:
            return "ready";
        case Freshness::Stale:
            return "stale";
        case Freshness::Failed:
            return "failed";
    }
    return "none";
}

namespace {

// The revision a completed job is judged at: the job's own when only
// persistence changes were logged since it started, else the current one.
int64_t effective_revision(core::session::ProjectSession& session, int64_t current,
                           const std::optional<records::JobDto>& job) {
    if (!job || job->revision_at_start >= current)
        return current;
    const auto since = core::session::events_since(session, job->revision_at_start);
    if (!since)
        return current;
    const bool persistence_only =
        std::all_of(since->begin(), since->end(), [](const core::session::LoggedEvent& logged) {
            return logged.event->kind() == core::EventKind::PersistenceChanged;
        });
    return persistence_only ? job->revision_at_start : current;
}

}  // namespace

ToolpathStatus toolpath_status(JobManager& jobs, const std::string& project_id,
                               const std::shared_ptr<core::session::ProjectSession>& session) {
    ToolpathStatus out;
    const auto tracked = jobs.project_jobs(project_id, session)->tracked_job();
    if (tracked)
        out.job = tracked->job;
    out.revision = session->revision();
    const int64_t effective = effective_revision(*session, out.revision, out.job);
    const auto& project = session->project();
    const auto& state = project->generation_state();
    const GenerationStatus status = state->status();
    const bool has_stats = state->stats().has_value();
    const bool automatic = state->auto_generate();
    out.effective_voxel_resolution = rid_uri::project::effective_voxel_resolution(*project);
    if (out.job)
        out.last_job_id = out.job->id;

    const bool running = status >= GenerationStatus::CollectingOperations &&
                         status <= GenerationStatus::ComputingStats;
    // The engine's status and statistics are those of its newest started
    // run. A request made since (a job posted, or a change of the project
    // that reached the scheduler) that no run has taken up yet means the
    // stored toolpath predates it: during the debounce delay a COMPLETE
    // status is the previous run's, and exporting it would write the old
    // program as if it were the new one.
    const uint64_t requested = state->requested_id();
    const bool outdated = requested > state->highest_started_id();
    // Such a request waits in the queue when it is the job's own or when
    // automatic generation queued it; otherwise it was only counted.
    const bool queued = outdated && (automatic || (tracked && tracked->generation == requested));
    if (running || queued) {
        out.state = Freshness::Computing;
    } else if (status == GenerationStatus::Failed) {
        out.state = Freshness::Failed;
        out.error = out.job && out.job->error ? out.job->error->message : "generation failed";
    } else if (outdated) {
        const auto segments = state->toolpath_segments();
        const bool holds_result = has_stats || (segments && !segments->empty());
        out.state = holds_result ? Freshness::Stale : Freshness::None;
    } else if (status == GenerationStatus::Complete && out.job) {
        if (effective == out.job->revision_at_start)
            out.state = Freshness::Ready;
        else
            out.state = automatic ? Freshness::Computing : Freshness::Stale;
    } else {
        out.state = has_stats ? Freshness::Ready : Freshness::None;
    }
    return out;
}

}  // namespace velloran_server::http::toolpaths
