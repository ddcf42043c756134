/*
 * Runs real PeriodicTask threads against the steady clock and checks when passes start, how long a
 * stop waits and what follows a pass that throws. An interval of 1h keeps any pass from starting
 * within a test, while intervals of a few milliseconds bring passes quickly. The pass closures
 * report back through atomics or a mutex, since they run on the task's own thread.
 */
#include "lib_service/periodic.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lib_base/thread.hpp"
#include "test_support.hpp"

namespace lib_service::periodic_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PeriodicTask, StopDuringTheWaitReturnsAtOnceAndReleasesThePass) {
    auto owned = std::make_shared<int>(0);
    // Taken before the move below, which leaves the closure as the owner, so this expires only
    // once the closure is destroyed.
    std::weak_ptr<int> watch = owned;
    std::atomic<int> passes{0};
    auto task = PeriodicTask::spawn("velloran-project-reaper", 1h,
                                    [owned = std::move(owned), &passes] { ++passes; });
    ASSERT_TRUE(task.has_value());
    // Gives the new thread time to enter its one-hour wait, so that the stop has to wake it.
    std::this_thread::sleep_for(20ms);
    const auto start = Clock::now();
    task->stop();
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(passes.load(), 0);
    // Joined: the thread's closure is gone.
    EXPECT_TRUE(watch.expired());
    task->stop();  // a second stop has nothing left to do
}

TEST(PeriodicTask, RunsPassesOnItsNamedThreadAtAFixedDelay) {
    std::mutex mutex;
    std::vector<Clock::time_point> starts;
    std::string thread_name;
    const auto spawned = Clock::now();
    auto task = PeriodicTask::spawn("velloran-disconnect-grace", 50ms, [&] {
        {
            std::lock_guard lock(mutex);
            starts.push_back(Clock::now());
            thread_name = lib_base::current_thread_name();
        }
        // With the 50ms interval this puts starts at least 80ms apart; a fixed rate would start
        // them about 50ms apart.
        std::this_thread::sleep_for(30ms);
    });
    ASSERT_TRUE(task.has_value());
    const bool two_passes = testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return starts.size() >= 2;
    });
    // Stopped before the assertion, which may leave the test while the closure still refers to its
    // locals, and before the lock, which a running pass may need in order to end.
    task->stop();
    ASSERT_TRUE(two_passes);
    std::lock_guard lock(mutex);
    EXPECT_EQ(thread_name, "velloran-disconnect-grace");
    // The first pass comes after one full interval, not at the spawn.
    EXPECT_GE(starts[0] - spawned, 50ms);
    for (size_t i = 1; i < starts.size(); ++i) {
        // Interval plus the pass's own time: a fixed delay, not a fixed rate.
        EXPECT_GE(starts[i] - starts[i - 1], 80ms);
    }
}

// No sleep comes before the stop, so it can arrive before the thread has begun to wait; a stop
// request lost there would leave the thread waiting for an hour.
TEST(PeriodicTask, StopBeforeTheFirstWaitRunsNoPass) {
    std::atomic<int> passes{0};
    auto task = PeriodicTask::spawn("velloran-ws-heartbeat", 1h, [&] { ++passes; });
    ASSERT_TRUE(task.has_value());
    const auto start = Clock::now();
    task->stop();
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(passes.load(), 0);
}

TEST(PeriodicTask, StopDuringALongPassDetachesAndNoFurtherPassRuns) {
    // Shared and captured by value, because the detached thread may still use the flags and the
    // count after the test's own frame is gone.
    auto in_pass = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto passes = std::make_shared<std::atomic<int>>(0);
    auto task = PeriodicTask::spawn("velloran-project-reaper", 1ms, [=] {
        ++*passes;
        *in_pass = true;
        while (!*release)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(task.has_value());
    while (!*in_pass)
        std::this_thread::sleep_for(1ms);
    const auto start = Clock::now();
    task->stop(150ms);
    const auto waited = Clock::now() - start;
    // The stop's bound, kept: waited for, and not waited past (a margin of
    // almost two seconds for a loaded machine; the pass itself never ends).
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 2s);
    *release = true;
    // Once released, the pass ends; at a 1ms interval, 50ms is ample time for a second pass to
    // show up in the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes->load(), 1);
}

TEST(PeriodicTask, APanickingPassIsLoggedAndTheNextPassRuns) {
    testing::CapturedLog log;
    std::atomic<int> passes{0};
    auto task = PeriodicTask::spawn("velloran-project-reaper", 5ms, [&] {
        const int n = ++passes;
        if (n == 1)
            throw std::runtime_error("boom");
        if (n == 2)
            throw 17;
    });
    ASSERT_TRUE(task.has_value());
    // Passes run one after another, so a third one starting means that the failures of the first
    // two have been logged.
    while (passes.load() < 3)
        std::this_thread::sleep_for(1ms);
    task->stop();
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ERROR lib_service::panic: velloran-project-reaper panicked: boom");
    EXPECT_EQ(lines[1], "ERROR lib_service::panic: velloran-project-reaper panicked: panicked");
}

TEST(PeriodicTask, StoppingThroughTheSlotEmptiesItOnce) {
    PeriodicSlot slot;
    auto task = PeriodicTask::spawn("velloran-disconnect-grace", 1h, [] {});
    ASSERT_TRUE(task.has_value());
    slot.task.emplace(std::move(*task));
    // Two threads stop the same slot at once; whichever comes second must cope with a task already
    // taken.
    std::thread other([&] { stop_periodic_task(slot); });
    stop_periodic_task(slot);
    other.join();
    EXPECT_FALSE(slot.task.has_value());
    stop_periodic_task(slot);
}

TEST(PeriodicTask, CanBeStoppedFromInsideItsOwnPass) {
    // The closure needs the task that spawn has yet to return, so it goes through this optional.
    // The ready flag holds the first pass back until the optional is filled.
    std::optional<PeriodicTask> self;
    std::atomic<bool> ready{false};
    std::atomic<int> passes{0};
    std::atomic<bool> stopped{false};
    auto task = PeriodicTask::spawn("velloran-self-stop", 1ms, [&] {
        while (!ready)
            std::this_thread::sleep_for(1ms);
        ++passes;
        // A thread cannot join itself, so this stop has to return while its own pass is still
        // running; otherwise stopped would stay false and the loop below would not end.
        self->stop();
        stopped = true;
    });
    ASSERT_TRUE(task.has_value());
    self.emplace(std::move(*task));
    ready = true;
    while (!stopped)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(passes.load(), 1);
}

}  // namespace
}  // namespace lib_service::periodic_test
