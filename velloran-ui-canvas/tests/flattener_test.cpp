/*
 * Checks the order, the thread and the failure path of canvas flattening jobs. With a working
 * thread the jobs run away from the test, so the tests poll an atomic with wait_until before
 * reading what the jobs wrote. With a spawn function that fails, each job runs inside submit
 * itself and its result can be read as soon as submit returns.
 */
#include "velloran_ui_canvas/levels/flattener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lib_base/thread.hpp"
#include "test_support.hpp"

namespace velloran_ui_canvas::levels::flattener_test {
namespace {

using lib_service::testing::CapturedLog;
using lib_service::testing::wait_until;

TEST(CanvasFlattener, RunsJobsInOrderOnItsOwnThreadAndJobsMaySubmitMore) {
    CanvasFlattener flattener;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::string> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        flattener.submit([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(lib_base::current_thread_name());
            ++done;
        });
    }
    // A job submitting another one does not deadlock; the new job runs last.
    flattener.submit([&] {
        flattener.submit([&] {
            std::lock_guard lock(mutex);
            order.push_back(99);
            ++done;
        });
    });
    // 21 is the 20 numbered jobs plus the nested one; the outer job does not count itself. ++done
    // happens while the job still holds the mutex, so the lock taken next also waits for the last
    // job to let go.
    ASSERT_TRUE(wait_until([&] { return done.load() == 21; }));
    std::lock_guard lock(mutex);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(i);
    }
    expected.push_back(99);
    EXPECT_EQ(order, expected);
    for (const std::string& name : threads) {
        EXPECT_EQ(name, "velloran-canvas-flatten");
    }
}

TEST(CanvasFlattener, WithoutAThreadJobsRunOnTheSubmitterAndTheFailureIsLoggedOnce) {
    CapturedLog log;
    std::atomic<int> spawns{0};
    CanvasFlattener flattener(
        [&]() -> std::expected<std::shared_ptr<lib_ui_kit::TaskThread>, std::error_code> {
            ++spawns;
            return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread> submitters;
    std::atomic<int> on_submitter{0};
    for (int t = 0; t < 4; ++t) {
        submitters.emplace_back([&] {
            const std::thread::id me = std::this_thread::get_id();
            for (int i = 0; i < 10; ++i) {
                flattener.submit([&, me] { on_submitter += std::this_thread::get_id() == me; });
            }
        });
    }
    for (std::thread& t : submitters) {
        t.join();
    }
    int here = 0;
    // A plain int is enough here: the job runs on this thread before submit returns.
    flattener.submit([&] { here += std::this_thread::get_id() == caller; });
    EXPECT_EQ(on_submitter.load(), 40);
    EXPECT_EQ(here, 1);
    // 41 submissions from five threads lead to one spawn attempt, and so to one log line: the
    // failure is remembered, not retried.
    EXPECT_EQ(spawns.load(), 1);
    const std::string expected =
        "ERROR velloran_ui_canvas::levels: cannot start the canvas flattener: " +
        std::make_error_code(std::errc::resource_unavailable_try_again).message();
    EXPECT_EQ(log.lines(), std::vector<std::string>{expected});
}

TEST(CanvasFlattener, TheProcessFlattenerRunsSubmittedJobs) {
    std::atomic<bool> ran{false};
    std::string name;
    submit_flatten_job([&] {
        name = lib_base::current_thread_name();
        // Set after name, so a waiter that sees true also sees the finished string.
        ran = true;
    });
    ASSERT_TRUE(wait_until([&] { return ran.load(); }));
    EXPECT_EQ(name, "velloran-canvas-flatten");
}

}  // namespace
}  // namespace velloran_ui_canvas::levels::flattener_test
