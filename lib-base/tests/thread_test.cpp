#include "lib_base/thread.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace lib_base {
namespace {

using namespace std::chrono_literals;

TEST(NamedThread, KeepsTheFullNameAndStopsOnRequest) {
    std::string seen;
    std::atomic<bool> ready{false};
    NamedThread t("velloran-disconnect-grace", [&](const StopSignal& stop) {
        seen = current_thread_name();
        ready = true;
        while (!stop.wait_for(10s)) {
        }
    });
    while (!ready)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    t.request_stop();
    EXPECT_TRUE(t.join_for(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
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
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(signal.wait_for(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    waker.join();
}

}  // namespace
}  // namespace lib_base
