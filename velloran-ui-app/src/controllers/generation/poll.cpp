// The follow-up reads of the toolpath status and the running job, on the
// session's task thread; the results go back to the UI thread.

#include <thread>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/generation.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::generation {

namespace {

// The status is read first because it names the job to read. These are two requests, so the job
// can be slightly newer than the status; if either fails, the whole pair fails.
ClientResult<StatusAndJob> read_status_and_job(SessionHandle& session) {
    auto status = session.toolpath_status();
    if (!status)
        return std::unexpected(std::move(status.error()));
    // No job id means there is no job to ask for, which is a valid answer and not an error.
    if (!status->last_job_id)
        return StatusAndJob{std::move(*status), std::nullopt};
    auto job = session.toolpath_job(*status->last_job_id);
    if (!job)
        return std::unexpected(std::move(job.error()));
    return StatusAndJob{std::move(*status), std::move(*job)};
}

// Log text only: a job in state "failed" prints as Some("failed"), a missing one as None.
std::string job_state_debug(const std::optional<JobDto>& job) {
    return job ? "Some(\"" + job->state + "\")" : "None";
}

}  // namespace

// Reads the pair again from the start on each try and returns the last error when the tries run
// out. With three attempts there are at most two pauses, each blocking the calling thread.
ClientResult<StatusAndJob> fetch_status_and_job(SessionHandle& session) {
    for (int attempt = 1;; ++attempt) {
        auto pair = read_status_and_job(session);
        if (pair || attempt >= kReadAttempts)
            return pair;
        std::this_thread::sleep_for(kReadPause);
    }
}

void GenerationController::post_apply(const std::shared_ptr<SessionHandle>& session,
                                      StatusAndJob pair) {
    // Worked out before pair is moved into the closure, where it could no longer be read here.
    const bool active = pair_active(pair.status, pair.job);
    session->ui_executor([self = shared_from_this(), session, pair = std::move(pair), active] {
        // Applied before the next round is scheduled, so the callbacks see this result first. Once
        // the pair is inactive nothing is scheduled and the loop ends.
        self->apply(pair.status, pair.job);
        if (active)
            self->schedule_follow(session);
    });
}

// One round of the follow loop, run where run_on_session_thread puts it because it may sleep
// between tries.
void follow_toolpath_status(const std::shared_ptr<GenerationController>& controller,
                            const std::shared_ptr<SessionHandle>& session) {
    auto pair = fetch_status_and_job(*session);
    if (!pair) {
        lib_base::log::debug(kPollTarget, "cannot poll the toolpath job: {}",
                             velloran_client::fmt_client_error(pair.error()));
        // Retried every kFollowDelay while the project stays bound.
        session->ui_executor([controller, session] { controller->schedule_follow(session); });
        return;
    }
    controller->post_apply(session, std::move(*pair));
}

// Reads the state once, outside the loop; through post_apply it starts the loop if a job turns out
// to be active. Unlike a follow round, a failed resync is not scheduled again.
void GenerationController::resync(const std::shared_ptr<SessionHandle>& session) {
    run_on_session_thread(session, [self = shared_from_this(), session] {
        auto pair = fetch_status_and_job(*session);
        if (!pair) {
            lib_base::log::debug(kLogTarget,
                                 "cannot resync the toolpath status of the active project: {}",
                                 velloran_client::fmt_client_error(pair.error()));
            return;
        }
        lib_base::log::debug(kLogTarget, "resynced the toolpath: status {}, job {}",
                             pair->status.state, job_state_debug(pair->job));
        self->post_apply(session, std::move(*pair));
    });
}

// Refreshes the status alone: the job, the running id and the settled callback are left out, and
// no follow is started.
void GenerationController::reread_status(const std::shared_ptr<SessionHandle>& session) {
    run_on_session_thread(session, [self = shared_from_this(), session] {
        ClientResult<ToolpathStatusDto> status = session->toolpath_status();
        // The read above counts as the first attempt, so three attempts mean at most two more
        // reads here.
        for (int attempt = 1; !status && attempt < kReadAttempts; ++attempt) {
            std::this_thread::sleep_for(kReadPause);
            status = session->toolpath_status();
        }
        if (!status) {
            lib_base::log::debug(kLogTarget, "cannot read the toolpath status after a change: {}",
                                 velloran_client::fmt_client_error(status.error()));
            return;
        }
        session->ui_executor([self, status = std::move(*status)] { self->call_on_status(status); });
    });
}

}  // namespace velloran_ui_app::controllers::generation
