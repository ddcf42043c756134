#include "rid_uri/generation/scheduler.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "rid_uri/project/project.hpp"

namespace rid_uri::generation {
namespace {

using namespace std::chrono_literals;

std::vector<GenerationJob> jobs_of(const GenerationState& state) {
    std::vector<GenerationJob> out;
    for (const auto& job : GenerationQueue::instance().jobs()) {
        if (auto s = job.state.lock(); s && s.get() == &state) {
            out.push_back(job);
        }
    }
    return out;
}

std::shared_ptr<project::Project> new_project() {
    return project::Project::create("P", "", project::Vec3{100, 100, 20},
                                    project::Machine::create("Unconfigured"));
}

// Waits up to two seconds for a condition.
template <typename F>
bool eventually(F condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Installs a run for one test and removes it after.
struct RunScope {
    explicit RunScope(RunGeneration run) { set_run_generation(std::move(run)); }
    ~RunScope() { set_run_generation(nullptr); }
};

TEST(GenerationScheduler, WorkerLimits) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 2}, {1, 2}, {4, 2}, {5, 2},
                                                   {6, 3}, {7, 3}, {8, 4}, {16, 4}};
    for (const auto& [cpus, limit] : cases) {
        EXPECT_EQ(worker_limit_for(cpus), limit) << cpus;
    }
}

TEST(GenerationScheduler, IdsCountUpAndTheLatestRequestReplacesTheQueuedOne) {
    auto project = new_project();
    auto state = project->generation_state();
    EXPECT_EQ(schedule_generation(state, true), 1u);
    const auto before_second = std::chrono::steady_clock::now();
    EXPECT_EQ(schedule_generation(state, true), 2u);
    const auto jobs = jobs_of(*state);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, 2u);
    EXPECT_GE(jobs[0].deadline, before_second + 1s);
    EXPECT_TRUE(state->cancel_flag().load());
    EXPECT_GE(GenerationQueue::instance().workers_started(), 1u);
    EXPECT_LE(GenerationQueue::instance().workers_started(),
              GenerationQueue::instance().worker_limit());
}

TEST(GenerationScheduler, AutomaticRequestsWhileAutoGenerateIsOff) {
    auto project = new_project();
    auto state = project->generation_state();
    state->set_auto_generate(false);
    EXPECT_EQ(schedule_generation(state, false), 1u);  // explicit: queued anyway
    EXPECT_EQ(jobs_of(*state).size(), 1u);
    state->cancel_flag().store(false);
    EXPECT_EQ(schedule_generation(state, true), 2u);  // automatic: withdraws, queues nothing
    EXPECT_TRUE(jobs_of(*state).empty());
    EXPECT_TRUE(state->cancel_flag().load());
    EXPECT_TRUE(state->is_cancelled(1));
}

TEST(GenerationScheduler, DroppedProjectsLeaveNoJobsBehind) {
    auto project = new_project();
    auto state = project->generation_state();
    schedule_generation(state, true);
    ASSERT_EQ(jobs_of(*state).size(), 1u);
    const GenerationState* raw = state.get();
    state.reset();
    project.reset();  // withdraws its job
    for (const auto& job : GenerationQueue::instance().jobs()) {
        auto alive = job.state.lock();
        EXPECT_NE(alive.get(), raw);
    }
}

TEST(GenerationScheduler, WorkersRunTheNewestJobOnce) {
    struct Seen {
        std::atomic<int> runs{0};
        std::atomic<uint64_t> last_id{0};
    };
    auto seen = std::make_shared<Seen>();
    RunScope scope([seen](const std::shared_ptr<GenerationState>& state,
                          const std::shared_ptr<project::Project>&,
                          uint64_t id) -> CamResult<void> {
        seen->runs++;
        seen->last_id = id;
        state->set_status(id, GenerationStatus::Complete, std::nullopt);
        return {};
    });
    auto project = new_project();
    auto state = project->generation_state();
    state->set_debounce(30ms);
    schedule_generation(state, true);
    schedule_generation(state, true);
    const uint64_t third = schedule_generation(state, true);
    ASSERT_TRUE(eventually([&] { return state->status() == GenerationStatus::Complete; }));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(seen->runs.load(), 1);
    EXPECT_EQ(seen->last_id.load(), third);
    EXPECT_EQ(state->highest_started_id(), third);
    EXPECT_FALSE(state->cancel_flag().load());
}

TEST(GenerationScheduler, RunOutcomes) {
    enum class Outcome { Cancel, Fail, Throw };
    auto outcome = std::make_shared<std::atomic<Outcome>>(Outcome::Cancel);
    RunScope scope([outcome](const std::shared_ptr<GenerationState>&,
                             const std::shared_ptr<project::Project>&,
                             uint64_t) -> CamResult<void> {
        switch (outcome->load()) {
            case Outcome::Cancel:
                return std::unexpected(CamError::cancelled());
            case Outcome::Fail:
                return std::unexpected(CamError::invalid_state("No enabled operations"));
            case Outcome::Throw:
                throw std::runtime_error("broken invariant");
        }
        return {};
    });
    const struct {
        Outcome outcome;
        GenerationStatus status;
        const char* error;
    } cases[] = {
        {Outcome::Cancel, GenerationStatus::Cancelled, nullptr},
        {Outcome::Fail, GenerationStatus::Failed, "No enabled operations"},
        {Outcome::Throw, GenerationStatus::Failed, "Toolpath generation panicked"},
    };
    for (const auto& c : cases) {
        outcome->store(c.outcome);
        auto project = new_project();
        auto state = project->generation_state();
        state->set_debounce(0ms);
        schedule_generation(state, false);
        ASSERT_TRUE(eventually([&] { return state->status() == c.status; }));
        if (c.error == nullptr) {
            EXPECT_EQ(state->error(), nullptr);
        } else {
            ASSERT_TRUE(eventually([&] { return state->error() != nullptr; }));
            EXPECT_EQ(state->error()->message(), c.error);
        }
        EXPECT_EQ(state->toolpath(), nullptr);
        EXPECT_EQ(state->stats(), std::nullopt);
    }
}

TEST(GenerationScheduler, WithoutAnInstalledRunARequestFails) {
    RunScope scope(nullptr);
    auto project = new_project();
    auto state = project->generation_state();
    state->set_debounce(0ms);
    schedule_generation(state, false);
    ASSERT_TRUE(eventually([&] { return state->status() == GenerationStatus::Failed; }));
    ASSERT_TRUE(eventually([&] { return state->error() != nullptr; }));
    EXPECT_EQ(state->error()->kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(state->error()->message(), "No toolpath generation run is installed");
}

TEST(GenerationScheduler, AHugeDebounceNeitherWrapsNorCrashes) {
    auto project = new_project();
    auto state = project->generation_state();
    state->set_debounce(std::chrono::steady_clock::duration::max());
    schedule_generation(state, true);
    const auto jobs = jobs_of(*state);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_GT(jobs[0].deadline, std::chrono::steady_clock::now() + 24h);
}

}  // namespace
}  // namespace rid_uri::generation
