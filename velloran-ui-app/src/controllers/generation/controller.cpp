/*
 * Starts, cancels and tracks toolpath generation for the bound project. News arrives two ways: the
 * listener turns session events into job_event calls, and a follow loop reads the status from the
 * server. In that loop schedule_follow waits, follow_if_active checks the binding and moves to the
 * session's thread, and post_apply brings the result back to apply, then schedules the next round
 * while work is active. Both ways update the running job id and call the same callbacks. Separate
 * mutexes guard the callbacks, the scheduler, the job id and the binding.
 */
#include <utility>

#include "lib_base/log.hpp"
#include "lib_ui_kit/task_thread.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/toolpaths.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_ui_app/controllers/generation.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::generation {

// Any state other than these three counts as still running, including one this code does not know.
bool job_state_terminal(std::string_view state) {
    return state == "complete" || state == "cancelled" || state == "failed";
}

bool job_running(const std::optional<JobDto>& job) {
    return job && !job_state_terminal(job->state);
}

// Either sign is enough: with the last job "complete" but the status still "computing", the pair
// stays active and the follow goes on.
bool pair_active(const ToolpathStatusDto& status, const std::optional<JobDto>& job) {
    return job_running(job) || status.state == "computing";
}

// Without a task thread the task runs right here, so the caller then waits through its reads and
// pauses.
void run_on_session_thread(const std::shared_ptr<SessionHandle>& session, lib_ui_kit::Task task) {
    if (const auto& thread = session->task_thread()) {
        lib_ui_kit::post_task(*thread, std::move(task));
        return;
    }
    task();
}

// ---- the listener ---------------------------------------------------------

void GenerationListener::on_job_started(const JobDto& job) {
    // The listener does not keep the controller alive; an event that arrives after it is gone is
    // dropped. The same holds for the other events.
    if (auto controller = controller_.lock())
        controller->job_event(job, std::optional<std::string>(job.id), kGeneratingNotice, false);
}

void GenerationListener::on_job_progress(const JobDto& job) {
    // A bare nullopt leaves the running id as it is, since progress does not change which job
    // runs.
    if (auto controller = controller_.lock())
        controller->job_event(job, std::nullopt, kGeneratingNotice, false);
}

void GenerationListener::on_job_completed(const JobDto& job) {
    // An empty optional<string> is not nullopt here: it fills the outer optional with an empty
    // inner one, which clears the running id. This is also the only event that reports the
    // toolpath as settled.
    if (auto controller = controller_.lock())
        controller->job_event(job, std::optional<std::string>(), kGeneratedNotice, true);
}

void GenerationListener::on_job_cancelled(const JobDto& job) {
    if (auto controller = controller_.lock())
        controller->job_event(job, std::optional<std::string>(), kCancelledNotice, false);
}

void GenerationListener::on_job_failed(const JobDto& job) {
    if (auto controller = controller_.lock())
        controller->job_event(job, std::optional<std::string>(), kFailedNotice, false);
}

// ---- the controller -------------------------------------------------------

GenerationController::GenerationController(
    std::shared_ptr<services::tabs::ActiveSessionSlot> active, NoticeSink notice_sink,
    std::shared_ptr<lib_ui_kit::Scheduler> scheduler)
    : active_(std::move(active)),
      notice_sink_(std::move(notice_sink)),
      scheduler_(std::move(scheduler)) {}

// Each callback is wrapped in a shared pointer so that a caller can copy it under the lock and run
// it after unlocking; one replaced during a call stays alive until the call returns. An empty
// function is stored as null and skipped.
void GenerationController::set_callbacks(SettledCallback on_settled, JobCallback on_job,
                                         StatusCallback on_status) {
    std::lock_guard lock(callbacks_mutex_);
    on_settled_ =
        on_settled ? std::make_shared<const SettledCallback>(std::move(on_settled)) : nullptr;
    on_job_ = on_job ? std::make_shared<const JobCallback>(std::move(on_job)) : nullptr;
    on_status_ = on_status ? std::make_shared<const StatusCallback>(std::move(on_status)) : nullptr;
}

void GenerationController::notice(std::string_view text) const {
    if (notice_sink_)
        notice_sink_(text);
}

// The binding lives in follower_, which bound_session reads under the follower's own mutex;
// follow_if_active depends on it to end an old follow.
void GenerationController::bind_session(const std::shared_ptr<GenerationListener>& listener,
                                        const std::shared_ptr<SessionHandle>& session) {
    library::follow_session(follower_, listener, session);
}

std::shared_ptr<SessionHandle> GenerationController::bound_session() const {
    std::lock_guard lock(follower_.mutex);
    return follower_.session;
}

// Returns a copy, so the caller holds no lock and the id may already be out of date when it is
// used.
std::optional<std::string> GenerationController::running_job_id() const {
    std::lock_guard lock(running_mutex_);
    return running_job_id_;
}

void GenerationController::set_running_job_id(std::optional<std::string> id) {
    std::lock_guard lock(running_mutex_);
    running_job_id_ = std::move(id);
}

void GenerationController::call_on_job(const std::optional<JobDto>& job) const {
    // Copy under the lock, call outside it: a callback may then call set_callbacks without
    // deadlocking. The two methods below work the same way.
    std::shared_ptr<const JobCallback> callback;
    {
        std::lock_guard lock(callbacks_mutex_);
        callback = on_job_;
    }
    if (callback)
        (*callback)(job);
}

void GenerationController::call_on_status(const ToolpathStatusDto& status) const {
    std::shared_ptr<const StatusCallback> callback;
    {
        std::lock_guard lock(callbacks_mutex_);
        callback = on_status_;
    }
    if (callback)
        (*callback)(status);
}

void GenerationController::call_on_settled() const {
    std::shared_ptr<const SettledCallback> callback;
    {
        std::lock_guard lock(callbacks_mutex_);
        callback = on_settled_;
    }
    if (callback)
        (*callback)();
}

// Uses the injected scheduler, else the UI timer. With neither, the follow happens at once,
// without the delay.
void GenerationController::schedule_follow(const std::shared_ptr<SessionHandle>& session) {
    std::shared_ptr<lib_ui_kit::Scheduler> scheduler;
    {
        std::lock_guard lock(scheduler_mutex_);
        scheduler = scheduler_;
    }
    if (!scheduler)
        scheduler = lib_ui_kit::ui_timer();
    if (!scheduler) {
        follow_if_active(session);
        return;
    }
    // shared_from_this needs the controller to be owned by a shared_ptr; the captured pointer
    // keeps it alive until the timer fires.
    scheduler->schedule_after(
        [self = shared_from_this(), session] { self->follow_if_active(session); },
        std::chrono::duration_cast<std::chrono::nanoseconds>(kFollowDelay));
}

void GenerationController::follow_if_active(const std::shared_ptr<SessionHandle>& session) {
    // The binding moved on (or never was): this project's follow ends.
    const std::shared_ptr<SessionHandle> bound = bound_session();
    // Compares project ids, not handles, so a follow goes on when the same project is bound again
    // through another session object.
    if (!bound || bound->project_id() != session->project_id())
        return;
    run_on_session_thread(
        session, [self = shared_from_this(), session] { follow_toolpath_status(self, session); });
}

void GenerationController::apply(const ToolpathStatusDto& status,
                                 const std::optional<JobDto>& job) {
    // A job that is absent or finished clears the id. It is set before the callbacks so that one
    // asking for running_job_id gets the current value.
    set_running_job_id(job_running(job) ? std::optional<std::string>(job->id) : std::nullopt);
    call_on_job(job);
    call_on_status(status);
    // "stale" counts as settled along with "ready"; "computing" does not.
    if (status.state == "ready" || status.state == "stale")
        call_on_settled();
}

// running has three meanings: nullopt keeps the id, an empty inner value clears it, and a string
// sets it.
void GenerationController::job_event(const JobDto& job,
                                     std::optional<std::optional<std::string>> running,
                                     std::string_view notice_text, bool settled) {
    if (running)
        set_running_job_id(std::move(*running));
    notice(notice_text);
    call_on_job(job);
    if (settled)
        call_on_settled();
}

// ---- start and cancel -----------------------------------------------------

std::string failed_start_notice(const velloran_client::ClientError& error) {
    // The server's own message is preferred when there is one: "no stock" gives kFailedNotice
    // followed by ": no stock". Other failures use the formatted client error.
    const bool has_message = error.kind == velloran_client::ClientError::Kind::Api &&
                             error.api.error && !error.api.error->message.empty();
    return std::string(kFailedNotice) + ": " +
           (has_message ? error.api.error->message : velloran_client::fmt_client_error(error));
}

void start_toolpath_job(const std::shared_ptr<SessionHandle>& session,
                        const std::shared_ptr<GenerationController>& controller) {
    // The request is sent only if begin_call succeeds. Both steps write to the same variable, so
    // one branch below handles either failure.
    auto started = session->begin_call("start_toolpath_job");
    if (started)
        started = velloran_client::rest::request_toolpath_job(*session->core().client,
                                                              session->project_id());
    if (!started) {
        lib_base::log::error(kLogTarget, "cannot start toolpath generation: {}",
                             velloran_client::fmt_client_error(started.error()));
        // Where "Generating toolpaths…" stood: the user pressed Generate and
        // must see that nothing started, and why.
        session->ui_executor([controller, text = failed_start_notice(started.error())] {
            controller->notice(text);
        });
        return;
    }
    // The first follow-up comes kFollowDelay after the server's answer; the
    // replica is not awaited.
    session->ui_executor([controller, session] { controller->schedule_follow(session); });
}

// A failure is only logged. The running id is not touched here; it changes when the cancelled
// event or a later apply comes in. For project "p1" and job "j7" the path is
// "/projects/p1/toolpaths/jobs/j7:cancel".
void cancel_toolpath_job(const std::string& job_id, const std::shared_ptr<SessionHandle>& session) {
    auto cancelled = session->begin_call("cancel_toolpath_job");
    if (cancelled)
        cancelled = velloran_client::rest::send_write_no_content(
            *session->core().client, "POST",
            "/projects/" + session->project_id() + "/toolpaths/jobs/" + job_id + ":cancel",
            std::nullopt);
    if (!cancelled)
        lib_base::log::error(kLogTarget, "cannot cancel toolpath generation: {}",
                             velloran_client::fmt_client_error(cancelled.error()));
}

}  // namespace velloran_ui_app::controllers::generation
