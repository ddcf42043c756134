/*
 * Tests delayed tasks at two levels and then the clock. The timer tests schedule real delays on a
 * shared timer and wait on a record that the tasks fill from the timer's thread. The queue tests
 * need no waiting: they push entries with chosen instants, drain the queue by asking for what is
 * due at a later instant, and compare the order. The clock test places a reading of one clock
 * between two readings of another.
 */
#include "lib_ui_kit/ui_timer.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/thread.hpp"
#include "lib_ui_kit/clock.hpp"
#include "scheduler/timer_queue.hpp"
#include "test_support.hpp"

namespace lib_ui_kit::ui_timer_test {
namespace {

using namespace std::chrono_literals;

// The labels of the timer tasks that ran, in order, with their threads.
class Ran {
  public:
    // Notifies under the lock: the waiter may destroy this record as soon
    // as it sees the count.
    void add(std::string label) {
        // One lock covers both pushes, so the entries at the same position in the two vectors
        // describe the same task.
        std::lock_guard lock(mutex_);
        labels_.push_back(std::move(label));
        threads_.push_back(lib_base::current_thread_name());
        cv_.notify_all();
    }
    bool wait_for_count(size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so tasks that ran earlier are counted too. After
        // 30 seconds the result is false, and the test fails instead of hanging.
        return cv_.wait_for(lock, 30s, [&] { return labels_.size() >= count; });
    }
    std::vector<std::string> labels() const {
        std::lock_guard lock(mutex_);
        return labels_;
    }
    std::vector<std::string> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> labels_;
    std::vector<std::string> threads_;
};

TEST(UiTimer, TheShorterDelayRunsFirstOnTheTimerThread) {
    const std::shared_ptr<UiTimer> timer = ui_timer();
    ASSERT_TRUE(timer);
    // Repeated calls hand out the same timer, so the tests here share one thread.
    EXPECT_EQ(ui_timer(), timer);
    Ran ran;
    // Scheduled longest delay first, so that running in scheduling order would give the reverse of
    // what is expected.
    timer->schedule_after([&] { ran.add("300 ms"); }, 300ms);
    timer->schedule_after([&] { ran.add("100 ms"); }, 100ms);
    timer->schedule_after([&] { ran.add("now"); }, 0ms);
    ASSERT_TRUE(ran.wait_for_count(3));
    EXPECT_EQ(ran.labels(), (std::vector<std::string>{"now", "100 ms", "300 ms"}));
    EXPECT_EQ(ran.threads(), std::vector<std::string>(3, "ui-timer"));
}

TEST(UiTimer, AFailingTimerTaskIsLoggedAndLaterTasksStillRun) {
    lib_service::testing::CapturedLog log;
    const std::shared_ptr<UiTimer> timer = ui_timer();
    ASSERT_TRUE(timer);
    Ran ran;
    // Due before the task below, so once "after" has run, the failure has already been logged and
    // the lines can be read.
    timer->schedule_after([] { throw std::logic_error("debounce state lost"); }, 0ms);
    timer->schedule_after([&] { ran.add("after"); }, 1ms);
    ASSERT_TRUE(ran.wait_for_count(1));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "ERROR lib_service::panic: a timer task panicked: debounce state "
                               "lost"});
}

// The heap's order: due instant first, scheduling order among equal ones.
TEST(TimerQueue, EntriesComeOutByDueInstantThenSchedulingOrder) {
    struct Case {
        std::string name;
        std::vector<int> due_ms;  // per entry, in scheduling order
        std::vector<size_t> expected;
    };
    // In the last case entry 4 is due at 0, entries 1 and 3 at 20, and entries 0 and 2 at 70;
    // within each pair the one scheduled earlier comes first.
    const std::vector<Case> cases = {
        {"a later delay scheduled first", {300, 100}, {1, 0}},
        {"equal instants", {50, 50, 50}, {0, 1, 2}},
        {"equal instants among others", {70, 20, 70, 20, 0}, {4, 1, 3, 0, 2}},
    };
    // A fixed instant instead of the current time: the queue is told what time it is, so the
    // result does not depend on how fast the test runs.
    const auto base = std::chrono::steady_clock::time_point{} + 1h;
    for (const Case& c : cases) {
        TimerQueue queue;
        std::vector<size_t> order;
        // `push` returns 1 for the first entry of a new queue and one more for each that follows.
        // The task captures `i` by value to report its own position later.
        for (size_t i = 0; i < c.due_ms.size(); ++i)
            EXPECT_EQ(queue.push([&order, i] { order.push_back(i); },
                                 base + std::chrono::milliseconds(c.due_ms[i])),
                      i + 1)
                << c.name;
        // Nothing is due before the earliest instant.
        const auto earliest =
            base + std::chrono::milliseconds(*std::min_element(c.due_ms.begin(), c.due_ms.end()));
        EXPECT_EQ(queue.earliest(), earliest) << c.name;
        Task task;
        EXPECT_FALSE(queue.pop_due(earliest - 1ns, task)) << c.name;
        // One second lies past the largest delay of 300 ms, so this empties the queue, running
        // each task as it comes out.
        while (queue.pop_due(base + 1s, task))
            task();
        EXPECT_TRUE(queue.empty()) << c.name;
        EXPECT_EQ(order, c.expected) << c.name;
    }
}

TEST(TimerQueue, ManyEntriesComeOutAsAStableSortByDueInstant) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    // 200 entries share 41 possible values, so every round is bound to contain equal instants.
    std::uniform_int_distribution<int> due_ms(0, 40);
    const auto base = std::chrono::steady_clock::time_point{} + 1h;
    for (int round = 0; round < 20; ++round) {
        TimerQueue queue;
        std::vector<std::pair<int, size_t>> expected;
        std::vector<std::pair<int, size_t>> order;
        for (size_t i = 0; i < 200; ++i) {
            const int due = due_ms(random);
            expected.emplace_back(due, i);
            queue.push([&order, due, i] { order.emplace_back(due, i); },
                       base + std::chrono::milliseconds(due));
        }
        // Compares the instants alone; the stable sort then leaves equal ones in scheduling order,
        // which is the order the queue must match.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Task task;
        while (queue.pop_due(base + 1s, task))
            task();
        EXPECT_EQ(order, expected);
    }
}

TEST(ProcessClock, EveryClockReadsAgainstOneEpoch) {
    const Clock first = process_clock();
    const auto start = first();
    // Let the epoch age a little, so that a second epoch would read less.
    while (first() - start < 5ms) {
    }
    const auto before = first();
    const Clock second = process_clock();
    const auto reading = second();
    const auto after = first();
    // A second clock with an epoch of its own would start near zero, while `before` is already at
    // least 5 ms.
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
    EXPECT_GE(reading, 5ms);
}

}  // namespace
}  // namespace lib_ui_kit::ui_timer_test
