#include "lib_base/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace lib_base::thread_test {
namespace {

using namespace std::chrono_literals;

TEST(NamedThread, KeepsTheFullNameAndStopsOnRequest) {
    std::string seen;
    std::atomic<bool> ready{false};
    // The body's wait outlasts the test's time-out: a join that ends shows
    // the stop woke it.
    NamedThread t("velloran-disconnect-grace", [&](const StopSignal& stop) {
        seen = current_thread_name();
        ready = true;
        while (!stop.wait_for(24h)) {
        }
    });
    while (!ready)
        std::this_thread::yield();
    t.request_stop();
    EXPECT_TRUE(t.join_for(24h));
    EXPECT_EQ(seen, "velloran-disconnect-grace");
}

TEST(NamedThread, BoundedJoinDetachesABodyThatDoesNotStop) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    NamedThread t("velloran-stuck", [release](const StopSignal&) {
        while (!*release)
            std::this_thread::sleep_for(1ms);
    });
    EXPECT_FALSE(t.join_for(20ms));
    EXPECT_FALSE(t.joinable());
    *release = true;
}

TEST(NamedThread, StartsWithTheStackSizeAsked) {
    // Above the default 8 MiB, so a thread that ignored the size would show
    // less; at least, not exactly, since the C library may hand a new thread
    // the larger cached stack of one that ended earlier in this process.
    constexpr size_t kStack = size_t{16} << 20;
    std::atomic<size_t> seen{0};
    auto started = NamedThread::start(
        "velloran-replica-p_0123456789ab",
        [&](const StopSignal&) {
            pthread_attr_t attributes;
            ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
            size_t size = 0;
            pthread_attr_getstacksize(&attributes, &size);
            pthread_attr_destroy(&attributes);
            seen = size;
        },
        kStack);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->name(), "velloran-replica-p_0123456789ab");
    EXPECT_TRUE(started->join_for(5s));
    EXPECT_GE(seen.load(), kStack);
}

TEST(NamedThread, AStartThatFailsGivesTheSystemsReason) {
    // A stack below the system's minimum is refused before any thread exists.
    auto started = NamedThread::start(
        "velloran-tiny", [](const StopSignal&) {}, 1);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), std::generic_category().message(EINVAL));
}

TEST(NamedThread, JoiningItselfDoesNotWait) {
    auto slot = std::make_shared<NamedThread>();
    std::mutex mutex;
    std::condition_variable cv;
    bool joined = false;
    bool was_current = false;
    std::unique_lock lock(mutex);
    // A join of itself that waited would wait out the test's time-out.
    *slot = NamedThread("velloran-self", [&, slot](const StopSignal&) {
        std::unique_lock inner(mutex);
        was_current = slot->is_current();
        slot->join_for(24h);
        joined = true;
        cv.notify_all();
    });
    lock.unlock();
    std::unique_lock wait(mutex);
    cv.wait(wait, [&] { return joined; });
    EXPECT_TRUE(was_current);
    EXPECT_FALSE(slot->is_current());
}

TEST(NamedThread, MainThreadIsNamedMain) {
    EXPECT_EQ(current_thread_name(), "main");
}

TEST(NamedThread, UnnamedThreadsGetDistinctStableNumberedLabels) {
    std::string first, again, other;
    std::thread a([&] {
        first = current_thread_name();
        again = current_thread_name();
    });
    a.join();
    std::thread b([&] { other = current_thread_name(); });
    b.join();
    EXPECT_TRUE(first.starts_with("ThreadId(") && first.ends_with(")")) << first;
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST(StopSignal, NotifyWakesWithoutStopping) {
    StopSignal signal;
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        signal.notify();
    });
    // A wait the notification did not end would outlast the test's time-out.
    EXPECT_FALSE(signal.wait_for(24h));
    waker.join();
}

}  // namespace
}  // namespace lib_base::thread_test
