#pragma once
// The server clock: one shared source of "now" for everything the server
// stamps (job times, heartbeat), so that holders can be given another one.

#include <cstdint>
#include <functional>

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

// A clock reading utc_now.
ServerClock server_clock();

}  // namespace lib_service
