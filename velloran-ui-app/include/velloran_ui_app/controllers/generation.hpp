#pragma once
// The window's side of toolpath generation: it starts jobs on the server,
// cancels them and follows them. Generation itself runs on the server, one
// whole project at a time; the window never decides on its own to
// regenerate. One controller serves the whole window and is bound to at
// most one project session, the active tab's.
//
// The controller learns about a job in two ways, both always in use: its
// listener hears the bound project's five job events (also of jobs the
// server started itself), and after a start or a resync it reads the
// status and the job every 3 s for as long as a job runs. What it learns
// goes to three callbacks (the generation bar's) and to short notices.
//
// Threads: server calls run on the session's task thread (at once on the
// calling thread when the session has none); results come back through the
// session's UI executor, where apply, the job events and the callbacks run.
// The four locks (callbacks, binding, running job id, scheduler) are never
// held together, never across a callback, a server call or a post; the one
// exception is bind_session, which holds the binding lock while it moves
// the listener.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib_ui_kit/task.hpp"
#include "lib_ui_kit/ui_timer.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/listener.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"

namespace velloran_ui_session::handle {
class SessionHandle;
}  // namespace velloran_ui_session::handle

namespace velloran_ui_app::services::tabs {
class ActiveSessionSlot;
}  // namespace velloran_ui_app::services::tabs

namespace velloran_ui_app::controllers::generation {

using velloran_client::records::JobDto;
using velloran_client::records::ToolpathStatusDto;
using velloran_client::rest::ClientResult;
using velloran_ui_session::handle::SessionHandle;

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::generation";
inline constexpr std::string_view kPollTarget = "velloran_ui_app::controllers::generation::poll";

// The pause between two follow-up reads of a running job.
inline constexpr std::chrono::milliseconds kFollowDelay{3000};
// Background reads of the server's state: at most this many attempts, this
// far apart, on the session's task thread.
inline constexpr int kReadAttempts = 3;
inline constexpr std::chrono::milliseconds kReadPause{300};

inline constexpr std::string_view kGeneratingNotice = "Generating toolpaths\u2026";
inline constexpr std::string_view kGeneratedNotice = "Toolpaths generated";
inline constexpr std::string_view kCancelledNotice = "Toolpath generation cancelled";
inline constexpr std::string_view kFailedNotice = "Toolpath generation failed";

// "complete", "cancelled" and "failed" end a job.
bool job_state_terminal(std::string_view state);
// Present and not ended; a queued ("idle") job counts as running.
bool job_running(const std::optional<JobDto>& job);
// The job runs, or the status says "computing".
bool pair_active(const ToolpathStatusDto& status, const std::optional<JobDto>& job);

// Posts the task to the session's task thread, or runs it at once on the
// calling thread when the session has none.
void run_on_session_thread(const std::shared_ptr<SessionHandle>& session, lib_ui_kit::Task task);

// The status and the job it names (none when it names none), read with at
// most kReadAttempts attempts kReadPause apart; the last error otherwise.
struct StatusAndJob {
    ToolpathStatusDto status;
    std::optional<JobDto> job;
};
[[nodiscard]] ClientResult<StatusAndJob> fetch_status_and_job(SessionHandle& session);

using NoticeSink = std::function<void(std::string_view text)>;

class GenerationController;

// The controller's listener on the bound session: the five job events;
// every other event is ignored. It holds the controller weakly, so a
// listener left registered does not keep the controller alive.
class GenerationListener final : public velloran_client::project::ProjectListener {
  public:
    explicit GenerationListener(std::weak_ptr<GenerationController> controller)
        : controller_(std::move(controller)) {}

    void on_job_started(const JobDto& job) override;
    void on_job_progress(const JobDto& job) override;
    void on_job_completed(const JobDto& job) override;
    void on_job_cancelled(const JobDto& job) override;
    void on_job_failed(const JobDto& job) override;

  private:
    std::weak_ptr<GenerationController> controller_;
};

class GenerationController : public std::enable_shared_from_this<GenerationController> {
  public:
    using SettledCallback = std::function<void()>;
    using JobCallback = std::function<void(const std::optional<JobDto>& job)>;
    using StatusCallback = std::function<void(const ToolpathStatusDto& status)>;

    // `scheduler` none: the process's timer when it runs, else follow-ups
    // run at once.
    GenerationController(std::shared_ptr<services::tabs::ActiveSessionSlot> active,
                         NoticeSink notice_sink, std::shared_ptr<lib_ui_kit::Scheduler> scheduler);

    // The wiring fills the three once, right after construction.
    void set_callbacks(SettledCallback on_settled, JobCallback on_job, StatusCallback on_status);

    const std::shared_ptr<services::tabs::ActiveSessionSlot>& active() const { return active_; }
    void notice(std::string_view text) const;

    // Moves the listener to the session unless the bound session already
    // belongs to the same project. The binding is never reset to none.
    void bind_session(const std::shared_ptr<GenerationListener>& listener,
                      const std::shared_ptr<SessionHandle>& session);
    std::shared_ptr<SessionHandle> bound_session() const;

    std::optional<std::string> running_job_id() const;

    // Any thread: follow_if_active for the session kFollowDelay from now.
    void schedule_follow(const std::shared_ptr<SessionHandle>& session);
    // The scheduler's thread: follows the session only while it is the
    // bound one.
    void follow_if_active(const std::shared_ptr<SessionHandle>& session);
    // One follow-up that always reports and follows on while active.
    void resync(const std::shared_ptr<SessionHandle>& session);
    // The status alone, reported to on_status; nothing is scheduled.
    void reread_status(const std::shared_ptr<SessionHandle>& session);

    // UI thread: running_job_id, then on_job, on_status and, for a "ready"
    // or "stale" status, on_settled.
    void apply(const ToolpathStatusDto& status, const std::optional<JobDto>& job);

    // A job event: the running job id as the event says, the notice, then
    // the callbacks. `running` none leaves the id alone.
    void job_event(const JobDto& job, std::optional<std::optional<std::string>> running,
                   std::string_view notice, bool settled);

  private:
    friend void follow_toolpath_status(const std::shared_ptr<GenerationController>& controller,
                                       const std::shared_ptr<SessionHandle>& session);

    void set_running_job_id(std::optional<std::string> id);
    void call_on_job(const std::optional<JobDto>& job) const;
    void call_on_status(const ToolpathStatusDto& status) const;
    void call_on_settled() const;
    // Hands apply (and, when active, the next follow-up) to the UI thread.
    void post_apply(const std::shared_ptr<SessionHandle>& session, StatusAndJob pair);

    const std::shared_ptr<services::tabs::ActiveSessionSlot> active_;
    const NoticeSink notice_sink_;

    mutable std::mutex callbacks_mutex_;
    std::shared_ptr<const SettledCallback> on_settled_;
    std::shared_ptr<const JobCallback> on_job_;
    std::shared_ptr<const StatusCallback> on_status_;

    // The session the listener is registered with; its lock is held while
    // the listener moves, so two binds cannot leave it registered twice.
    mutable library::SessionFollower follower_;

    mutable std::mutex running_mutex_;
    std::optional<std::string> running_job_id_;

    mutable std::mutex scheduler_mutex_;
    std::shared_ptr<lib_ui_kit::Scheduler> scheduler_;
};

// The notice of a start the server refused or never answered:
// kFailedNotice, ": " and the server's message (the error's text form when
// the answer carried none).
std::string failed_start_notice(const velloran_client::ClientError& error);

// The session's task thread: POST .../toolpaths/jobs; on success the first
// follow-up is scheduled (through the session's UI executor) kFollowDelay
// after the answer. A failure is logged and shown as the notice, through the
// session's UI executor.
void start_toolpath_job(const std::shared_ptr<SessionHandle>& session,
                        const std::shared_ptr<GenerationController>& controller);
// The session's task thread: POST .../toolpaths/jobs/<id>:cancel. Nothing
// changes locally; the job's end arrives as an event or a follow-up.
void cancel_toolpath_job(const std::string& job_id, const std::shared_ptr<SessionHandle>& session);
// The session's task thread: one follow-up; a failed read schedules the
// next one all the same.
void follow_toolpath_status(const std::shared_ptr<GenerationController>& controller,
                            const std::shared_ptr<SessionHandle>& session);

}  // namespace velloran_ui_app::controllers::generation
