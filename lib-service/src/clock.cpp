/*
 * Reads the system's UTC time and writes timestamps as RFC 3339 text by integer arithmetic alone,
 * without the C library's calendar functions. A count of seconds is split into day and second of
 * day, the day is turned into a Gregorian date, and the formatter adds a fraction only when there
 * is one.
 */
#include "lib_service/clock.hpp"

#include <time.h>

namespace lib_service {

UtcTimestamp utc_now() {
    timespec ts{};
    // CLOCK_REALTIME is always available; it is UTC since the epoch.
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

ServerClock server_clock() {
    return &utc_now;
}

namespace {

// Writes the lowest `count` digits padded with zeros, so 7 with count 2 gives "07"; higher digits
// are lost, and `count` must not exceed the buffer's 20.
void append_digits(std::string& out, uint64_t value, int count) {
    char buffer[20];
    for (int i = count - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<size_t>(count));
}

}  // namespace

void append_utc_date_time(std::string& out, int64_t seconds) {
    // Floor division so that times before 1970 fall on the day before.
    int64_t days = seconds / 86400;
    int64_t second_of_day = seconds % 86400;
    // For -1 the division gives day 0 and second -1, corrected here to day -1 and second 86399:
    // 1969-12-31T23:59:59.
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    // Days since 1970-01-01 to a Gregorian date, counted in 400-year eras
    // starting on 0000-03-01 so that the leap day ends each cycle.
    days += 719468;
    // Division truncates toward zero, so a negative day is shifted first to get the era below it;
    // day_of_era then stays within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<uint64_t>(days - era * 146097);
    // Takes the leap days out before dividing by 365. Day 0 of 1970 is day 135080 of era 4, which
    // gives year 369 and, below, day 306 of a year that starts in March.
    const uint64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const uint64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, five of them spanning 153 days. Day 306 gives mp 10 and day 1,
    // hence January; January and February belong to the next calendar year, so 369 + 1600 + 1 =
    // 1970.
    const uint64_t mp = (5 * day_of_year + 2) / 153;
    const uint64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    const uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    // Keeps the year to four digits; a year out of range is clamped while its month and day stay
    // as computed.
    year = year < 0 ? 0 : (year > 9999 ? 9999 : year);

    append_digits(out, static_cast<uint64_t>(year), 4);
    out.push_back('-');
    append_digits(out, month, 2);
    out.push_back('-');
    append_digits(out, day, 2);
    out.push_back('T');
    append_digits(out, static_cast<uint64_t>(second_of_day / 3600), 2);
    out.push_back(':');
    append_digits(out, static_cast<uint64_t>(second_of_day / 60 % 60), 2);
    out.push_back(':');
    append_digits(out, static_cast<uint64_t>(second_of_day % 60), 2);
}

std::string format_rfc3339(const UtcTimestamp& time) {
    std::string out;
    out.reserve(30);
    append_utc_date_time(out, time.seconds);
    const auto nanos = static_cast<uint64_t>(time.nanos < 0 ? 0 : time.nanos);
    if (nanos != 0) {
        out.push_back('.');
        // Uses the shortest of 3, 6 or 9 digits that loses nothing: 120000000 gives ".120",
        // 1500000 gives ".001500" and 1500 gives ".000001500".
        if (nanos % 1'000'000 == 0)
            append_digits(out, nanos / 1'000'000, 3);
        else if (nanos % 1'000 == 0)
            append_digits(out, nanos / 1'000, 6);
        else
            append_digits(out, nanos, 9);
    }
    out.push_back('Z');
    return out;
}

}  // namespace lib_service
