/*
 * Checks format_rfc3339 against fixed texts: how many fraction digits it writes, and dates at and
 * before the epoch, on a leap day and at the end of year 9999.
 */
#include <gtest/gtest.h>

#include "lib_service/clock.hpp"

namespace velloran_server::time_text_test {

TEST(FormatRfc3339, FractionOnlyWhenNeededWithThreeSixOrNineDigits) {
    const int64_t s = 1'741'064'767;  // 2025-03-04T05:06:07Z
    // The shortest group that loses nothing wins: 1'500'000 ns is 1.5 ms, too fine for three
    // digits, so six are written; 1'000'100 needs all nine.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "2025-03-04T05:06:07Z"},
        {500'000'000, "2025-03-04T05:06:07.500Z"},
        {250'000'000, "2025-03-04T05:06:07.250Z"},
        {1'500'000, "2025-03-04T05:06:07.001500Z"},
        {1'001'000, "2025-03-04T05:06:07.001001Z"},
        {1'000'100, "2025-03-04T05:06:07.001000100Z"},
        {999'999'999, "2025-03-04T05:06:07.999999999Z"},
    };
    for (const auto& [nanos, text] : cases)
        EXPECT_EQ(lib_service::format_rfc3339({s, nanos}), text);
}

TEST(FormatRfc3339, CalendarEdges) {
    EXPECT_EQ(lib_service::format_rfc3339({0, 0}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(lib_service::format_rfc3339({951'782'400, 0}), "2000-02-29T00:00:00Z");
    EXPECT_EQ(lib_service::format_rfc3339({-1, 0}), "1969-12-31T23:59:59Z");
    EXPECT_EQ(lib_service::format_rfc3339({253'402'300'799, 0}), "9999-12-31T23:59:59Z");
}

}  // namespace velloran_server::time_text_test
