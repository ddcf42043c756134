// The generation control: the controller's bookkeeping of job events and
// follow-ups, and the bar driven against the built server with the plate
// project (Generate, the job followed to its statistics, and Cancel by the
// same button). The delay scheduler is the test's: it records each
// follow-up and its delay and runs it when the test says.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plate_project.hpp"
#include "shell_fixture.hpp"
#include "velloran_ui_app/controllers/generation.hpp"
#include "velloran_ui_app/presenters/generation_bar.hpp"

namespace velloran_ui_app::generation_control_test {
namespace {

using namespace std::chrono_literals;
using controllers::generation::GenerationController;
using controllers::generation::GenerationListener;
using presenters::generation_bar::GenerationBar;
using presenters::generation_bar::make_generation_control;
using services::tabs::TabHandle;
using shell_fixture::RecordingView;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
namespace project = velloran_client::project;
using velloran_client::records::JobDto;
using velloran_client::records::JobError;
using velloran_client::records::JobProgress;
using velloran_client::records::ToolpathStatusDto;
using velloran_server::testing::EventStream;
namespace plate = velloran_server::testing::plate;

// Follow-ups wait here until the test runs them.
class HeldScheduler final : public lib_ui_kit::Scheduler {
  public:
    void schedule_after(lib_ui_kit::Task task, std::chrono::nanoseconds delay) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back({std::move(task), delay});
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    std::vector<std::chrono::nanoseconds> delays() const {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::nanoseconds> out;
        for (const auto& held : tasks_)
            out.push_back(held.delay);
        return out;
    }
    // Drops every task held now unrun (the controller holds this
    // scheduler, so held follow-ups would keep the controller alive).
    void drop() {
        std::deque<Held> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(tasks_);
        }
    }
    // Runs every task held now; how many ran.
    size_t run_all() {
        std::deque<Held> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(tasks_);
        }
        for (Held& held : now)
            held.task();
        return now.size();
    }

  private:
    struct Held {
        lib_ui_kit::Task task;
        std::chrono::nanoseconds delay;
    };
    mutable std::mutex mutex_;
    std::deque<Held> tasks_;
};

JobDto job(std::string id, std::string state, std::optional<int32_t> percent = std::nullopt) {
    JobDto out;
    out.id = std::move(id);
    out.project_id = "p";
    out.state = std::move(state);
    if (percent)
        out.progress = JobProgress{std::nullopt, 1, 2, *percent};
    return out;
}

ToolpathStatusDto status(std::string state) {
    ToolpathStatusDto out;
    out.state = std::move(state);
    return out;
}

// What the controller reports, one line per call, and its notices.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

std::shared_ptr<GenerationController> reporting_controller(Reports& reports) {
    auto controller = std::make_shared<GenerationController>(
        nullptr, [&reports](std::string_view text) { reports.add("notice " + std::string(text)); },
        std::make_shared<HeldScheduler>());
    controller->set_callbacks(
        [&reports] { reports.add("settled"); },
        [&reports](const std::optional<JobDto>& j) {
            reports.add(j ? "job " + j->id + " " + j->state : "job none");
        },
        [&reports](const ToolpathStatusDto& s) { reports.add("status " + s.state); });
    return controller;
}

TEST(GenerationController, JobEventsSetTheRunningJobNoticeAndCallbacks) {
    Reports reports;
    auto controller = reporting_controller(reports);
    auto listener = std::make_shared<GenerationListener>(controller);
    const std::string generating = "notice Generating toolpaths\u2026";

    struct Case {
        std::string event;
        JobDto job;
        std::optional<std::string> running_after;
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"started", job("j1", "idle"), "j1", {generating, "job j1 idle"}},
        {"progress",
         job("j1", "planning_toolpath", 40),
         "j1",
         {generating, "job j1 planning_toolpath"}},
        {"completed",
         job("j1", "complete"),
         std::nullopt,
         {"notice Toolpaths generated", "job j1 complete", "settled"}},
        // A late progress event leaves the cleared id alone.
        {"progress",
         job("j1", "planning_toolpath", 90),
         std::nullopt,
         {generating, "job j1 planning_toolpath"}},
        {"started", job("j2", "idle"), "j2", {generating, "job j2 idle"}},
        {"cancelled",
         job("j2", "cancelled"),
         std::nullopt,
         {"notice Toolpath generation cancelled", "job j2 cancelled"}},
        {"started", job("j3", "idle"), "j3", {generating, "job j3 idle"}},
        {"failed",
         job("j3", "failed"),
         std::nullopt,
         {"notice Toolpath generation failed", "job j3 failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event + " " + c.job.id);
        if (c.event == "started")
            listener->on_job_started(c.job);
        else if (c.event == "progress")
            listener->on_job_progress(c.job);
        else if (c.event == "completed")
            listener->on_job_completed(c.job);
        else if (c.event == "cancelled")
            listener->on_job_cancelled(c.job);
        else
            listener->on_job_failed(c.job);
        EXPECT_EQ(controller->running_job_id(), c.running_after);
        EXPECT_EQ(reports.take(), c.reports);
    }

    // A listener left registered after its controller is gone does nothing.
    controller.reset();
    listener->on_job_completed(job("j4", "complete"));
    EXPECT_TRUE(reports.take().empty());
}

TEST(GenerationController, ApplySetsTheRunningJobThenReportsJobStatusAndSettled) {
    struct Case {
        std::string name;
        ToolpathStatusDto status;
        std::optional<JobDto> job;
        std::optional<std::string> running_after;
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"computing, no job",
         status("computing"),
         std::nullopt,
         std::nullopt,
         {"job none", "status computing"}},
        {"queued job",
         status("computing"),
         job("j", "idle"),
         "j",
         {"job j idle", "status computing"}},
        {"ready, complete",
         status("ready"),
         job("j", "complete"),
         std::nullopt,
         {"job j complete", "status ready", "settled"}},
        {"stale, complete",
         status("stale"),
         job("j", "complete"),
         std::nullopt,
         {"job j complete", "status stale", "settled"}},
        {"failed",
         status("failed"),
         job("j", "failed"),
         std::nullopt,
         {"job j failed", "status failed"}},
        {"never generated",
         status("none"),
         std::nullopt,
         std::nullopt,
         {"job none", "status none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        auto controller = reporting_controller(reports);
        controller->apply(c.status, c.job);
        EXPECT_EQ(controller->running_job_id(), c.running_after);
        EXPECT_EQ(reports.take(), c.reports);
    }
    using controllers::generation::pair_active;
    EXPECT_TRUE(pair_active(status("computing"), std::nullopt));
    EXPECT_TRUE(pair_active(status("ready"), job("j", "idle")));
    EXPECT_FALSE(pair_active(status("ready"), job("j", "complete")));
    EXPECT_FALSE(pair_active(status("stale"), job("j", "cancelled")));
}

// The notice a refused or unanswered start leaves: the server's message
// when its answer carried one, else the error's text.
TEST(GenerationController, AFailedStartNamesWhyInTheNotice) {
    using velloran_client::ApiError;
    using velloran_client::ClientError;
    using velloran_client::ErrorDto;
    struct Case {
        ClientError error;
        std::string notice;
    };
    const Case cases[] = {
        {ClientError::from_api(ApiError{.kind = velloran_client::ApiErrorKind::NotFound,
                                        .status = 404,
                                        .error = ErrorDto{.code = "not_found",
                                                          .message = "project p not found",
                                                          .details = {},
                                                          .current_revision = {}}}),
         "Toolpath generation failed: project p not found"},
        {ClientError::from_api(ApiError{}), "Toolpath generation failed: <no error body>"},
        {ClientError::invalid_state("the project tab was closed"),
         "Toolpath generation failed: the project tab was closed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controllers::generation::failed_start_notice(c.error), c.notice);
}

// ---- against the built server --------------------------------------------

class GenerationServer : public shell_fixture::ShellServer {
  protected:
    static void SetUpTestSuite() {
        ShellServer::SetUpTestSuite();
        // The window's own Generate is the only start: no automatic jobs,
        // and a job runs as soon as it is asked for.
        HttpClient http(server_->port());
        const auto set = http.request(
            "PUT", "/preferences/generation",
            Json{{"auto_generate_toolpaths", false}, {"generation_debounce_ms", 0}}.dump());
        ASSERT_EQ(set.status, 200u) << set.body;
    }

    void SetUp() override {
        ShellServer::SetUp();
        active_ = std::make_shared<services::tabs::ActiveSessionSlot>("Velloran");
        view_slot_->set(view_);
        parts_ = make_generation_control(active_, view_slot_, scheduler_);
    }
    void TearDown() override {
        active_->set_session(nullptr);
        ShellServer::TearDown();
        scheduler_->drop();
    }

    // A tab over the plate project, made the active one; the bar attached.
    TabHandle open_plate() {
        HttpClient http(server_->port());
        EventStream events(server_->port());
        const plate::Plate drawing;
        auto built = plate::build_plate_project(http, events, drawing);
        EXPECT_TRUE(built) << built.error();
        auto replica = project::open_project_replica(client_, built->id, true);
        EXPECT_TRUE(replica) << velloran_client::fmt_client_error(replica.error());
        auto tab = tabs_->open_tab(std::move(*replica), std::nullopt);
        EXPECT_TRUE(tab) << tab.error();
        project_id_ = built->id;
        active_->set_session((*tab)->session);
        parts_.bar->attach_active_session();
        return *tab;
    }

    // Pumps until the log holds a GET of `target`.
    bool wait_for_requests(const std::string& target) {
        return gui_.pump_until([&] {
            const auto lines = log_->lines();
            return std::find(lines.begin(), lines.end(), "GET " + target) != lines.end();
        });
    }

    std::string path(const std::string& rest) const { return "/projects/" + project_id_ + rest; }

    // Pumps the GUI and runs the held follow-ups (their 3 s taken as
    // passed) until `done` holds.
    bool follow_until(const std::function<bool()>& done) {
        return gui_.pump_until([&] {
            scheduler_->run_all();
            gui_.pump();
            return done();
        });
    }

    std::shared_ptr<view::ViewSlot> view_slot_ = std::make_shared<view::ViewSlot>();
    std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
    std::shared_ptr<HeldScheduler> scheduler_ = std::make_shared<HeldScheduler>();
    std::shared_ptr<services::tabs::ActiveSessionSlot> active_;
    presenters::generation_bar::GenerationParts parts_;
    std::string project_id_;
};

TEST_F(GenerationServer, GenerateFollowsTheJobUntilCompleteAndShowsItsStatistics) {
    open_plate();
    // The resync of a never generated project: status "none", no job, and
    // nothing to follow.
    ASSERT_TRUE(wait_for_requests(path("/toolpaths/status")));
    EXPECT_EQ(scheduler_->size(), 0u);

    const size_t before = log_->size();
    parts_.bar->press();
    EXPECT_EQ(view_->count("show_notice Generating toolpaths\u2026"), 1u);
    // The first follow-up is held 3 s after the server's answer, and no
    // read was made before it.
    ASSERT_TRUE(gui_.pump_until([&] { return scheduler_->size() == 1; }));
    EXPECT_EQ(scheduler_->delays(), std::vector<std::chrono::nanoseconds>{3s});
    EXPECT_EQ(log_->since(before), std::vector<std::string>{"POST " + path("/toolpaths/jobs")});

    // A follow-up may still read "computing" beside the completed job;
    // the export waits for "ready".
    ASSERT_TRUE(follow_until([&] {
        const auto panel = parts_.bar->panel();
        return panel.status_line == "Complete \u2713" && !panel.summary.empty() &&
               parts_.bar->buttons().export_enabled;
    }));
    const generation::GenerationPanel panel = parts_.bar->panel();
    EXPECT_EQ(panel.status_kind, generation::StatusKind::Done);
    EXPECT_EQ(parts_.bar->buttons(),
              (presenters::generation_bar::GenerationButtons{"Generate", false, true}));
    EXPECT_EQ(panel.rows.at(0).label, "Estimated time");
    EXPECT_TRUE(panel.summary.starts_with("~")) << panel.summary;
    EXPECT_NE(panel.summary.find(" tool change"), std::string::npos) << panel.summary;
    EXPECT_EQ(view_->count("show_notice Toolpaths generated"), 1u);
    EXPECT_FALSE(parts_.controller->running_job_id());

    // Settled: the last follow-up read "ready" and scheduled nothing more.
    ASSERT_TRUE(follow_until([&] { return scheduler_->size() == 0; }));
    const size_t settled = log_->size();
    std::this_thread::sleep_for(300ms);
    gui_.pump();
    EXPECT_EQ(scheduler_->size(), 0u);
    for (const std::string& line : log_->since(settled))
        EXPECT_EQ(line.find("/toolpaths/status"), std::string::npos) << line;
}

// Generate pressed, and the start fails: the notice that said
// "Generating toolpaths…" says that it failed, and why.
TEST_F(GenerationServer, AStartThatFailsShowsTheFailureWhereTheNoticeWas) {
    const TabHandle tab = open_tab("Closing");
    active_->set_session(tab->session);
    parts_.bar->attach_active_session();
    gui_.pump();
    parts_.controller->notice(controllers::generation::kGeneratingNotice);
    // The start, as the tab's thread runs it, finds the tab closed meanwhile:
    // the call is refused before it reaches the server.
    tab->session->close();
    controllers::generation::start_toolpath_job(tab->session, parts_.controller);
    const std::string failed = "show_notice Toolpath generation failed: " +
                               std::string(velloran_ui_session::handle::kTabClosed);
    EXPECT_TRUE(gui_.pump_until([&] { return view_->count(failed) == 1; }));
    EXPECT_FALSE(parts_.controller->running_job_id());
}

TEST_F(GenerationServer, TheSameButtonCancelsTheRunningJob) {
    open_plate();
    ASSERT_TRUE(wait_for_requests(path("/toolpaths/status")));
    parts_.bar->press();
    // The first progress event makes the button a Cancel button.
    ASSERT_TRUE(gui_.pump_until([&] { return parts_.bar->buttons().busy; }));
    EXPECT_TRUE(parts_.bar->buttons().text.starts_with("Cancel (")) << parts_.bar->buttons().text;
    const std::optional<std::string> running = parts_.controller->running_job_id();
    ASSERT_TRUE(running);
    parts_.bar->press();
    EXPECT_EQ(view_->count("show_notice Cancelling generation\u2026"), 1u);
    ASSERT_TRUE(follow_until([&] { return parts_.bar->panel().status_line == "Cancelled"; }));
    EXPECT_EQ(parts_.bar->panel().status_kind, generation::StatusKind::Muted);
    EXPECT_EQ(parts_.bar->buttons().text, "Generate");
    EXPECT_FALSE(parts_.bar->buttons().busy);
    const auto lines = log_->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "POST " + path("/toolpaths/jobs/" + *running + ":cancel")),
              lines.end());
}

TEST_F(GenerationServer, AFollowUpOfAProjectNoLongerBoundSendsNothing) {
    const TabHandle first = open_plate();
    const std::string first_id = project_id_;
    ASSERT_TRUE(wait_for_requests(path("/toolpaths/status")));
    const TabHandle second = open_tab("Other");
    active_->set_session(second->session);
    parts_.bar->attach_active_session();
    gui_.pump();
    ASSERT_EQ(parts_.controller->bound_session(), second->session);

    const size_t before = log_->size();
    parts_.controller->schedule_follow(first->session);
    ASSERT_EQ(scheduler_->size(), 1u);
    scheduler_->run_all();
    std::this_thread::sleep_for(200ms);
    gui_.pump();
    for (const std::string& line : log_->since(before))
        EXPECT_EQ(line.find(first_id), std::string::npos) << line;
}

}  // namespace
}  // namespace velloran_ui_app::generation_control_test
