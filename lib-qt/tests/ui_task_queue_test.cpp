#include "lib_qt/ui_task_queue.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/fatal.hpp"
#include "qt_test_app.hpp"

namespace lib_qt::ui_task_queue_test {
namespace {

// Counts the queued invocations the queue asks of the application: each is
// one posted meta-call event.
class MetaCallCounter : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return QObject::eventFilter(watched, event);
    }
    int count = 0;
};

class UiTaskQueue : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        QCoreApplication::instance()->installEventFilter(&counter);
    }
    void TearDown() override {
        QCoreApplication::instance()->removeEventFilter(&counter);
        QtApp::TearDown();
    }
    // Delivers what is posted now, and what that posts, until nothing is.
    static void turn_loop() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::sendPostedEvents();
    }

    MetaCallCounter counter;
    std::vector<std::string> ran;
};

TEST_F(UiTaskQueue, PostsFromAnotherThreadBeforeTheLoopTurnsRunInOrderInOneBatch) {
    std::thread poster([this] {
        for (const char* name : {"a", "b", "c"})
            post_ui_task([this, name] { ran.push_back(name); });
    });
    poster.join();
    EXPECT_TRUE(ran.empty()) << "posting never runs a task";
    turn_loop();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(counter.count, 1);
}

TEST_F(UiTaskQueue, FollowUpRunsInTheNextBatchAfterTheWholeBatch) {
    post_ui_task([this] {
        ran.push_back("first");
        post_ui_task([this] { ran.push_back("follow-up"); });
    });
    post_ui_task([this] { ran.push_back("second"); });
    QCoreApplication::sendPostedEvents();  // exactly the first invocation
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    turn_loop();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "follow-up"}));
    EXPECT_EQ(counter.count, 2);
}

TEST_F(UiTaskQueue, PostsFromSeveralThreadsDuringABatchFormOneNextBatch) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kThreads);
    int batch_of_posters = -1;
    post_ui_task([&] {
        // While this batch runs, the posters fill the fresh queue.
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t)
            posters.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i)
                    post_ui_task([&, t, i] {
                        std::lock_guard lock(mutex);
                        seen[t].push_back(i);
                    });
            });
        for (auto& poster : posters)
            poster.join();
        batch_of_posters = counter.count;
    });
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(batch_of_posters, 1);
    for (const auto& one : seen)
        EXPECT_TRUE(one.empty()) << "a task never runs in the batch it was posted during";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counter.count, 2) << "one invocation for the whole next batch";
    for (const auto& one : seen) {
        ASSERT_EQ(one.size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(one[static_cast<std::size_t>(i)], i) << "each thread's order is kept";
    }
}

TEST_F(UiTaskQueue, AnInvocationThatFindsTheQueueEmptyRunsNothing) {
    bridge::ffi::run_ui_tasks();
    post_ui_task([this] { ran.push_back("once"); });
    bridge::ffi::run_ui_tasks();  // takes the batch before its invocation arrives
    turn_loop();
    EXPECT_EQ(ran, (std::vector<std::string>{"once"}));
}

TEST_F(UiTaskQueue, TheExecutorPostsToTheQueue) {
    auto executor = ui_executor();
    executor([this] { ran.push_back("through the executor"); });
    EXPECT_TRUE(ran.empty());
    turn_loop();
    EXPECT_EQ(ran, (std::vector<std::string>{"through the executor"}));
}

TEST_F(UiTaskQueue, AnUnrunTaskIsDestroyedWithTheBatchOwnership) {
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> watch = token;
    post_ui_task([token = std::move(token)] {});
    EXPECT_FALSE(watch.expired());
    turn_loop();
    EXPECT_TRUE(watch.expired()) << "a task is destroyed once it has run";
}

// Without an application a post stores the task and schedules nothing; the
// queue then stays non-empty, so a post after the application exists
// schedules nothing either. The test takes the stored batch itself at the
// end so that the process's queue is empty again.
TEST(UiTaskQueueWithoutApplication, PostsAreStoredAndNeverRun) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::vector<std::string> ran;
    post_ui_task([&] { ran.push_back("before"); });
    post_ui_task([&] { ran.push_back("also before"); });
    start_application(testing::kTestAppName, "", "", "offscreen");
    post_ui_task([&] { ran.push_back("after"); });
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ran.empty());
    bridge::ffi::run_ui_tasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"before", "also before", "after"}));
    shutdown_application();
}

TEST(UiTaskQueueWithoutApplication, APostAfterShutdownIsNeverRun) {
    start_application(testing::kTestAppName, "", "", "offscreen");
    shutdown_application();
    bool ran = false;
    post_ui_task([&] { ran = true; });
    EXPECT_FALSE(ran);
    bridge::ffi::run_ui_tasks();  // empties the process's queue for later tests
    EXPECT_TRUE(ran);
}

// A fatal failure in a task reports through the fatal hook and ends the
// process; the tasks behind it in the batch never run.
TEST(UiTaskQueueDeathTest, AFailingTaskEndsTheProcessAndSkipsTheRestOfItsBatch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            lib_base::exchange_fatal_hook([](const lib_base::FatalError& error) {
                fprintf(stderr, "crash report: %s\n", error.message.value_or("-").c_str());
            });
            start_application(testing::kTestAppName, "", "", "offscreen");
            post_ui_task([] { fprintf(stderr, "first ran\n"); });
            post_ui_task([] { throw std::runtime_error("the task broke"); });
            post_ui_task([] { fprintf(stderr, "third ran\n"); });
            QCoreApplication::sendPostedEvents();
        },
        "first ran\ncrash report: the task broke\n$");
}

}  // namespace
}  // namespace lib_qt::ui_task_queue_test
