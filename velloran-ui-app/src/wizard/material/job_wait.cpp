/*
 * Computes toolpaths for a tuning grid on the server, waits for the job to end and writes the
 * resulting G-code to a file. Job endings arrive by two routes: a project listener that pushes
 * them into a channel, and a poll of the job list between waits. A cancelled job is requested
 * again up to a limit, while a failure or a timeout ends the export at once. The listener must be
 * registered before the first request, and it is removed when the export returns.
 */
#include "velloran_ui_app/wizard/material/job_wait.hpp"

#include <algorithm>
#include <thread>

#include "lib_base/atomic_file.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/export.hpp"
#include "velloran_client/rest/toolpaths.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

namespace project = velloran_client::project;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
using Clock = std::chrono::steady_clock;

// Removes the listener from the replica when the export ends, on every path.
class ListenerRegistration {
  public:
    ListenerRegistration(project::ReplicaCore& core,
                         std::shared_ptr<project::ProjectListener> listener)
        : core_(core), listener_(std::move(listener)) {
        project::add_project_listener(core_, listener_);
    }
    // Removal identifies the listener by its address, which is why the shared pointer is kept
    // until this point.
    ~ListenerRegistration() { project::remove_project_listener(core_, listener_.get()); }
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;

  private:
    // Held by reference, so the replica must outlive the registration. In export_grid_gcode the
    // caller's grid keeps it alive.
    project::ReplicaCore& core_;
    const std::shared_ptr<project::ProjectListener> listener_;
};

// One job, from its request to its end (or the deadline).
std::expected<std::optional<JobOutcome>, std::string> wait_for_one_job(
    JobOutcomeChannel& channel, const JobWaitCalls& calls, const JobWaitLimits& limits) {
    if (auto started = calls.start_job(); !started)
        return std::unexpected(std::move(started.error()));
    // The time allowed starts once the request has been accepted. A steady clock keeps changes to
    // the system time from moving the deadline.
    const auto deadline = Clock::now() + limits.per_attempt;
    for (;;) {
        // The wait is cut into slices so that polling gets its turn. With 700 ms left and a 500 ms
        // slice, the first wait is 500 ms and the next at most 200 ms. Clamping at zero avoids a
        // negative wait after a slow poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - Clock::now(), Clock::duration::zero()));
        const auto slice = std::min(left, limits.slice);
        if (auto outcome = channel.receive_for(slice))
            return outcome;
        // Covers an ending that the listener did not deliver.
        if (auto outcome = calls.poll())
            return outcome;
        // Tested after the poll, so a job that ends right at the deadline is still noticed. An
        // empty optional means timeout, as distinct from the error of a failed request.
        if (Clock::now() >= deadline)
            return std::optional<JobOutcome>();
    }
}

}  // namespace

void JobOutcomeChannel::send(JobOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(outcome);
    }
    arrived_.notify_all();
}

std::optional<JobOutcome> JobOutcomeChannel::receive_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and also outcomes queued before the wait began, which
    // return without waiting.
    if (!arrived_.wait_for(lock, wait, [this] { return !outcomes_.empty(); }))
        return std::nullopt;
    const JobOutcome outcome = outcomes_.front();
    outcomes_.pop_front();
    return outcome;
}

void JobOutcomeChannel::drain() {
    std::lock_guard lock(mutex_);
    outcomes_.clear();
}

void JobWaitListener::on_job_completed(const records::JobDto&) {
    channel_->send(JobOutcome::Complete);
}

void JobWaitListener::on_job_failed(const records::JobDto&) {
    channel_->send(JobOutcome::Failed);
}

void JobWaitListener::on_job_cancelled(const records::JobDto&) {
    channel_->send(JobOutcome::Cancelled);
}

std::optional<JobOutcome> last_job_outcome(std::span<const records::JobDto> jobs) {
    // Only the last entry in the list is judged. For states complete, cancelled, running the
    // answer is no outcome, so the caller goes on waiting.
    if (jobs.empty())
        return std::nullopt;
    const std::string& state = jobs.back().state;
    if (state == "complete")
        return JobOutcome::Complete;
    if (state == "failed")
        return JobOutcome::Failed;
    if (state == "cancelled")
        return JobOutcome::Cancelled;
    return std::nullopt;
}

std::expected<void, std::string> wait_for_toolpath_job(JobOutcomeChannel& channel,
                                                       const JobWaitCalls& calls,
                                                       JobWaitLimits limits) {
    for (int attempt = 0; attempt < limits.attempts; ++attempt) {
        // One ending can be seen by the poll and also queued by the listener. Without the drain, a
        // leftover "cancelled" would end the next attempt as soon as it began.
        channel.drain();
        auto outcome = wait_for_one_job(channel, calls, limits);
        if (!outcome)
            return std::unexpected(std::move(outcome.error()));
        if (!*outcome)
            return std::unexpected(std::string(kJobTimedOut));
        switch (**outcome) {
            case JobOutcome::Complete:
                return {};
            case JobOutcome::Failed:
                return std::unexpected(std::string(kJobFailed));
            case JobOutcome::Cancelled:
                // Leaves the switch, not the loop, so the next attempt requests a new job.
                break;
        }
    }
    return std::unexpected(std::string(kJobsCancelled));
}

std::expected<void, std::string> write_grid_program(const records::GcodeExportDto& exported,
                                                    const std::filesystem::path& path) {
    // Only the first program is written, and it must carry its G-code text.
    if (exported.programs.empty() || !exported.programs.front().gcode)
        return std::unexpected(std::string(kNoProgram));
    // Through a temporary file: a failed write leaves an older program at
    // the chosen path as it was.
    return lib_base::write_file_atomic(path, *exported.programs.front().gcode);
}

std::expected<void, std::string> export_grid_gcode(const GridRun& grid,
                                                   const std::filesystem::path& path) {
    const project::ProjectReplica& replica = grid.replica;
    if (!replica.client || !replica.core)
        return std::unexpected(std::string("the grid project is not open"));
    const rest::ApiClient& client = *replica.client;
    const std::string& project_id = replica.project_id;

    auto channel = std::make_shared<JobOutcomeChannel>();
    // In place before any job is requested, so an ending that arrives at once is queued rather
    // than lost. The listener shares ownership of the channel.
    const ListenerRegistration registration(*replica.core,
                                            std::make_shared<JobWaitListener>(channel));
    const JobWaitCalls calls{
        .start_job = [&]() -> std::expected<void, std::string> {
            if (auto started = rest::request_toolpath_job(client, project_id); !started)
                return std::unexpected(velloran_client::fmt_client_error(started.error()));
            return {};
        },
        .poll = [&]() -> std::optional<JobOutcome> {
            const auto jobs = rest::fetch_toolpath_jobs(client, project_id);
            // A failed fetch counts as no news: the wait goes on until an event, a later poll or
            // the deadline.
            return jobs ? last_job_outcome(*jobs) : std::nullopt;
        },
    };
    if (auto waited = wait_for_toolpath_job(*channel, calls); !waited)
        return waited;

    // The G-code has to be asked for explicitly, since write_grid_program takes it from the
    // response.
    const records::GcodeExportRequest request{
        .z_datum = std::nullopt, .per_tool_files = std::nullopt, .include_gcode = true};
    const auto exported = rest::request_gcode_export(client, project_id, request);
    if (!exported)
        return std::unexpected(velloran_client::fmt_client_error(exported.error()));
    return write_grid_program(*exported, path);
}

}  // namespace velloran_ui_app::wizard::material
