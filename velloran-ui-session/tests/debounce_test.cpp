// The refresh debounce with a clock and a timer the test drives, and the
// refresh applied out of revision order.

#include <gtest/gtest.h>

#include "session_support.hpp"
#include "velloran_ui_session/reactions.hpp"
#include "velloran_ui_session/refresh.hpp"

namespace velloran_ui_session::testing::debounce_test {
namespace {

using std::chrono::nanoseconds;

// Timer tasks kept with their delays until the test fires them.
class ManualScheduler final : public lib_ui_kit::Scheduler {
  public:
    void schedule_after(lib_ui_kit::Task task, nanoseconds delay) override {
        scheduled.emplace_back(std::move(task), delay);
    }
    // Runs the oldest scheduled task; its delay.
    nanoseconds fire() {
        auto [task, delay] = std::move(scheduled.front());
        scheduled.erase(scheduled.begin());
        task();
        return delay;
    }
    std::vector<std::pair<lib_ui_kit::Task, nanoseconds>> scheduled;
};

struct Debounce {
    nanoseconds now{0};
    std::shared_ptr<ManualScheduler> timer = std::make_shared<ManualScheduler>();
    std::vector<int64_t> runs;  // the revision of each state run
    std::vector<lib_ui_kit::Task> completions;
    std::vector<uint64_t> reports;
    std::shared_ptr<handle::RefreshDebouncer> debouncer = handle::RefreshDebouncer::create(
        [this] { return now; }, timer,
        [this](project::SharedState state, lib_ui_kit::Task completion) {
            runs.push_back(state->revision());
            completions.push_back(std::move(completion));
        },
        [this](uint64_t count) { reports.push_back(count); });

    void submit(int64_t revision) {
        debouncer->submit(std::make_shared<const project::ReplicaState>(
            project::ReplicaState::from_dto(project::testing::state_at(revision))));
    }
};

TEST(SessionDebounce, ABurstFoldsIntoOneRefreshWithItsNewestState) {
    Debounce d;
    d.submit(1);
    EXPECT_EQ(d.runs, (std::vector<int64_t>{1}));
    EXPECT_TRUE(d.reports.empty());
    for (int64_t revision = 2; revision <= 4; ++revision) {
        d.now += 50ms;
        d.submit(revision);
    }
    EXPECT_EQ(d.runs.size(), 1u);
    EXPECT_EQ(d.reports, (std::vector<uint64_t>{1, 2, 3}));
    // One timer, armed at the first deferral (t = 50 ms) for 200 ms; at
    // t = 250 ms the last state is 100 ms old: again for the remaining 100.
    ASSERT_EQ(d.timer->scheduled.size(), 1u);
    EXPECT_EQ(d.timer->scheduled[0].second, 200ms);
    d.now = 250ms;
    d.timer->fire();
    EXPECT_EQ(d.runs.size(), 1u);
    ASSERT_EQ(d.timer->scheduled.size(), 1u);
    EXPECT_EQ(d.timer->scheduled[0].second, 100ms);
    // 200 ms after the third state it runs, with that state.
    d.now = 350ms;
    d.timer->fire();
    EXPECT_EQ(d.runs, (std::vector<int64_t>{1, 4}));
    EXPECT_TRUE(d.timer->scheduled.empty());
    EXPECT_EQ(d.reports.size(), 3u);
    // Its completion brings the count back to 0.
    d.completions.back()();
    EXPECT_EQ(d.reports, (std::vector<uint64_t>{1, 2, 3, 0}));
    // The first run's completion does nothing.
    d.completions.front()();
    EXPECT_EQ(d.reports.size(), 4u);

    // Exactly one interval of quiet, no timer armed: at once again.
    d.now += 200ms;
    d.submit(5);
    EXPECT_EQ(d.runs, (std::vector<int64_t>{1, 4, 5}));
}

TEST(SessionDebounce, AClockThatGoesBackCountsAsNoTime) {
    Debounce d;
    d.now = 1s;
    d.submit(1);
    d.now = 500ms;
    d.submit(2);
    EXPECT_EQ(d.runs, (std::vector<int64_t>{1}));
    EXPECT_EQ(d.reports, (std::vector<uint64_t>{1}));
    // The second state stands at 500 ms now: at 600 ms it waits 100 more.
    d.now = 600ms;
    d.timer->fire();
    EXPECT_EQ(d.timer->scheduled.at(0).second, 100ms);
}

// A completion that comes while a new deferral waits leaves the count.
TEST(SessionDebounce, ACompletionDuringANewDeferralReportsNothing) {
    Debounce d;
    d.submit(1);
    d.now += 10ms;
    d.submit(2);
    d.now += 200ms;
    d.timer->fire();
    ASSERT_EQ(d.runs, (std::vector<int64_t>{1, 2}));
    // 210 ms after the second state: at once; 10 ms later: deferred again.
    d.now += 10ms;
    d.submit(3);
    d.now += 10ms;
    d.submit(4);
    EXPECT_EQ(d.runs, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(d.reports, (std::vector<uint64_t>{1, 1}));
    // The deferred run of state 2 completes while 4 waits.
    d.completions.at(1)();
    EXPECT_EQ(d.reports, (std::vector<uint64_t>{1, 1}));
}

TEST(SessionDebounce, StoppingDropsThePendingStateAndTheCountStays) {
    Debounce d;
    d.submit(1);
    d.now += 50ms;
    d.submit(2);
    d.debouncer->stop();
    d.now += 300ms;
    d.timer->fire();
    d.submit(3);
    EXPECT_EQ(d.runs, (std::vector<int64_t>{1}));
    EXPECT_EQ(d.reports, (std::vector<uint64_t>{1}));
    EXPECT_TRUE(d.timer->scheduled.empty());
}

// The timer holds the debouncer weakly: one dropped meanwhile ends there.
TEST(SessionDebounce, ATimerOutlivingItsDebouncerDoesNothing) {
    auto d = std::make_unique<Debounce>();
    d->submit(1);
    d->now += 50ms;
    d->submit(2);
    auto timer = d->timer;
    d->debouncer.reset();
    timer->fire();
    EXPECT_EQ(d->runs.size(), 1u);
}

// An older refresh than the last applied changes nothing and still runs
// its completion; an equal one is applied again.
TEST(SessionDebounce, RefreshesApplyInRevisionOrder) {
    auto core = std::make_shared<const handle::SessionCore>();
    auto h = std::make_shared<SessionHandle>(core, lib_ui_kit::discarding_executor(), std::nullopt,
                                             records::ProjectDto{});
    int completed = 0;
    const auto refresh = [&](int64_t revision, std::vector<std::string> parts,
                             std::string path_id) {
        handle::SessionRefresh r;
        r.handle = h;
        r.snapshot = std::make_shared<const project::ReplicaState>(
            project::ReplicaState::from_dto(project::testing::state_at(revision, parts)));
        r.path_geometry[path_id] = handle::Segments(1);
        r.completion = [&] { ++completed; };
        return r;
    };
    handle::apply_session_refresh(refresh(5, {"a", "b"}, "p5"));
    handle::apply_session_refresh(refresh(4, {"c"}, "p4"));
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(h->parts->len(), 2u);
    EXPECT_TRUE(h->cached_path_segments("p5"));
    EXPECT_FALSE(h->cached_path_segments("p4"));
    EXPECT_EQ(h->project->get().revision, 5);

    handle::apply_session_refresh(refresh(5, {"c"}, "q"));
    EXPECT_EQ(completed, 3);
    EXPECT_EQ(h->parts->len(), 1u);
    EXPECT_FALSE(h->cached_path_segments("p5"));
    EXPECT_TRUE(h->cached_path_segments("q"));
}

}  // namespace
}  // namespace velloran_ui_session::testing::debounce_test
