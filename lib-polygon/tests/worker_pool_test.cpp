#include "lib_polygon/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib_polygon/execution.hpp"

namespace lib_polygon::worker_pool_test {
namespace {

// Work whose cost varies widely with the item.
uint64_t churn(int v) {
    uint64_t h = static_cast<uint64_t>(v);
    for (int k = 0; k < (v % 7) * 3000; ++k) {
        h = h * 6364136223846793005ull + 1442695040888963407ull;
    }
    return h;
}

std::vector<int> numbers(int n) {
    std::vector<int> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        items[static_cast<size_t>(i)] = (i * 37) % 101;
    }
    return items;
}

// Maps on a pool give the serial results on 1, 3 and 8 threads, round after
// round, on threads that are started once and kept: no call starts more.
TEST(WorkerPool, MapsGiveTheSerialResultOnKeptThreads) {
    const std::vector<int> items = numbers(200);
    const auto serial = Execution::serial().map(items, churn);
    WorkerPool pool(7);
    const WorkerPool::Scope scope(pool);
    EXPECT_EQ(WorkerPool::current(), &pool);
    size_t started = 0;
    for (int round = 0; round < 20; ++round) {
        for (uint64_t threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(Execution::with_threads(threads).map(items, churn), serial);
        }
        if (round == 0) {
            started = pool.started();
        }
    }
    EXPECT_GE(started, 2u);
    EXPECT_LE(started, 7u);
    EXPECT_EQ(pool.started(), started);
}

// One call never runs more items at once than its worker count, the caller
// included, and the pool never starts more threads than its limit.
TEST(WorkerPool, CallsKeepToTheirWorkerCount) {
    WorkerPool pool(6);
    for (size_t workers : {2u, 3u, 5u, 16u}) {
        SCOPED_TRACE(workers);
        std::atomic<size_t> running{0};
        std::atomic<size_t> most{0};
        pool.run(64, workers, [&](size_t) {
            const size_t now = running.fetch_add(1) + 1;
            size_t seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            running.fetch_sub(1);
        });
        EXPECT_LE(most.load(), std::min<size_t>(workers, 7));
        EXPECT_GE(most.load(), 1u);
    }
    EXPECT_LE(pool.started(), 6u);
}

// Loops inside items, and several callers at once, all finish with the
// serial results: a caller takes its own items, so none waits on a thread
// busy elsewhere.
TEST(WorkerPool, NestedLoopsAndConcurrentCallersFinish) {
    const std::vector<int> outer = numbers(24);
    const std::vector<int> inner = numbers(40);
    const auto nested = [&](const int& v) {
        uint64_t sum = static_cast<uint64_t>(v);
        for (uint64_t h : Execution::with_threads(4).map(inner, churn)) {
            sum += h;
        }
        return sum;
    };
    const auto serial = Execution::serial().map(outer, nested);
    WorkerPool pool(5);
    std::vector<std::vector<uint64_t>> got(4);
    std::vector<std::thread> callers;
    for (size_t c = 0; c < got.size(); ++c) {
        callers.emplace_back([&, c] {
            const WorkerPool::Scope scope(pool);
            for (int round = 0; round < 3; ++round) {
                got[c] = Execution::with_threads(3).map(outer, nested);
            }
        });
    }
    for (std::thread& t : callers) {
        t.join();
    }
    for (const auto& g : got) {
        EXPECT_EQ(g, serial);
    }
    EXPECT_LE(pool.started(), 5u);
    EXPECT_EQ(WorkerPool::current(), nullptr);
}

// A failing item reaches the caller once every thread has left the call;
// nothing of it runs afterwards, and the pool serves the next call.
TEST(WorkerPool, FailureLeavesTheCallAfterEveryThread) {
    WorkerPool pool(4);
    const WorkerPool::Scope scope(pool);
    const std::vector<int> items = numbers(50);
    const int broken = items[25];
    std::atomic<int> finished{0};
    EXPECT_THROW(Execution::with_threads(5).map(items,
                                                [&](const int& v) {
                                                    if (v == broken) {
                                                        throw std::runtime_error("broken");
                                                    }
                                                    std::this_thread::sleep_for(
                                                        std::chrono::microseconds(200));
                                                    ++finished;
                                                    return v;
                                                }),
                 std::runtime_error);
    const int after = finished.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(finished.load(), after);
    EXPECT_EQ(Execution::with_threads(5).map(items, churn), Execution::serial().map(items, churn));
}

// Scopes nest and restore the pool before them; a pool without threads runs
// every item on the caller.
TEST(WorkerPool, ScopesRestoreAndAnEmptyPoolRunsOnTheCaller) {
    WorkerPool outer(2);
    WorkerPool none(0);
    {
        const WorkerPool::Scope a(outer);
        {
            const WorkerPool::Scope b(none);
            EXPECT_EQ(WorkerPool::current(), &none);
            const auto caller = std::this_thread::get_id();
            const auto out = Execution::with_threads(8).map(numbers(10), [&](const int& v) {
                return std::this_thread::get_id() == caller ? v : -1;
            });
            EXPECT_EQ(out, numbers(10));
        }
        EXPECT_EQ(WorkerPool::current(), &outer);
    }
    EXPECT_EQ(WorkerPool::current(), nullptr);
    EXPECT_EQ(none.started(), 0u);
}

}  // namespace
}  // namespace lib_polygon::worker_pool_test
