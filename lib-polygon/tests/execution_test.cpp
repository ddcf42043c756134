/*
 * Checks how an Execution value spreads a map call over threads, judged from outside. The tests
 * hand map lambdas that record thread ids, count finished items or throw, and read those records
 * once map has returned. Since map must join its workers before it returns or throws, the lambdas
 * can capture locals of the test by reference. Result order is tested apart from thread use, by
 * comparing threaded output with serial output.
 */
#include "lib_polygon/execution.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lib_polygon::execution_test {
namespace {

TEST(ExecutionTest, NamesAndRequestedWorkers) {
    EXPECT_EQ(Execution::serial().name(), "Serial");
    EXPECT_EQ(Execution::available().name(), "Available");
    EXPECT_EQ(Execution::with_threads(3).name(), "Threads");
    EXPECT_EQ(Execution::serial().requested_workers(), 1u);
    EXPECT_GE(Execution::available().requested_workers(), 1u);
    EXPECT_EQ(Execution::with_threads(0).requested_workers(), 0u);
}

TEST(ExecutionTest, SerialCasesRunOnTheCallingThread) {
    const std::vector<int> items{1, 2, 3};
    const std::vector<int> none;
    // All four settings must return an empty result for empty input. The items are mapped just for
    // requests below two, so with_threads(8) takes part in the empty case alone.
    for (Execution e : {Execution::serial(), Execution::with_threads(0), Execution::with_threads(1),
                        Execution::with_threads(8)}) {
        const auto caller = std::this_thread::get_id();
        bool elsewhere = false;
        EXPECT_TRUE(e.map(none, [&](const int&) { return 0; }).empty());
        if (e.requested_workers() < 2) {
            const auto out = e.map(items, [&](const int& v) {
                // A plain bool will do because these calls all belong on one thread; with several
                // workers this write would be a data race.
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                return v * 2;
            });
            EXPECT_EQ(out, (std::vector<int>{2, 4, 6}));
            EXPECT_FALSE(elsewhere);
        }
    }
    // One item never needs a worker.
    const std::vector<int> one{5};
    const auto caller = std::this_thread::get_id();
    const auto out = Execution::with_threads(4).map(
        one, [&](const int& v) { return std::this_thread::get_id() == caller ? v : -1; });
    EXPECT_EQ(out, (std::vector<int>{5}));
}

TEST(ExecutionTest, WorkersNeverOutnumberItems) {
    const std::vector<int> items{1, 2, 3};
    std::mutex mu;
    std::set<std::thread::id> ids;
    std::atomic<int> waiting{0};
    Execution::with_threads(8).map(items, [&](const int& v) {
        {
            std::lock_guard lock(mu);
            ids.insert(std::this_thread::get_id());
        }
        // Hold every worker until all three items are claimed.
        ++waiting;
        // No call returns before three have entered, so one thread cannot serve two items and the
        // set must end with three ids. With fewer than three workers the loop would spin forever,
        // so that error shows as a hang, not as a failed check.
        while (waiting.load() < 3) {
            std::this_thread::yield();
        }
        return v;
    });
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_FALSE(ids.contains(std::this_thread::get_id()));
}

TEST(ExecutionTest, UnevenItemsGiveTheSerialResult) {
    std::vector<int> items(100);
    for (int i = 0; i < 100; ++i) {
        // Scattered, distinct values: i = 1, 2, 3 give 37, 74, 10, which cost 40000, 80000 and
        // 60000 rounds below. Results stored in order of completion would then differ from the
        // serial ones.
        items[i] = (i * 37) % 101;
    }
    auto work = [](const int& v) {
        // Cost varies widely with the item.
        uint64_t h = static_cast<uint64_t>(v);
        for (int k = 0; k < (v % 7) * 20000; ++k) {
            h = h * 6364136223846793005ull + 1442695040888963407ull;
        }
        return std::vector<uint64_t>{static_cast<uint64_t>(v), h};
    };
    const auto serial = Execution::serial().map(items, work);
    const auto threaded = Execution::with_threads(4).map(items, work);
    EXPECT_EQ(threaded, serial);
    const auto available = Execution::available().map(items, work);
    EXPECT_EQ(available, serial);
}

TEST(ExecutionTest, WorkerFailureReachesTheCallerAfterTheJoin) {
    std::vector<int> items(50);
    for (int i = 0; i < 50; ++i) {
        items[i] = i;
    }
    std::atomic<int> finished{0};
    EXPECT_THROW(Execution::with_threads(4).map(items,
                                                [&](const int& v) {
                                                    if (v == 17) {
                                                        throw std::runtime_error("broken");
                                                    }
                                                    // The pause makes it likely that other workers are
                                                    // still busy when item 17 throws.
                                                    std::this_thread::sleep_for(
                                                        std::chrono::microseconds(200));
                                                    ++finished;
                                                    return v;
                                                }),
                 std::runtime_error);
    // Every worker was joined: nothing runs after the call returned.
    const int after = finished.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(finished.load(), after);
}

}  // namespace
}  // namespace lib_polygon::execution_test
