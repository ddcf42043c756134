#include "lib_ui_kit/task_thread.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/thread.hpp"
#include "test_support.hpp"

namespace lib_ui_kit::task_thread_test {
namespace {

using namespace std::chrono_literals;

// What the tasks of a test leave behind: the order they ran in, on which
// thread, and whether two ever ran at once.
class Record {
  public:
    void enter(int id) {
        if (running_.fetch_add(1) != 0)
            overlapped_ = true;
        std::lock_guard lock(mutex_);
        ran_.push_back(id);
        threads_.push_back(lib_base::current_thread_name());
    }
    // Notifies under the lock: the waiter may destroy this record as soon
    // as it sees the count.
    void leave() {
        std::lock_guard lock(mutex_);
        running_.fetch_sub(1);
        done_.notify_all();
    }
    void run(int id) {
        enter(id);
        leave();
    }
    // Waits (bounded, generously) until `count` tasks have run.
    bool wait_for_count(size_t count) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, 30s, [&] { return ran_.size() >= count && running_ == 0; });
    }
    std::vector<int> ran() const {
        std::lock_guard lock(mutex_);
        return ran_;
    }
    std::vector<std::string> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    bool overlapped() const { return overlapped_; }

  private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::vector<int> ran_;
    std::vector<std::string> threads_;
    std::atomic<int> running_{0};
    std::atomic<bool> overlapped_{false};
};

// Holds the worker inside a task until opened.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

std::shared_ptr<TaskThread> spawn(const std::string& name) {
    auto thread = spawn_task_thread(name);
    EXPECT_TRUE(thread.has_value()) << thread.error().message();
    return thread ? *thread : nullptr;
}

TEST(TaskThread, PostsRunInPostingOrderOneAtATimeOnTheNamedThread) {
    auto thread = spawn("velloran-library");
    ASSERT_TRUE(thread);
    Record record;
    Gate gate;
    // The first task holds the worker so that the next two are queued behind
    // it and would overlap if the worker ran them at once.
    post_task(*thread, [&] {
        record.enter(1);
        gate.pass();
        record.leave();
    });
    const Executor executor = background_executor(thread);
    executor([&] { record.run(2); });
    post_task(*thread, [&] { record.run(3); });
    gate.open();
    ASSERT_TRUE(record.wait_for_count(3));
    EXPECT_EQ(record.ran(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(record.overlapped());
    EXPECT_EQ(record.threads(), std::vector<std::string>(3, "velloran-library"));
    stop_task_thread(*thread);
}

// How a test ends a thread's life: each must run what was queued and drop
// what comes after.
enum class Ending { Stop, StopTwice, StopThroughAnotherHolder, DropLastReference };

class TaskThreadEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(TaskThreadEnding, QueuedTasksAllRunAndALaterPostNeverRuns) {
    auto thread = spawn("velloran-project-mutations");
    ASSERT_TRUE(thread);
    Record record;
    Gate gate;
    post_task(*thread, [&] {
        record.enter(0);
        gate.pass();
        record.leave();
    });
    for (int id = 1; id <= 5; ++id)
        post_task(*thread, [&record, id] { record.run(id); });

    Executor executor = background_executor(thread);
    switch (GetParam()) {
        case Ending::Stop:
            stop_task_thread(*thread);
            break;
        case Ending::StopTwice:
            stop_task_thread(*thread);
            stop_task_thread(*thread);
            break;
        case Ending::StopThroughAnotherHolder: {
            std::shared_ptr<TaskThread> other = thread;
            stop_task_thread(*other);
            break;
        }
        case Ending::DropLastReference:
            // The executor holds the last reference once the thread's own is
            // gone; dropping it stops the thread, and no later post can be
            // made.
            thread.reset();
            executor = nullptr;
            break;
    }
    if (thread) {
        auto captured = std::make_shared<int>(6);
        std::weak_ptr<int> watch = captured;
        post_task(*thread, [&record, captured = std::move(captured)] { record.run(*captured); });
        // Dropped unrun at once: what it captured is released.
        EXPECT_TRUE(watch.expired());
        executor([&record] { record.run(7); });
    }
    gate.open();
    ASSERT_TRUE(record.wait_for_count(6));
    EXPECT_EQ(record.ran(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

INSTANTIATE_TEST_SUITE_P(Endings, TaskThreadEnding,
                         ::testing::Values(Ending::Stop, Ending::StopTwice,
                                           Ending::StopThroughAnotherHolder,
                                           Ending::DropLastReference),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             switch (info.param) {
                                 case Ending::Stop:
                                     return "Stop";
                                 case Ending::StopTwice:
                                     return "StopTwice";
                                 case Ending::StopThroughAnotherHolder:
                                     return "StopThroughAnotherHolder";
                                 case Ending::DropLastReference:
                                     return "DropLastReference";
                             }
                             return "Unknown";
                         });

TEST(TaskThread, AFailingTaskIsLoggedUnderThePanicTargetAndTheNextOneRuns) {
    struct Case {
        std::function<void()> fail;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("the server went away"); },
         "ERROR lib_service::panic: a task on velloran-background panicked: the server went "
         "away"},
        {[] { throw 42; },
         "ERROR lib_service::panic: a task on velloran-background panicked: "
         "panicked"},
    };
    for (const Case& c : cases) {
        lib_service::testing::CapturedLog log;
        auto thread = spawn("velloran-background");
        ASSERT_TRUE(thread);
        Record record;
        post_task(*thread, [&] { c.fail(); });
        post_task(*thread, [&] { record.run(1); });
        ASSERT_TRUE(record.wait_for_count(1));
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged});
        stop_task_thread(*thread);
    }
}

TEST(TaskThread, TheDiscardingExecutorDropsTasksUnrunAndReleasesTheirCaptures) {
    const Executor executor = discarding_executor();
    bool ran = false;
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    executor([&ran, captured = std::move(captured)] { ran = true; });
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace lib_ui_kit::task_thread_test
