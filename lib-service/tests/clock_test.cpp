#include "lib_service/clock.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace lib_service::clock_test {
namespace {

TEST(ServerClock, ReadsTheSystemUtcTime) {
    const auto clock = server_clock();
    const auto before = std::chrono::system_clock::now();
    const UtcTimestamp now = clock();
    const auto after = std::chrono::system_clock::now();
    const auto as_point = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(now.seconds) + std::chrono::nanoseconds(now.nanos)));
    EXPECT_LE(before, as_point);
    EXPECT_LE(as_point, after);
    EXPECT_GE(now.nanos, 0);
    EXPECT_LT(now.nanos, 1'000'000'000);
    EXPECT_LE(now, clock());
}

}  // namespace
}  // namespace lib_service::clock_test
