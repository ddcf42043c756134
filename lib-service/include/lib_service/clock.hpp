#pragma once
// The server clock: one shared source of "now" for everything the server
// stamps (job times, heartbeat), so that holders can be given another one.

#include <cstdint>
#include <functional>
#include <string>

namespace lib_service {

// UTC wall-clock time since 1970-01-01T00:00:00Z; `nanos` lies in
// [0, 999999999] also for times before 1970.
struct UtcTimestamp {
    int64_t seconds = 0;
    int32_t nanos = 0;
    friend auto operator<=>(const UtcTimestamp&, const UtcTimestamp&) = default;
};

// The system's precise UTC time. Cannot fail; takes no lock.
UtcTimestamp utc_now();

using ServerClock = std::function<UtcTimestamp()>;

// Appends the UTC date and time of `seconds` since 1970 as
// "YYYY-MM-DDThh:mm:ss" (a four-digit year; years outside 0..9999 are held
// at those ends, which a 64-bit nanosecond clock never reaches).
void append_utc_date_time(std::string& out, int64_t seconds);

// RFC 3339 in UTC: the date and time, then a fraction of the second only
// when the nanoseconds are not zero (3 digits for whole milliseconds, 6 for
// whole microseconds, else 9), then "Z".
std::string format_rfc3339(const UtcTimestamp& time);

// A clock reading utc_now.
ServerClock server_clock();

}  // namespace lib_service
