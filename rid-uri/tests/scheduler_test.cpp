/*
 * Exercises the generation queue and its worker threads from outside, by installing small run
 * functions and watching what a project's GenerationState shows afterwards. A request takes the
 * next id of its state, cancels what came before and waits out the debounce in the queue; a worker
 * then starts the installed run, which reports back under that id. The queue and the installed run
 * are shared by the whole process, so tests pick out their own jobs by state and put the usual run
 * back when they end. Outcomes arrive on other threads, so they are polled with a time limit, and
 * data shared with a run is held by shared_ptr because the run may outlast the test.
 */
#include "rid_uri/generation/scheduler.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::generation::scheduler_test {
namespace {

using namespace std::chrono_literals;

// Copies the queued jobs that belong to one state. The queue is shared by all tests and may hold
// jobs of other projects, so a plain count would not do. Jobs refer to their state weakly; one
// whose state is gone fails to lock and is skipped.
std::vector<GenerationJob> jobs_of(const GenerationState& state) {
    std::vector<GenerationJob> out;
    for (const auto& job : GenerationQueue::instance().jobs()) {
        if (auto s = job.state.lock(); s && s.get() == &state) {
            out.push_back(job);
        }
    }
    return out;
}

// A new project brings a new generation state, so the ids in a test begin at 1 whatever ran before
// it.
std::shared_ptr<project::Project> new_project() {
    return project::Project::create("P", "", project::Vec3{100, 100, 20},
                                    project::Machine::create("Unconfigured"));
}

// Waits up to `limit` for a condition.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 2s) {
    // Polls every 5 ms instead of sleeping for a fixed time, so a test goes on soon after the
    // condition holds. The check after the loop counts a condition that became true during the
    // last sleep.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// A run's stage checks until it is cancelled or `limit` has passed; answers
// whether it was cancelled.
bool wait_for_cancel(const GenerationState& state, uint64_t id,
                     std::chrono::milliseconds limit = 5s) {
    // True as soon as the run with this id is cancelled, false if the limit passes first. A run
    // can therefore tell a cancellation from a test that never cancelled it.
    return eventually([&] { return state.is_cancelled(id); }, limit);
}

// Installs a run for one test and puts the engine's run back after.
struct RunScope {
    // The run is set for the whole process, so two scopes must not overlap. Declare the scope
    // before scheduling anything, or a worker could pick up the run installed earlier.
    explicit RunScope(RunGeneration run) { set_run_generation(std::move(run)); }
    ~RunScope() { gcode::install_generation_run(); }
};

// The limit is half the processors, kept between 2 and 4: 7 gives 3, 16 stops at 4, and a count of
// 0 or 1 still gives 2.
TEST(GenerationScheduler, WorkerLimits) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 2}, {1, 2}, {4, 2}, {5, 2},
                                                   {6, 3}, {7, 3}, {8, 4}, {16, 4}};
    for (const auto& [cpus, limit] : cases) {
        EXPECT_EQ(worker_limit_for(cpus), limit) << cpus;
    }
}

// Two requests in a row leave one job, the later one. No debounce is set here, and the deadline
// check shows that the default is at least a second, which leaves time to look at the job while it
// is still queued.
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
    // Making a request raises the cancel flag, even though nothing has run yet.
    EXPECT_TRUE(state->cancel_flag().load());
    EXPECT_GE(GenerationQueue::instance().workers_started(), 1u);
    EXPECT_LE(GenerationQueue::instance().workers_started(),
              GenerationQueue::instance().worker_limit());
}

// With auto-generate off, the second argument decides: false marks an explicit request, which is
// queued as usual, and true an automatic one, which cancels older work and adds none.
TEST(GenerationScheduler, AutomaticRequestsWhileAutoGenerateIsOff) {
    auto project = new_project();
    auto state = project->generation_state();
    state->set_auto_generate(false);
    EXPECT_EQ(schedule_generation(state, false), 1u);  // explicit: queued anyway
    EXPECT_EQ(jobs_of(*state).size(), 1u);
    // The first request raised the flag already. Clearing it makes the later check show that the
    // automatic request raises it by itself.
    state->cancel_flag().store(false);
    // The withdrawn request still uses up an id, which is why request 1 counts as cancelled
    // afterwards.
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
    // Kept only to compare addresses and never dereferenced, since the state may be gone by then.
    // The test's own reference is dropped next, so that it does not keep the state alive.
    const GenerationState* raw = state.get();
    state.reset();
    project.reset();  // withdraws its job
    for (const auto& job : GenerationQueue::instance().jobs()) {
        auto alive = job.state.lock();
        // A job whose state has expired locks to null, which also differs from raw, so unrelated
        // leftovers in the queue do not fail the test.
        EXPECT_NE(alive.get(), raw);
    }
}

// Dropping the project while a worker runs its generation stops the run:
// the worker's own reference does not keep the work going to be thrown away.
TEST(GenerationScheduler, DroppingTheProjectCancelsItsRunningGeneration) {
    struct Seen {
        std::atomic<bool> started{false};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> ended{false};
    };
    // Shared with the run by value, because a worker may still be inside the run after a failed
    // assertion has ended the test.
    auto seen = std::make_shared<Seen>();
    RunScope scope([seen](const std::shared_ptr<GenerationState>& state,
                          const std::shared_ptr<project::Project>&,
                          uint64_t id) -> CamResult<void> {
        seen->started = true;
        // The limit of 20 s is longer than the 5 s the test waits for the end. A run that is not
        // cancelled therefore fails the test and cannot pass by simply finishing.
        const bool cancelled = wait_for_cancel(*state, id, 20s);
        seen->cancelled = cancelled;
        seen->ended = true;
        if (cancelled) {
            return std::unexpected(CamError::cancelled());
        }
        return {};
    });
    auto project = new_project();
    // Watches the project without owning it, to show later that the worker has let go of it too.
    const std::weak_ptr<project::Project> weak = project;
    auto state = project->generation_state();
    state->set_debounce(0ms);
    const uint64_t id = schedule_generation(state, false);
    ASSERT_TRUE(eventually([&] { return seen->started.load(); }));
    // Held by its user as well, the project's run goes on.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(state->is_cancelled(id));
    EXPECT_FALSE(seen->ended.load());

    // Gives up the last reference outside the worker. The run must now be cancelled although the
    // worker itself still holds the project.
    project.reset();
    ASSERT_TRUE(eventually([&] { return seen->ended.load(); }, 5s));
    EXPECT_TRUE(seen->cancelled.load());
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    // The test still owns the state, so the status can be read after the project is gone.
    EXPECT_TRUE(eventually([&] { return state->status() == GenerationStatus::Cancelled; }));
}

// Three quick requests must lead to a single run, and that run must carry the id of the third.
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
        // The run reports its own completion under its id. The wait below looks for this status.
        state->set_status(id, GenerationStatus::Complete, std::nullopt);
        return {};
    });
    auto project = new_project();
    auto state = project->generation_state();
    // The three requests must land within one debounce of each other: a
    // thread held off the processor between them for longer (a loaded
    // machine, the sanitizers) would let the first start. A second is far
    // beyond any such pause.
    state->set_debounce(1s);
    schedule_generation(state, true);
    schedule_generation(state, true);
    const uint64_t third = schedule_generation(state, true);
    ASSERT_TRUE(eventually([&] { return state->status() == GenerationStatus::Complete; }, 10s));
    // Leaves time for a second run, started by mistake, to show up in the counter.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(seen->runs.load(), 1);
    EXPECT_EQ(seen->last_id.load(), third);
    EXPECT_EQ(state->highest_started_id(), third);
    // The three requests raised the cancel flag, so it must have been lowered when the last one
    // started; otherwise the new run would have seen itself as cancelled.
    EXPECT_FALSE(state->cancel_flag().load());
}

// Takes the worker through the ways a run can end without success: cancelled, failed with an
// error, and ended by an exception.
TEST(GenerationScheduler, RunOutcomes) {
    enum class Outcome { Cancel, Fail, Throw };
    // Atomic because the test thread changes it between cases while workers read it. One installed
    // run can then serve all three cases.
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
                // The exception must not escape the worker thread, which would end the process. It
                // shows up as a failed generation with a fixed message, and the text thrown here
                // does not appear in it.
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
        // Set before the request is made, so that the worker reads the outcome of this case. Each
        // case uses a new project, so no status is left over from the one before.
        outcome->store(c.outcome);
        auto project = new_project();
        auto state = project->generation_state();
        state->set_debounce(0ms);
        schedule_generation(state, false);
        ASSERT_TRUE(eventually([&] { return state->status() == c.status; }));
        if (c.error == nullptr) {
            EXPECT_EQ(state->error(), nullptr);
        } else {
            // The error is polled for as well, so the test does not assume that it is visible at
            // the moment the status turns to Failed.
            ASSERT_TRUE(eventually([&] { return state->error() != nullptr; }));
            EXPECT_EQ(state->error()->message(), c.error);
        }
        EXPECT_EQ(state->toolpath(), nullptr);
        EXPECT_EQ(state->stats(), std::nullopt);
    }
}

// Installs an empty run. A request must then end as a failure with a clear message, not as a call
// through an empty function.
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

// Adding the largest duration to the current time would overflow the clock's signed count, and a
// wrapped deadline would lie in the past and start the job at once. The deadline has to stay far
// in the future, here more than 24 hours ahead.
TEST(GenerationScheduler, AHugeDebounceNeitherWrapsNorCrashes) {
    auto project = new_project();
    auto state = project->generation_state();
    state->set_debounce(std::chrono::steady_clock::duration::max());
    schedule_generation(state, true);
    const auto jobs = jobs_of(*state);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_GT(jobs[0].deadline, std::chrono::steady_clock::now() + 24h);
}

// An edit makes an automatic request. With auto-generate off it queues nothing, but it must still
// cancel the run in progress and clear that run's partial results, which no longer match the
// project.
TEST(GenerationScheduler, WithAutoGenerateOffAnEditStopsTheRunningGeneration) {
    struct Seen {
        std::atomic<int> runs{0};
        std::atomic<bool> working{false};
    };
    auto seen = std::make_shared<Seen>();
    RunScope scope([seen](const std::shared_ptr<GenerationState>& state,
                          const std::shared_ptr<project::Project>&,
                          uint64_t id) -> CamResult<void> {
        seen->runs++;
        // What an earlier stage of the run left behind.
        state->set_toolpath(id, {Toolpath{}});
        state->set_stats(id, ToolpathStats{});
        // Set after the toolpath and the stats, so once the test sees it, both results are in
        // place.
        seen->working = true;
        if (wait_for_cancel(*state, id)) {
            return std::unexpected(CamError::cancelled());
        }
        state->set_status(id, GenerationStatus::Complete, std::nullopt);
        return {};
    });
    auto project = new_project();
    auto state = project->generation_state();
    state->set_debounce(0ms);
    state->set_auto_generate(false);
    schedule_generation(state, false);
    ASSERT_TRUE(eventually([&] { return seen->working.load(); }));
    ASSERT_NE(state->toolpath(), nullptr);

    project->set_safe_z(25);  // an edit
    // The cancelled status must come with empty results: the toolpath and stats stored by the run
    // are gone, and a cancellation leaves no error.
    ASSERT_TRUE(eventually([&] { return state->status() == GenerationStatus::Cancelled; }));
    EXPECT_EQ(state->toolpath(), nullptr);
    EXPECT_EQ(state->stats(), std::nullopt);
    EXPECT_EQ(state->error(), nullptr);
    EXPECT_TRUE(jobs_of(*state).empty());
    // Long enough for a replacement run to start with a debounce of 0, had one been queued. The
    // run counter must still be 1.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(seen->runs.load(), 1);
    EXPECT_EQ(state->status(), GenerationStatus::Cancelled);
}

// The counterpart of the test before it: when no run is in progress, the same edit leaves finished
// results alone.
TEST(GenerationScheduler, WithAutoGenerateOffAnEditWithoutARunKeepsTheResults) {
    RunScope scope([](const std::shared_ptr<GenerationState>& state,
                      const std::shared_ptr<project::Project>&, uint64_t id) -> CamResult<void> {
        state->set_toolpath(id, {Toolpath{}});
        state->set_stats(id, ToolpathStats{.total_moves = 3});
        state->set_status(id, GenerationStatus::Complete, std::nullopt);
        return {};
    });
    auto project = new_project();
    auto state = project->generation_state();
    state->set_debounce(0ms);
    schedule_generation(state, false);
    ASSERT_TRUE(eventually([&] { return state->status() == GenerationStatus::Complete; }));
    // Holds on to the result so that the later comparison can check for the very same object and
    // not merely an equal one.
    const SharedToolpath toolpath = state->toolpath();
    ASSERT_NE(toolpath, nullptr);

    state->set_auto_generate(false);
    project->set_safe_z(25);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(jobs_of(*state).empty());
    EXPECT_EQ(state->status(), GenerationStatus::Complete);
    EXPECT_EQ(state->toolpath(), toolpath);
    ASSERT_TRUE(state->stats());
    EXPECT_EQ(state->stats()->total_moves, 3u);
    // Nothing started after the first run. This looks at started ids, so it holds even if the edit
    // used up an id.
    EXPECT_EQ(state->highest_started_id(), 1u);
}

// Between the end of the old run and the start of the new one the status must stay Cancelled. The
// second run records the status it finds on entry, which shows what was there when the wait ended.
TEST(GenerationScheduler, ARunCancelledByANewerRequestStaysCancelledUntilTheNewerRunStarts) {
    struct Seen {
        std::atomic<int> runs{0};
        std::atomic<GenerationStatus> at_second_start{GenerationStatus::Idle};
    };
    auto seen = std::make_shared<Seen>();
    RunScope scope([seen](const std::shared_ptr<GenerationState>& state,
                          const std::shared_ptr<project::Project>&,
                          uint64_t id) -> CamResult<void> {
        // The first call waits to be cancelled. A later call notes the status before it changes
        // anything, as its own set_status would overwrite it.
        if (++seen->runs == 1) {
            if (wait_for_cancel(*state, id)) {
                return std::unexpected(CamError::cancelled());
            }
        } else {
            seen->at_second_start = state->status();
        }
        state->set_status(id, GenerationStatus::Complete, std::nullopt);
        return {};
    });
    auto project = new_project();
    auto state = project->generation_state();
    state->set_debounce(0ms);
    schedule_generation(state, false);
    ASSERT_TRUE(eventually([&] { return seen->runs.load() == 1; }));

    // The debounce is raised only once the first run is working. That run started without delay,
    // while the newer request waits a second and leaves a gap in which the cancelled state can be
    // seen.
    constexpr auto kDebounce = 1s;
    state->set_debounce(kDebounce);
    const auto requested = std::chrono::steady_clock::now();
    const uint64_t newer = schedule_generation(state, true);
    ASSERT_TRUE(eventually([&] { return state->status() == GenerationStatus::Cancelled; }));
    // These checks hold only while the newer job is still queued. On a slow machine the second may
    // be nearly over, so they are skipped unless at least 100 ms remain.
    if (std::chrono::steady_clock::now() < requested + kDebounce - 100ms) {
        const auto queued = jobs_of(*state);
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].id, newer);
        // Ids are consecutive, so newer - 1 is the first run: the queued request has its id but
        // has not started.
        EXPECT_EQ(state->highest_started_id(), newer - 1);
    }
    ASSERT_TRUE(eventually([&] { return state->status() == GenerationStatus::Complete; }, 5s));
    EXPECT_EQ(seen->runs.load(), 2);
    EXPECT_EQ(seen->at_second_start.load(), GenerationStatus::Cancelled);
    EXPECT_EQ(state->highest_started_id(), newer);
}

// Two projects that fall due together must run at the same time. Each run waits inside until both
// have entered, so workers that took them one after the other would leave the peak at 1.
TEST(GenerationScheduler, ProjectsDueTogetherRunSideBySide) {
    struct Seen {
        std::atomic<int> inside{0};
        std::atomic<int> peak{0};
    };
    auto seen = std::make_shared<Seen>();
    RunScope scope([seen](const std::shared_ptr<GenerationState>& state,
                          const std::shared_ptr<project::Project>&,
                          uint64_t id) -> CamResult<void> {
        const int now = ++seen->inside;
        int peak = seen->peak.load();
        // Raises peak to now unless another run has already stored a higher value. A failed
        // exchange reloads peak, so the loop compares again with the current value.
        while (now > peak && !seen->peak.compare_exchange_weak(peak, now)) {
        }
        // Each run waits for the other to come in.
        eventually([&] { return seen->peak.load() >= 2; }, 5s);
        --seen->inside;
        state->set_status(id, GenerationStatus::Complete, std::nullopt);
        return {};
    });
    auto first = new_project();
    auto second = new_project();
    first->generation_state()->set_debounce(50ms);
    second->generation_state()->set_debounce(50ms);
    schedule_generation(first->generation_state(), false);
    schedule_generation(second->generation_state(), false);
    // Two queued jobs must have brought up two workers. The worker limit is at least 2 on any
    // machine, so this does not depend on the processor count.
    ASSERT_GE(GenerationQueue::instance().workers_started(), 2u);
    for (const auto& p : {first, second}) {
        ASSERT_TRUE(eventually(
            [&] { return p->generation_state()->status() == GenerationStatus::Complete; }, 10s));
    }
    EXPECT_EQ(seen->peak.load(), 2);
}

// Many projects requested and dropped from several threads while the
// workers run them: each live project's newest request runs exactly once,
// and no request of it starts twice or after the newest one.
TEST(GenerationScheduler, StressManyProjectsRequestedAndDroppedFromSeveralThreads) {
    struct Log {
        std::mutex mutex;
        std::map<lib_base::Uuid, std::vector<uint64_t>> started;
    };
    auto log = std::make_shared<Log>();
    RunScope scope([log](const std::shared_ptr<GenerationState>& state,
                         const std::shared_ptr<project::Project>& project,
                         uint64_t id) -> CamResult<void> {
        {
            // The lock covers only the log entry. Holding it through the stages would make the
            // runs wait for one another and hide the overlaps that the test is after.
            std::lock_guard lock(log->mutex);
            log->started[project->id()].push_back(id);
        }
        for (int stage = 0; stage < 3; ++stage) {
            // Checked before each stage, so a run replaced or dropped halfway ends early as
            // cancelled and does not report Complete.
            if (state->is_cancelled(id)) {
                return std::unexpected(CamError::cancelled());
            }
            state->set_progress(id, GenerationProgress{std::nullopt, uint64_t(stage), 3,
                                                       GenerationStatus::PreparingPaths});
            std::this_thread::sleep_for(200us);
        }
        state->set_status(id, GenerationStatus::Complete, std::nullopt);
        return {};
    });

    // last_id is the newest id requested for the project. Ids start at 1, so 0 means that no
    // request was made.
    struct Live {
        std::shared_ptr<project::Project> project;
        uint64_t last_id = 0;
    };
    std::mutex live_mutex;
    std::vector<Live> live;
    constexpr int kThreads = 4;
    constexpr int kProjectsPerThread = 8;
    // The first ones of each thread are never dropped.
    constexpr size_t kKeptPerThread = 6;
    constexpr int kRequests = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads start. The rest is
        // captured by reference, which holds because the threads are joined before those variables
        // go out of scope.
        threads.emplace_back([&, t] {
            // A fixed seed for each thread repeats the same choices on every run of the test; only
            // the timing differs.
            std::mt19937 random(1234u + uint32_t(t));
            std::vector<Live> mine;
            for (int i = 0; i < kProjectsPerThread; ++i) {
                mine.push_back(Live{new_project(), 0});
                // From 0 to just under 3 ms, close to the pauses between requests, so some jobs
                // are replaced in the queue and others while they run.
                mine.back().project->generation_state()->set_debounce(
                    std::chrono::microseconds(random() % 3000));
            }
            for (int r = 0; r < kRequests; ++r) {
                const size_t index = random() % mine.size();
                Live& pick = mine[index];
                // A dropped project leaves an empty slot behind. The size of the list, and with it
                // the sequence of choices, does not change.
                if (!pick.project) {
                    continue;
                }
                // Only indexes 6 and 7 can be dropped, on about one pick in twenty. The index is
                // tested first, so no random number is drawn for the projects that are kept.
                if (index >= kKeptPerThread && random() % 20 == 0) {
                    pick.project.reset();  // dropped, perhaps while its run works
                    continue;
                }
                // Mixes automatic and explicit requests. Auto-generate is not switched off here,
                // so both kinds are queued.
                pick.last_id =
                    schedule_generation(pick.project->generation_state(), random() % 2 == 0);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
            }
            std::lock_guard lock(live_mutex);
            for (Live& l : mine) {
                // Leaves out dropped projects and those never requested, since neither has a
                // newest run to wait for.
                if (l.project && l.last_id != 0) {
                    live.push_back(std::move(l));
                }
            }
        });
    }
    // After the joins no thread touches live any more, so it is read below without its mutex.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // At least 4 * 6 = 24 projects, which also requires that each kept project was requested at
    // least once. The fixed seeds make that the same on every run.
    ASSERT_GE(live.size(), kThreads * kKeptPerThread);
    for (const Live& l : live) {
        const auto state = l.project->generation_state();
        ASSERT_TRUE(eventually(
            [&] {
                // Both parts are needed: Complete alone could come from an older run, and the id
                // alone only says that the newest run has started.
                return state->highest_started_id() == l.last_id &&
                       state->status() == GenerationStatus::Complete;
            },
            10s))
            << "last id " << l.last_id << ", highest started " << state->highest_started_id();
    }
    // Gives a run started by mistake after the newest one time to write itself into the log before
    // the log is read.
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(log->mutex);
    for (const Live& l : live) {
        const std::vector<uint64_t>& started = log->started[l.project->id()];
        EXPECT_EQ(std::count(started.begin(), started.end(), l.last_id), 1);
        ASSERT_FALSE(started.empty());
        // The log is written by the run after the state let it start, outside
        // the state's lock, so a newer run may log before an older one that
        // started first; what must hold is that no request started twice and
        // none newer than the last.
        std::vector<uint64_t> ids = started;
        // Sorting puts equal ids next to each other, where adjacent_find sees them: 3, 5, 4
        // becomes 3, 4, 5 and passes, while 3, 5, 3 becomes 3, 3, 5 and fails. The last element is
        // then the highest id started.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        EXPECT_EQ(ids.back(), l.last_id);
    }
}

}  // namespace
}  // namespace rid_uri::generation::scheduler_test
