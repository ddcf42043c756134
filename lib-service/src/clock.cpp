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

}  // namespace lib_service
