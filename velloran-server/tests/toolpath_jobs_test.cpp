// Toolpath jobs and freshness: the job manager following the engine's
// generation notifications, the job and status routes, and the freshness
// rule. Runs are simulated on the generation state itself (the queued run
// waits an hour), except where a real worker must fail one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rid_uri/check/project/project_checks.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/stock_stage.hpp"
#include "test_support.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/toolpaths/job_manager.hpp"
#include "velloran_server/http/toolpaths/toolpath_routes.hpp"
#include "velloran_server/http/toolpaths/toolpath_status.hpp"

namespace velloran_server::toolpath_jobs_test {
namespace {

using namespace std::chrono_literals;
namespace engine = rid_uri::project;
namespace gen = rid_uri::generation;
using gen::GenerationStatus;
using http::toolpaths::Freshness;
using nlohmann::json;
using records::JobDto;
using records::JobState;

struct Published {
    core::JobPhase phase;
    JobDto job;
};

// The job events a manager published, in order.
class EventLog {
  public:
    void add(const core::ProjectEvent& event) {
        const auto& job = std::get<core::events::ToolpathJob>(event.value);
        std::lock_guard lock(mutex_);
        events_.push_back({job.phase, job.job});
        changed_.notify_all();
    }
    std::vector<Published> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits (up to 30 s) until an event of that phase has arrived.
    bool wait_for(core::JobPhase phase) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] {
            for (const auto& e : events_)
                if (e.phase == phase)
                    return true;
            return false;
        });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Published> events_;
};

struct JobFixture {
    std::shared_ptr<engine::Project> project = engine::Project::create(
        "Jobs", "Oak", engine::Vec3{100, 80, 12}, engine::Machine::create("M"));
    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    core::registry::RegisteredProject registered = registry->register_new_project(project);
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<std::atomic<int64_t>> ticks =
        std::make_shared<std::atomic<int64_t>>(1'700'000'000);
    std::shared_ptr<http::toolpaths::JobManager> jobs =
        std::make_shared<http::toolpaths::JobManager>(
            [log = log](const std::string&, const core::ProjectEvent& event) { log->add(event); },
            [ticks = ticks] {
                return lib_service::UtcTimestamp{++*ticks, 0};
            });
    http::toolpaths::ToolpathRoutesState routes{registry, jobs};
    std::shared_ptr<gen::GenerationState> state = project->generation_state();

    JobFixture() {
        // A queued run never starts within a test: the tests play the run.
        state->set_debounce(1h);
        registry->add_project_closed_hook(jobs->close_hook());
    }

    const std::string& id() const { return registered.id; }
    std::shared_ptr<http::toolpaths::ProjectJobs> project_jobs() {
        return jobs->project_jobs(registered.id, registered.session);
    }
    // Starts the run the newest request asked for.
    uint64_t start_run() {
        const uint64_t id = state->requested_id();
        EXPECT_TRUE(state->start_run(id));
        return id;
    }
    server::ApiRequest request(server::Method method, std::string job_id = "") const {
        server::ApiRequest r;
        r.method = method;
        r.params["id"] = registered.id;
        if (!job_id.empty())
            r.params["jobId"] = std::move(job_id);
        return r;
    }
    void publish(core::ProjectEvent event) {
        ASSERT_TRUE(http::support::publish_event(*registered.session, std::move(event)));
    }
    http::toolpaths::ToolpathStatus status() {
        return http::toolpaths::toolpath_status(*jobs, registered.id, registered.session);
    }
};

TEST(ToolpathJobs, AStartedJobFollowsTheStagesToCompletion) {
    JobFixture f;
    f.publish(core::events::PersistenceChanged{true, std::nullopt, std::nullopt});
    const auto ack = http::toolpaths::start_job(f.routes, f.request(server::Method::Post));
    EXPECT_EQ(ack.status, 200);
    EXPECT_EQ(ack.body, R"({"revision":1})");
    for (const auto& [name, value] : ack.headers)
        EXPECT_NE(name, "X-Project-Revision");

    auto events = f.log->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, core::JobPhase::Started);
    EXPECT_EQ(events[0].job.state, JobState::Idle);
    EXPECT_FALSE(events[0].job.progress);
    EXPECT_EQ(events[0].job.revision_at_start, 1);
    EXPECT_EQ(events[0].job.id.size(), 36u);

    const uint64_t run = f.start_run();
    f.state->set_status(run, GenerationStatus::CollectingOperations, std::nullopt);
    f.state->set_progress(run, {"Pocket 1", 2, 5, GenerationStatus::PlanningToolpath});
    f.state->set_status(run, GenerationStatus::Complete, std::nullopt);

    events = f.log->events();
    // One event per notification: status and its empty progress for the
    // first stage, the planning progress (a status change and a progress
    // report), the completion, then nothing for the completion's own
    // progress report.
    ASSERT_GE(events.size(), 4u);
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i].phase, core::JobPhase::Progress) << i;
    EXPECT_EQ(events[1].job.state, JobState::CollectingOperations);
    const Published& last = events.back();
    EXPECT_EQ(last.phase, core::JobPhase::Completed);
    EXPECT_EQ(last.job.state, JobState::Complete);
    ASSERT_TRUE(last.job.completed_at);
    // The completion keeps the progress of the last running stage.
    ASSERT_TRUE(last.job.progress);
    EXPECT_EQ(last.job.progress->current_operation_name, "Pocket 1");
    EXPECT_EQ(last.job.progress->current, 2);
    EXPECT_EQ(last.job.progress->total, 5);
    EXPECT_EQ(last.job.progress->overall_percent, 52 + 2 * 40 / 5);
    EXPECT_EQ(last.job.id, events[0].job.id);

    // The route reads the finished job; the revision never moved.
    const auto got =
        http::toolpaths::get_job(f.routes, f.request(server::Method::Get, last.job.id));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(json::parse(got.body)["state"], "complete");
    EXPECT_EQ(f.registered.session->revision(), 1);
}

TEST(ToolpathJobs, ASecondStartReplacesTheJobWithoutACancelledEvent) {
    JobFixture f;
    auto jobs = f.project_jobs();
    jobs->start_job();
    const uint64_t first_run = f.start_run();
    f.state->set_status(first_run, GenerationStatus::PlanningToolpath, std::nullopt);
    const std::string first = jobs->current_job()->id;
    jobs->start_job();
    const std::string second = jobs->current_job()->id;
    EXPECT_NE(first, second);
    EXPECT_TRUE(f.state->cancel_flag().load());
    // The old run's cancellation is older than the job's generation.
    f.state->set_status(first_run, GenerationStatus::Cancelled, std::nullopt);
    for (const auto& e : f.log->events()) {
        EXPECT_NE(e.phase, core::JobPhase::Cancelled);
        EXPECT_NE(e.phase, core::JobPhase::Completed);
    }
    const auto listed = http::toolpaths::list_jobs(f.routes, f.request(server::Method::Get));
    const json list = json::parse(listed.body);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], second);
    const auto old = http::toolpaths::get_job(f.routes, f.request(server::Method::Get, first));
    EXPECT_EQ(old.status, 404);
    EXPECT_EQ(old.body, R"({"code":"not_found","message":"no such job: )" + first + "\"}");
    const auto cancel_old =
        http::toolpaths::cancel_job(f.routes, f.request(server::Method::Post, first));
    EXPECT_EQ(cancel_old.status, 404);
}

TEST(ToolpathJobs, CancelAnswersAtOnceAndTheJobEndsWhenTheEngineReportsIt) {
    JobFixture f;
    f.project_jobs()->start_job();
    const uint64_t run = f.start_run();
    f.state->set_status(run, GenerationStatus::MarkingVolumes, std::nullopt);
    f.state->cancel_flag().store(false);
    const std::string id = f.project_jobs()->current_job()->id;
    const auto answer = http::toolpaths::cancel_job(f.routes, f.request(server::Method::Post, id));
    EXPECT_EQ(answer.status, 202);
    EXPECT_EQ(answer.body, R"({"job_id":")" + id + R"(","cancelling":true})");
    EXPECT_TRUE(f.state->cancel_flag().load());
    EXPECT_EQ(f.project_jobs()->current_job()->state, JobState::MarkingVolumes);
    f.state->set_status(run, GenerationStatus::Cancelled, std::nullopt);
    const auto last = f.log->events().back();
    EXPECT_EQ(last.phase, core::JobPhase::Cancelled);
    EXPECT_EQ(last.job.state, JobState::Cancelled);
    EXPECT_TRUE(last.job.completed_at);
    // A finished job still matches; nothing changes.
    const size_t count = f.log->events().size();
    EXPECT_EQ(http::toolpaths::cancel_job(f.routes, f.request(server::Method::Post, id)).status,
              202);
    EXPECT_EQ(f.log->events().size(), count);
    EXPECT_EQ(f.project_jobs()->current_job()->state, JobState::Cancelled);
}

TEST(ToolpathJobs, FailuresCarryThePlannerErrorOrGenerationFailed) {
    const auto exceptions = testing::fresh_exception_store();
    struct Case {
        std::optional<rid_uri::CamError> error;
        const char* message;
    };
    const Case cases[] = {
        {rid_uri::CamError::invalid_state("No tool fits"), "No tool fits"},
        {rid_uri::CamError::cancelled(), "cancelled"},
        {std::nullopt, "generation failed"},
    };
    for (const Case& c : cases) {
        JobFixture f;
        f.project_jobs()->start_job();
        const uint64_t run = f.start_run();
        f.state->set_status(run, GenerationStatus::Failed, c.error);
        const auto last = f.log->events().back();
        EXPECT_EQ(last.phase, core::JobPhase::Failed) << c.message;
        ASSERT_TRUE(last.job.error);
        EXPECT_EQ(last.job.error->kind, "planner");
        EXPECT_EQ(last.job.error->message, c.message);
        EXPECT_EQ(f.status().state, Freshness::Failed);
        EXPECT_EQ(f.status().error, c.error ? std::string(c.message) : "generation failed");
    }
    // Only the failures that recorded an error were captured.
    EXPECT_EQ(exceptions->size(), 2u);
}

TEST(ToolpathJobs, ARunThatPanicsFailsFatallyWithACapture) {
    const auto exceptions = testing::fresh_exception_store();
    struct RunScope {
        RunScope() {
            gen::set_run_generation([](const std::shared_ptr<gen::GenerationState>&,
                                       const std::shared_ptr<engine::Project>&,
                                       uint64_t) -> rid_uri::CamResult<void> {
                throw std::runtime_error("fault inside a run");
            });
        }
        ~RunScope() { rid_uri::gcode::install_generation_run(); }
    } scope;
    JobFixture f;
    f.state->set_debounce(0s);
    f.project_jobs()->start_job();
    ASSERT_TRUE(f.log->wait_for(core::JobPhase::Failed));
    const auto last = f.log->events().back();
    ASSERT_TRUE(last.job.error);
    EXPECT_EQ(last.job.error->kind, "fatal");
    EXPECT_EQ(last.job.error->message, "Toolpath generation panicked");
    const auto captures = exceptions->recent_captures(0, f.id(), std::nullopt);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].source, "toolpath-job");
    EXPECT_EQ(captures[0].context, (nlohmann::ordered_json{{"job_id", last.job.id}}));
    // The server goes on: the next job completes its (empty) run.
    rid_uri::gcode::install_generation_run();
    f.project_jobs()->start_job();
    ASSERT_TRUE(f.log->wait_for(core::JobPhase::Completed));
}

TEST(ToolpathJobs, CountsPastThe32BitRangeAreCapped) {
    JobFixture f;
    f.project_jobs()->start_job();
    const uint64_t run = f.start_run();
    f.state->set_progress(
        run, {std::nullopt, 3'000'000'000u, 5'000'000'000u, GenerationStatus::PreparingPaths});
    const auto progress = f.log->events().back().job.progress;
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->current, 2147483647);
    EXPECT_EQ(progress->total, 2147483647);
    EXPECT_EQ(progress->overall_percent, 32 + 20 * 3 / 5);
    EXPECT_FALSE(progress->current_operation_name);
}

TEST(ToolpathJobs, WithAutomaticGenerationANewRunBecomesTheNextJob) {
    JobFixture f;
    f.project_jobs()->start_job();
    uint64_t run = f.start_run();
    f.state->set_status(run, GenerationStatus::Complete, std::nullopt);
    const std::string first = f.project_jobs()->current_job()->id;

    // Automatic generation off: an edit's run makes no job.
    gen::schedule_generation(f.state, false);
    run = f.start_run();
    f.state->set_status(run, GenerationStatus::CollectingOperations, std::nullopt);
    EXPECT_EQ(f.project_jobs()->current_job()->id, first);
    f.state->set_status(run, GenerationStatus::Complete, std::nullopt);

    f.state->set_auto_generate(true);
    const size_t before = f.log->events().size();
    gen::schedule_generation(f.state, true);
    run = f.start_run();
    f.state->set_status(run, GenerationStatus::CollectingOperations, std::nullopt);
    const auto events = f.log->events();
    ASSERT_GE(events.size(), before + 2);
    EXPECT_EQ(events[before].phase, core::JobPhase::Started);
    EXPECT_NE(events[before].job.id, first);
    EXPECT_EQ(events[before + 1].phase, core::JobPhase::Progress);
    EXPECT_EQ(events[before + 1].job.state, JobState::CollectingOperations);
    EXPECT_EQ(events[before + 1].job.id, events[before].job.id);
}

TEST(ToolpathFreshness, TheStateTable) {
    JobFixture f;
    // Never generated.
    auto s = f.status();
    EXPECT_EQ(s.state, Freshness::None);
    EXPECT_FALSE(s.last_job_id);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.effective_voxel_resolution, engine::effective_voxel_resolution(*f.project));

    // A completed job: ready, also after persistence-only events.
    f.publish(core::events::UndoStateChanged{});
    f.project_jobs()->start_job();
    const int64_t start = f.project_jobs()->current_job()->revision_at_start;
    EXPECT_EQ(start, 1);
    uint64_t run = f.start_run();
    f.state->set_status(run, GenerationStatus::PlanningToolpath, std::nullopt);
    EXPECT_EQ(f.status().state, Freshness::Computing);
    f.state->set_stats(run, gen::ToolpathStats{});
    f.state->set_status(run, GenerationStatus::Complete, std::nullopt);
    EXPECT_EQ(f.status().state, Freshness::Ready);
    f.publish(core::events::PersistenceChanged{false, "/tmp/a.vlrn", std::nullopt});
    f.publish(core::events::PersistenceChanged{true, "/tmp/a.vlrn", std::nullopt});
    s = f.status();
    EXPECT_EQ(s.state, Freshness::Ready);
    EXPECT_EQ(s.revision, 3);
    EXPECT_EQ(s.last_job_id, f.project_jobs()->current_job()->id);

    // Any other event makes it stale, or computing with automatic generation on.
    f.publish(core::events::OperationRenamed{"op", "Pocket"});
    EXPECT_EQ(f.status().state, Freshness::Stale);
    f.state->set_auto_generate(true);
    EXPECT_EQ(f.status().state, Freshness::Computing);
    f.state->set_auto_generate(false);

    // The debounce window of a new job after a completed run: the engine
    // still reports the previous run COMPLETE and the job starts at the
    // current revision, but no run has taken the job up yet, so the
    // toolpath the engine holds is not the job's.
    f.project_jobs()->start_job();
    EXPECT_EQ(f.status().state, Freshness::Computing);
    // A change that reaches the scheduler with automatic generation off
    // takes the job's run out of the queue: nothing is coming.
    gen::schedule_generation(f.state, true);
    EXPECT_EQ(f.status().state, Freshness::Stale);
    f.project_jobs()->start_job();
    EXPECT_EQ(f.status().state, Freshness::Computing);

    // A failure reads "failed" with the job's message until the next run.
    run = f.start_run();
    f.state->fail(run, rid_uri::CamError::invalid_state("No stock"));
    s = f.status();
    EXPECT_EQ(s.state, Freshness::Failed);
    EXPECT_EQ(s.error, "No stock");
}

TEST(ToolpathFreshness, WithoutAJobTheEngineStatusDecides) {
    JobFixture f;
    // Automatic runs without any job: ready once statistics exist, never stale.
    gen::schedule_generation(f.state, false);
    uint64_t run = f.start_run();
    f.state->set_status(run, GenerationStatus::CollectingOperations, std::nullopt);
    EXPECT_EQ(f.status().state, Freshness::Computing);
    f.state->set_stats(run, gen::ToolpathStats{});
    f.state->set_status(run, GenerationStatus::Complete, std::nullopt);
    EXPECT_EQ(f.status().state, Freshness::Ready);
    f.publish(core::events::OperationRenamed{"op", "Pocket"});
    EXPECT_EQ(f.status().state, Freshness::Ready);
    // A change of the project's inputs reaches the scheduler: during the
    // debounce delay the statistics are the previous run's. With automatic
    // generation on a run is coming; with it off, none is.
    f.state->set_auto_generate(true);
    gen::schedule_generation(f.state, true);
    EXPECT_EQ(f.status().state, Freshness::Computing);
    f.state->set_auto_generate(false);
    EXPECT_EQ(f.status().state, Freshness::Stale);
    run = f.start_run();
    f.state->set_status(run, GenerationStatus::Complete, std::nullopt);
    EXPECT_EQ(f.status().state, Freshness::Ready);
    // The status read made the job state, but no job.
    ASSERT_TRUE(f.jobs->find_project_jobs(f.id()));
    EXPECT_FALSE(f.jobs->find_project_jobs(f.id())->current_job());
    // A failure without a job.
    gen::schedule_generation(f.state, false);
    run = f.start_run();
    f.state->set_status(run, GenerationStatus::Failed, std::nullopt);
    EXPECT_EQ(f.status().error, "generation failed");
    // Cancelled with no statistics left: none.
    gen::schedule_generation(f.state, false);
    run = f.start_run();
    f.state->set_stats(run, std::nullopt);
    f.state->set_status(run, GenerationStatus::Cancelled, std::nullopt);
    EXPECT_EQ(f.status().state, Freshness::None);
}

TEST(ToolpathJobRoutes, ReadsAnswerWithoutChangingTheProject) {
    JobFixture f;
    // listJobs makes no job state.
    const auto empty = http::toolpaths::list_jobs(f.routes, f.request(server::Method::Get));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "[]");
    EXPECT_FALSE(f.jobs->find_project_jobs(f.id()));
    // A body sent to the POST routes is ignored.
    auto start = f.request(server::Method::Post);
    start.body = "{not json";
    EXPECT_EQ(http::toolpaths::start_job(f.routes, start).status, 200);
    const auto status =
        http::toolpaths::get_toolpath_status(f.routes, f.request(server::Method::Get));
    const json body = json::parse(status.body);
    // The job's run waits out the debounce delay: on its way.
    EXPECT_EQ(body["state"], "computing");
    EXPECT_EQ(body["last_job_id"], f.project_jobs()->current_job()->id);
    EXPECT_TRUE(body["error"].is_null());
    EXPECT_EQ(body["effective_voxel_resolution"].get<double>(),
              engine::effective_voxel_resolution(*f.project));
    // The checks of the project, in their order; ok without a critical issue.
    const auto validated =
        http::toolpaths::validate_toolpaths(f.routes, f.request(server::Method::Post));
    EXPECT_EQ(validated.status, 200);
    const auto issues = rid_uri::check::check_project(*f.project, *f.project->machine());
    const json report = json::parse(validated.body);
    EXPECT_EQ(report["ok"], rid_uri::check::passes(issues));
    ASSERT_EQ(report["issues"].size(), issues.size());
    for (size_t i = 0; i < issues.size(); ++i) {
        EXPECT_EQ(report["issues"][i]["severity"], rid_uri::check::to_string(issues[i].severity));
        EXPECT_EQ(report["issues"][i]["message"], issues[i].message);
    }
    EXPECT_EQ(f.registered.session->revision(), 0);
    EXPECT_TRUE(f.registered.session->log.events.empty());
    EXPECT_FALSE(f.registered.session->dirty.load());
}

TEST(ToolpathJobRoutes, AnUnknownProjectIsNotFoundOnEveryRoute) {
    JobFixture f;
    auto state = std::make_shared<const http::toolpaths::ToolpathRoutesState>(f.routes);
    const auto routes = http::toolpaths::toolpath_routes(state);
    ASSERT_EQ(routes.size(), 11u);
    for (const auto& route : routes) {
        server::ApiRequest request;
        request.method = route.method;
        request.params["id"] = "p_missing";
        request.params["jobId"] = "j";
        const auto answer = route.handler(request);
        EXPECT_EQ(answer.status, 404) << route.operation;
        EXPECT_EQ(answer.body, R"({"code":"not_found","message":"no such project: p_missing"})")
            << route.operation;
    }
}

TEST(ToolpathJobs, ClosingTheProjectForgetsItsJobs) {
    JobFixture f;
    f.project_jobs()->start_job();
    ASSERT_TRUE(f.jobs->find_project_jobs(f.id()));
    f.registry->notify_project_closed(f.id());
    EXPECT_FALSE(f.jobs->find_project_jobs(f.id()));
    // The listeners went with the job state: a run reports to nobody.
    const size_t count = f.log->events().size();
    const uint64_t run = f.start_run();
    f.state->set_status(run, GenerationStatus::Complete, std::nullopt);
    EXPECT_EQ(f.log->events().size(), count);
}

}  // namespace
}  // namespace velloran_server::toolpath_jobs_test
