/*
 * Runs the controls for toolpath generation: one button that starts or cancels a job, and a panel
 * with the results. press() and attach_active_session() bind the active session to the controller,
 * which reports back through callbacks to on_job, on_status and refresh_stats. What these learn
 * goes into buttons_ and results_, each under its own mutex, and render() then hands copies to the
 * view. Starting, cancelling and reading stats run on the session thread, and fetched stats come
 * back through the session's UI executor before they are stored.
 */
#include "velloran_ui_app/presenters/generation_bar.hpp"

#include <thread>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/toolpaths.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::presenters::generation_bar {

namespace {

namespace gen = controllers::generation;
using velloran_client::records::ToolpathStatsDto;
using velloran_client::records::ValidationReportDto;
using velloran_client::rest::ClientResult;
using velloran_ui_session::handle::SessionHandle;

struct StatsAndReport {
    ToolpathStatsDto stats;
    ValidationReportDto report;
};

// Gives both parts or an error: the report is not asked for once the stats fail, so the panel
// cannot receive half a pair.
ClientResult<StatsAndReport> read_stats_and_report(SessionHandle& session) {
    if (auto guard = session.begin_call("toolpath_stats"); !guard)
        return std::unexpected(std::move(guard.error()));
    auto stats =
        velloran_client::rest::fetch_toolpath_stats(*session.core().client, session.project_id());
    if (!stats)
        return std::unexpected(std::move(stats.error()));
    auto report = session.validate_toolpaths();
    if (!report)
        return std::unexpected(std::move(report.error()));
    return StatsAndReport{std::move(*stats), std::move(*report)};
}

}  // namespace

// `active` may be null, which counts as having no session; `view` must not be, since render()
// calls it unchecked.
GenerationBar::GenerationBar(std::shared_ptr<GenerationController> controller,
                             std::shared_ptr<GenerationListener> listener,
                             std::shared_ptr<services::tabs::ActiveSessionSlot> active,
                             std::shared_ptr<view::ViewSlot> view)
    : controller_(std::move(controller)),
      listener_(std::move(listener)),
      active_(std::move(active)),
      view_(std::move(view)) {}

void GenerationBar::press() {
    bool busy = false;
    {
        std::lock_guard lock(buttons_mutex_);
        // Reflects the last on_job; copied out so that no lock is held during the controller calls
        // below.
        busy = buttons_.busy;
    }
    if (busy) {
        const std::optional<std::string> job_id = controller_->running_job_id();
        // The cancel goes to the session the controller is bound to, which need not be the active
        // one. Without a job id or a bound session the press has no effect.
        const std::shared_ptr<SessionHandle> session = controller_->bound_session();
        if (!job_id || !session)
            return;
        gen::run_on_session_thread(
            session, [job_id = *job_id, session] { gen::cancel_toolpath_job(job_id, session); });
        controller_->notice(kCancellingNotice);
        return;
    }
    std::shared_ptr<SessionHandle> session = active_ ? active_->session() : nullptr;
    if (!session)
        return;
    controller_->bind_session(listener_, session);
    controller_->notice(gen::kGeneratingNotice);
    gen::run_on_session_thread(session, [session, controller = controller_] {
        gen::start_toolpath_job(session, controller);
    });
}

void GenerationBar::attach_active_session() {
    // Clears the former session's job, stats and export state first, so they are gone even if
    // there is no new session.
    on_job(std::nullopt);
    std::shared_ptr<ProjectCell> old_cell;
    lib_ui_kit::SubscriptionId old_id = 0;
    {
        std::lock_guard lock(subscription_mutex_);
        // Taken out under the lock but unsubscribed after it, so the cell's code does not run with
        // subscription_mutex_ held. The shared pointer keeps the cell alive until then.
        old_cell = std::exchange(subscribed_cell_, nullptr);
        old_id = std::exchange(subscription_, 0);
    }
    if (old_cell)
        old_cell->unsubscribe(old_id);

    std::shared_ptr<SessionHandle> session = active_ ? active_->session() : nullptr;
    if (!session)
        return;
    controller_->bind_session(listener_, session);
    controller_->resync(session);

    // Every change of the project record may have made the toolpaths stale.
    std::weak_ptr<GenerationController> weak_controller = controller_;
    // Weak, since the callback is stored in a cell the session itself holds: a strong pointer
    // would close a cycle and keep the session alive.
    std::weak_ptr<SessionHandle> weak_session = session;
    const lib_ui_kit::SubscriptionId id =
        session->project->subscribe([weak_controller, weak_session](const auto&) {
            auto controller = weak_controller.lock();
            auto changed = weak_session.lock();
            if (controller && changed)
                controller->reread_status(changed);
        });
    std::shared_ptr<ProjectCell> dropped;
    lib_ui_kit::SubscriptionId dropped_id = 0;
    {
        std::lock_guard lock(subscription_mutex_);
        dropped = std::exchange(subscribed_cell_, session->project);
        dropped_id = std::exchange(subscription_, id);
    }
    // A pair stored meanwhile is dropped.
    if (dropped)
        dropped->unsubscribe(dropped_id);
}

void GenerationBar::on_job(const std::optional<JobDto>& job) {
    const bool busy = generation::job_busy(job);
    {
        std::lock_guard lock(buttons_mutex_);
        buttons_.busy = busy;
        buttons_.text = generation::generate_button_text(job);
        // on_status sets this flag too, and the later of the two calls decides.
        buttons_.export_enabled = job && job->state == "complete";
    }
    {
        std::lock_guard lock(results_mutex_);
        results_.job = job;
        // Only a missing job clears the results. While a new job runs, the earlier stats and
        // report stay until refresh_stats replaces them.
        if (!job) {
            results_.stats.reset();
            results_.report.reset();
            results_.out_of_date = false;
        }
    }
    render();
    if (!busy)
        if (auto view = view_->get())
            view->request_redraw();
}

void GenerationBar::on_status(const ToolpathStatusDto& status) {
    {
        std::lock_guard lock(buttons_mutex_);
        // Stale toolpaths can still be exported; the panel is told that they are out of date
        // instead.
        buttons_.export_enabled = status.state == "ready" || status.state == "stale";
    }
    {
        std::lock_guard lock(results_mutex_);
        results_.out_of_date = status.state == "stale";
    }
    render();
}

// The bar must be owned by a shared_ptr, since shared_from_this keeps it alive until the result
// has reached the UI executor.
void GenerationBar::refresh_stats() {
    std::shared_ptr<SessionHandle> session = active_ ? active_->session() : nullptr;
    if (!session)
        return;
    gen::run_on_session_thread(session, [self = shared_from_this(), session] {
        ClientResult<StatsAndReport> read = read_stats_and_report(*session);
        // The first read counts as an attempt: with kReadAttempts at 3 there would be up to two
        // more, each after a pause. The pauses block the session thread.
        for (int attempt = 1; !read && attempt < gen::kReadAttempts; ++attempt) {
            std::this_thread::sleep_for(gen::kReadPause);
            read = read_stats_and_report(*session);
        }
        // After the last failed attempt the panel keeps its earlier stats, and the failure is only
        // logged.
        if (!read) {
            lib_base::log::debug(kLogTarget, "cannot refresh the stats after generation: {}",
                                 velloran_client::fmt_client_error(read.error()));
            return;
        }
        session->ui_executor([self, read = std::move(*read)] {
            {
                std::lock_guard lock(self->results_mutex_);
                self->results_.stats = read.stats;
                self->results_.report = read.report;
            }
            self->render();
        });
    });
}

GenerationButtons GenerationBar::buttons() const {
    std::lock_guard lock(buttons_mutex_);
    return buttons_;
}

generation::GenerationPanel GenerationBar::panel() const {
    std::lock_guard lock(results_mutex_);
    return generation::build_generation_panel(results_);
}

// buttons() and panel() release their locks before returning, so the view is called with neither
// held and may call back into the bar.
void GenerationBar::render() {
    const GenerationButtons buttons_now = buttons();
    const generation::GenerationPanel panel_now = panel();
    if (auto view = view_->get()) {
        view->show_generation_buttons(buttons_now.text, buttons_now.export_enabled ? 1 : 0);
        view->show_generation_panel(panel_now);
    }
}

GenerationParts make_generation_control(std::shared_ptr<services::tabs::ActiveSessionSlot> active,
                                        std::shared_ptr<view::ViewSlot> view,
                                        std::shared_ptr<lib_ui_kit::Scheduler> scheduler) {
    // Built in order of dependence: the listener and the bar take the controller, so the callbacks
    // that lead to the bar can be set only at the end.
    auto controller = std::make_shared<GenerationController>(
        active,
        [view](std::string_view text) {
            if (auto shown = view->get())
                shown->show_notice(text);
        },
        std::move(scheduler));
    auto listener = std::make_shared<GenerationListener>(controller);
    auto bar =
        std::make_shared<GenerationBar>(controller, listener, std::move(active), std::move(view));
    // Weak: the bar holds the controller, so the callbacks must not hold
    // the bar.
    std::weak_ptr<GenerationBar> weak = bar;
    // Once the last owner of the bar is gone, the callbacks find an expired pointer and do
    // nothing, so the caller has to keep the returned bar.
    controller->set_callbacks(
        [weak] {
            if (auto b = weak.lock())
                b->refresh_stats();
        },
        [weak](const std::optional<JobDto>& job) {
            if (auto b = weak.lock())
                b->on_job(job);
        },
        [weak](const ToolpathStatusDto& status) {
            if (auto b = weak.lock())
                b->on_status(status);
        });
    return {std::move(controller), std::move(listener), std::move(bar)};
}

}  // namespace velloran_ui_app::presenters::generation_bar
