/*
 * Mirrors the engine's generation runs as jobs, keeping one current job per project and publishing
 * its changes. start_job schedules a run and records its generation id; the engine's property
 * events then call track_generation, which copies status, progress and errors into the job under
 * mutex_. JobManager keeps the per-project objects in a table that its close hook holds weakly.
 * Session and event source are held weakly as well, so tracking does not keep a project alive.
 */
#include "velloran_server/http/toolpaths/job_manager.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "velloran_server/core/exceptions/capture.hpp"

namespace velloran_server::http::toolpaths {

using records::JobDto;
using records::JobState;
using rid_uri::generation::GenerationStatus;

namespace {

// What the engine's fatal-fault run records as its error.
constexpr std::string_view kPanicMessage = "Toolpath generation panicked";

// The cast holds while both enums list their values in step; a stage added to one must be added at
// the same place in the other.
JobState job_state_of(GenerationStatus status) {
    // The job states are the generation stages in the same order.
    return static_cast<JobState>(static_cast<uint8_t>(status));
}

// Counts beyond 32 bits stop at the top instead of wrapping: 3000000000 becomes 2147483647.
int32_t capped_count(uint64_t count) {
    return static_cast<int32_t>(
        std::min<uint64_t>(count, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

// Relies on the enum's order: every stage declared between these two, both included, counts as
// running.
bool is_running(GenerationStatus status) {
    return status >= GenerationStatus::CollectingOperations &&
           status <= GenerationStatus::ComputingStats;
}

}  // namespace

ProjectJobs::ProjectJobs(std::string project_id,
                         std::weak_ptr<core::session::ProjectSession> session,
                         JobPublisher publisher, lib_service::ServerClock clock)
    : project_id_(std::move(project_id)),
      session_(std::move(session)),
      publisher_(std::move(publisher)),
      clock_(std::move(clock)) {}

// Unregisters what make_project_jobs added. If the event source is already gone there is nothing
// to remove.
ProjectJobs::~ProjectJobs() {
    if (const auto support = support_.lock()) {
        for (const auto id : listeners_)
            support->remove_listener(id);
    }
}

// The listeners need a weak_ptr to the finished shared object, which the constructor cannot
// supply, so they are added here. Capturing it weakly avoids a cycle and turns a late event into a
// no-op. With no session the object is returned without listeners.
std::shared_ptr<ProjectJobs> make_project_jobs(
    std::string project_id, const std::shared_ptr<core::session::ProjectSession>& session,
    JobPublisher publisher, lib_service::ServerClock clock) {
    auto jobs = std::make_shared<ProjectJobs>(std::move(project_id), session, std::move(publisher),
                                              std::move(clock));
    if (!session)
        return jobs;
    const auto& support = session->project()->events();
    jobs->support_ = support;
    for (const char* name : {"generationStatus", "generationProgress", "toolpath"}) {
        jobs->listeners_.push_back(support->add_listener(
            std::string(name), [weak = std::weak_ptr<ProjectJobs>(jobs)](
                                   const rid_uri::property::PropertyChangeEvent&) {
                if (const auto alive = weak.lock())
                    alive->track_generation();
            }));
    }
    return jobs;
}

std::optional<JobDto> ProjectJobs::current_job() const {
    std::lock_guard lock(mutex_);
    return job_;
}

// Copies the job and its generation id under one lock, so the two belong together.
std::optional<ProjectJobs::TrackedJob> ProjectJobs::tracked_job() const {
    std::lock_guard lock(mutex_);
    if (!job_)
        return std::nullopt;
    return TrackedJob{*job_, last_generation_};
}

// Takes no lock, because track_generation calls it while already holding mutex_. With the session
// gone, revision_at_start keeps its default.
JobDto ProjectJobs::new_job() const {
    JobDto job;
    if (const auto session = session_.lock())
        job.revision_at_start = session->revision();
    job.id = lib_base::new_uuid_string();
    job.project_id = project_id_;
    job.state = JobState::Idle;
    job.created_at = clock_();
    return job;
}

void ProjectJobs::publish(core::JobPhase phase, const JobDto& job) const {
    if (publisher_)
        publisher_(project_id_, core::ProjectEvent(core::events::ToolpathJob{phase, job}));
}

// Scheduling, storing and publishing happen under one lock, so track_generation cannot pair the
// new run with the old job, and Started goes out before any progress of this job. The publisher
// must therefore not call back into methods that take mutex_.
void ProjectJobs::start_job() {
    JobDto job = new_job();
    std::lock_guard lock(mutex_);
    uint64_t generation = 0;
    if (const auto session = session_.lock()) {
        generation = rid_uri::generation::schedule_generation(
            session->project()->generation_state(), /*automatic=*/false);
    }
    // A job that was there, finished or not, is dropped without an event;
    // the engine cancels its run.
    job_ = job;
    last_generation_ = generation;
    publish(core::JobPhase::Started, job);
}

// Raises the engine's cancel flag; the job's own state changes later, when track_generation sees
// the status. True means that the id matched, which it also does for a finished job.
bool ProjectJobs::cancel_job(const std::string& job_id) {
    bool matched = false;
    {
        std::lock_guard lock(mutex_);
        matched = job_ && job_->id == job_id;
    }
    if (matched) {
        if (const auto session = session_.lock())
            session->project()->generation_state()->cancel_flag().store(true);
    }
    return matched;
}

// Runs on each engine event and reads the engine's present state instead of the event's content,
// so repeated events do no harm.
void ProjectJobs::track_generation() {
    const auto session = session_.lock();
    if (!session)
        return;
    const auto state = session->project()->generation_state();
    for (;;) {
        std::unique_lock lock(mutex_);
        if (!job_)
            return;
        const uint64_t newest = state->highest_started_id();
        const GenerationStatus status = state->status();
        // For example, the job waits for generation 5 while 4 is still reporting: 4 < 5, so the
        // event is not the job's.
        if (newest < last_generation_)
            return;  // the job's generation has not started; older runs are ignored
        if (!job_->completed_at) {
            // A newer run that starts before the job has finished is taken over by the same job.
            last_generation_ = newest;
            const auto progress = state->progress();
            if (progress) {
                job_->progress = records::JobProgressDto{
                    progress->operation_name, capped_count(progress->current),
                    capped_count(progress->total),
                    static_cast<int32_t>(rid_uri::generation::overall_percent(progress))};
            } else {
                job_->progress.reset();
            }
            std::shared_ptr<const rid_uri::CamError> failure;
            if (status == GenerationStatus::Failed) {
                // Kept beyond the lock, so the capture below can use it after unlocking.
                failure = state->error();
                job_->state = JobState::Failed;
                if (failure) {
                    std::string message = failure->to_string();
                    const bool fatal = message == kPanicMessage;
                    job_->error =
                        records::JobErrorDto{fatal ? "fatal" : "planner", std::move(message)};
                } else {
                    job_->error = records::JobErrorDto{"planner", "generation failed"};
                }
            } else {
                job_->error.reset();
                job_->state = job_state_of(status);
            }
            const bool finished = status == GenerationStatus::Complete ||
                                  status == GenerationStatus::Cancelled ||
                                  status == GenerationStatus::Failed;
            // This timestamp is what marks the job as finished; later events skip this branch.
            if (finished)
                job_->completed_at = clock_();
            // The copy lets capture and publishing run without mutex_ held.
            const JobDto copy = *job_;
            lock.unlock();
            if (failure) {
                core::exceptions::capture_exception(
                    "toolpath-job", project_id_, core::exceptions::ServerError::engine(*failure),
                    nlohmann::ordered_json{{"job_id", copy.id}}, true);
            }
            core::JobPhase phase = core::JobPhase::Progress;
            if (status == GenerationStatus::Complete)
                phase = core::JobPhase::Completed;
            else if (status == GenerationStatus::Cancelled)
                phase = core::JobPhase::Cancelled;
            else if (status == GenerationStatus::Failed)
                phase = core::JobPhase::Failed;
            publish(phase, copy);
            return;
        }
        // Equal ids mean another event from the run that already finished the job.
        if (newest == last_generation_)
            return;
        // A newer generation started after the job finished: with automatic
        // generation on, a running one becomes the next job.
        if (!state->auto_generate() || !is_running(status))
            return;
        const JobDto job = new_job();
        // last_generation_ still holds the older id, and the new job has no completion time. If 5
        // finished and 6 runs, this pass publishes Started, and the next one moves the id to 6 and
        // publishes the run's state.
        job_ = job;
        lock.unlock();
        publish(core::JobPhase::Started, job);
        // Again at once, taking the new job to the running stage.
    }
}

JobManager::JobManager(JobPublisher publisher, lib_service::ServerClock clock)
    : publisher_(std::move(publisher)),
      clock_(std::move(clock)),
      table_(std::make_shared<JobTable>()) {}

// Lookup and creation share the table lock, so concurrent callers get the same object. An existing
// entry keeps the session it was made with; the argument is then unused.
std::shared_ptr<ProjectJobs> JobManager::project_jobs(
    const std::string& project_id, const std::shared_ptr<core::session::ProjectSession>& session) {
    std::lock_guard lock(table_->mutex);
    auto& entry = table_->projects[project_id];
    if (!entry)
        entry = make_project_jobs(project_id, session, publisher_, clock_);
    return entry;
}

std::shared_ptr<ProjectJobs> JobManager::find_project_jobs(const std::string& project_id) const {
    std::lock_guard lock(table_->mutex);
    const auto it = table_->projects.find(project_id);
    return it == table_->projects.end() ? nullptr : it->second;
}

void JobManager::forget_project_jobs(const std::string& project_id) {
    // Declared before the lock so that it is destroyed after it: the ProjectJobs destructor, which
    // removes listeners, then runs with the table unlocked.
    std::shared_ptr<ProjectJobs> dropped;
    std::lock_guard lock(table_->mutex);
    const auto it = table_->projects.find(project_id);
    if (it == table_->projects.end())
        return;
    dropped = std::move(it->second);
    table_->projects.erase(it);
}

// The hook holds the table weakly, so it may outlive the manager and then does nothing.
core::registry::ProjectRegistry::ClosedHook JobManager::close_hook() const {
    return [weak = std::weak_ptr<JobTable>(table_)](const std::string& id) {
        const auto table = weak.lock();
        if (!table)
            return;
        // Declared ahead of the lock for the same reason as in forget_project_jobs.
        std::shared_ptr<ProjectJobs> dropped;
        std::lock_guard lock(table->mutex);
        const auto it = table->projects.find(id);
        if (it == table->projects.end())
            return;
        dropped = std::move(it->second);
        table->projects.erase(it);
    };
}

}  // namespace velloran_server::http::toolpaths
