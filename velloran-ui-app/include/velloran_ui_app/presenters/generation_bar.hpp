#pragma once
// The presenter behind the window's generation panel: the Generate button
// (Cancel while a job runs), the Export G-code button's enabled state, the
// summary of the last generation, its issues and the status line. It owns
// no widget: it turns what the generation controller reports into two
// records and hands them to the window's view.
//
// It also acts: Generate starts or cancels a job; a settled generation
// fetches the statistics and the validation report; a tab change moves the
// controller, its listener and the bar's change subscription to the new
// tab's session.
//
// Threads: press, attach_active_session, the three handlers and render run
// on the UI thread; the statistics fetch runs on the session's task thread.
// The three locks (buttons, results, subscription) and the view slot's are
// taken one at a time, never nested, never across a server or view call.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib_ui_kit/observable.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_ui_app/controllers/generation.hpp"
#include "velloran_ui_app/generation/panel.hpp"
#include "velloran_ui_app/view.hpp"

namespace velloran_ui_app::presenters::generation_bar {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::presenters::generation_bar";
inline constexpr std::string_view kCancellingNotice = "Cancelling generation\u2026";

using controllers::generation::GenerationController;
using controllers::generation::GenerationListener;
using velloran_client::records::JobDto;
using velloran_client::records::ToolpathStatusDto;

struct GenerationButtons {
    std::string text = "Generate";
    bool busy = false;
    // The Export G-code button is enabled.
    bool export_enabled = false;
    friend bool operator==(const GenerationButtons&, const GenerationButtons&) = default;
};

class GenerationBar : public std::enable_shared_from_this<GenerationBar> {
  public:
    GenerationBar(std::shared_ptr<GenerationController> controller,
                  std::shared_ptr<GenerationListener> listener,
                  std::shared_ptr<services::tabs::ActiveSessionSlot> active,
                  std::shared_ptr<view::ViewSlot> view);

    // The window action "generate": cancels the running job, or starts one
    // on the active tab's project.
    void press();
    // The shell, after every change of the active tab: forgets the previous
    // tab's results, moves the controller and the change subscription, and
    // resyncs with the new tab's server state.
    void attach_active_session();

    // The controller's callbacks.
    void on_job(const std::optional<JobDto>& job);
    void on_status(const ToolpathStatusDto& status);
    void refresh_stats();

    void render();

    GenerationButtons buttons() const;
    generation::GenerationPanel panel() const;
    const std::shared_ptr<GenerationController>& controller() const { return controller_; }

  private:
    using ProjectCell = lib_ui_kit::Observable<velloran_client::records::ProjectDto>;

    const std::shared_ptr<GenerationController> controller_;
    const std::shared_ptr<GenerationListener> listener_;
    const std::shared_ptr<services::tabs::ActiveSessionSlot> active_;
    const std::shared_ptr<view::ViewSlot> view_;

    mutable std::mutex buttons_mutex_;
    GenerationButtons buttons_;

    mutable std::mutex results_mutex_;
    generation::GenerationResults results_;

    std::mutex subscription_mutex_;
    std::shared_ptr<ProjectCell> subscribed_cell_;
    lib_ui_kit::SubscriptionId subscription_ = 0;
};

// The window's generation control as the wiring builds it: the controller
// with its notices going to the view slot's notice, its listener, and the
// bar whose three handlers fill the controller's callbacks (held weakly).
struct GenerationParts {
    std::shared_ptr<GenerationController> controller;
    std::shared_ptr<GenerationListener> listener;
    std::shared_ptr<GenerationBar> bar;
};
GenerationParts make_generation_control(std::shared_ptr<services::tabs::ActiveSessionSlot> active,
                                        std::shared_ptr<view::ViewSlot> view,
                                        std::shared_ptr<lib_ui_kit::Scheduler> scheduler);

}  // namespace velloran_ui_app::presenters::generation_bar
