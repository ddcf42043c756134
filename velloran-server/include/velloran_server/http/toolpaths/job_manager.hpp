#pragma once
// Toolpath jobs: the server's record of a generation a client asked for.
// Generation is whole-project and runs on the engine's workers; a job
// follows the engine's "generationStatus", "generationProgress" and
// "toolpath" notifications through the stages and announces each change to
// the project's event-stream subscribers as a toolpath.job event. A project
// keeps one job, the current one; a new start replaces it without an event.
//
// Locking: the manager's table mutex only for a lookup, insert or removal
// (a new entry's listeners are registered under it). Each project's mutex
// guards its job and the newest generation it follows; under it the
// generation state's locks and the session's state mutex are taken for one
// read each, never the other way round. start_job publishes "started" under
// the mutex and the tracker publishes after releasing it, so a job's
// "started" always precedes its first progress event.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib_service/clock.hpp"
#include "rid_uri/property/property_change.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::http::toolpaths {

inline constexpr std::string_view kJobsTarget = "velloran_server::http::toolpaths";

// Hands a job event to the project's subscribers; must be thread-safe.
using JobPublisher = std::function<void(const std::string& project_id, const core::ProjectEvent&)>;

// The job state of one open project.
class ProjectJobs {
  public:
    ProjectJobs(std::string project_id, std::weak_ptr<core::session::ProjectSession> session,
                JobPublisher publisher, lib_service::ServerClock clock);
    // Takes the generation listeners off the project when it is still alive.
    ~ProjectJobs();
    ProjectJobs(const ProjectJobs&) = delete;
    ProjectJobs& operator=(const ProjectJobs&) = delete;

    const std::string& project_id() const { return project_id_; }
    std::shared_ptr<core::session::ProjectSession> session() const { return session_.lock(); }

    // A copy of the current job.
    std::optional<records::JobDto> current_job() const;
    // The current job with the engine's generation request it follows: the
    // one its start asked for, or the newest run it has followed since.
    struct TrackedJob {
        records::JobDto job;
        uint64_t generation = 0;
    };
    std::optional<TrackedJob> tracked_job() const;
    // A new job record ("idle", created now, the session's revision); changes nothing.
    records::JobDto new_job() const;
    // Replaces the current job by a new one, asks the engine for an explicit
    // generation (run after the project's debounce delay) and publishes
    // "toolpath.job.started".
    void start_job();
    // Whether the current job has this id; when it has and the project is
    // open, raises the generation's cancel flag. The job ends "cancelled"
    // only when the engine reports it.
    bool cancel_job(const std::string& job_id);
    // The tracker the generation listeners run, on the thread that fired.
    void track_generation();

  private:
    friend std::shared_ptr<ProjectJobs> make_project_jobs(
        std::string project_id, const std::shared_ptr<core::session::ProjectSession>& session,
        JobPublisher publisher, lib_service::ServerClock clock);

    void publish(core::JobPhase phase, const records::JobDto& job) const;

    const std::string project_id_;
    const std::weak_ptr<core::session::ProjectSession> session_;
    const JobPublisher publisher_;
    const lib_service::ServerClock clock_;
    // The support the listeners were added to, and their ids.
    std::weak_ptr<rid_uri::property::PropertyChangeSupport> support_;
    std::vector<rid_uri::property::ListenerId> listeners_;

    mutable std::mutex mutex_;
    std::optional<records::JobDto> job_;  // guarded by mutex_
    uint64_t last_generation_ = 0;        // guarded by mutex_
};

// A project's job state with its three generation listeners registered on
// the project's change support; each holds it weakly.
std::shared_ptr<ProjectJobs> make_project_jobs(
    std::string project_id, const std::shared_ptr<core::session::ProjectSession>& session,
    JobPublisher publisher, lib_service::ServerClock clock);

// The table of job states, one entry per open project on which a job was
// started or whose toolpath status was read.
struct JobTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<ProjectJobs>> projects;
};

class JobManager {
  public:
    JobManager(JobPublisher publisher, lib_service::ServerClock clock);

    // The project's job state, made (and its listeners registered) when missing.
    std::shared_ptr<ProjectJobs> project_jobs(
        const std::string& project_id,
        const std::shared_ptr<core::session::ProjectSession>& session);
    // The same lookup without making anything.
    std::shared_ptr<ProjectJobs> find_project_jobs(const std::string& project_id) const;
    // Drops the project's job state.
    void forget_project_jobs(const std::string& project_id);

    // The registry's close hook: forgets the closed project's jobs while the
    // table exists, holding it weakly.
    core::registry::ProjectRegistry::ClosedHook close_hook() const;

  private:
    const JobPublisher publisher_;
    const lib_service::ServerClock clock_;
    const std::shared_ptr<JobTable> table_;
};

}  // namespace velloran_server::http::toolpaths
