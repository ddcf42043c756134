#pragma once
// The heartbeat of the event stream: every 30 seconds a ping to every live
// connection, and the drop of every connection whose last pong is older
// than three intervals (90 seconds): its outbox is closed with 1011
// "internal error", it leaves the hub and its subscriptions are released as
// after a disconnect.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "lib_service/clock.hpp"
#include "lib_service/periodic.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::ws {

inline constexpr std::string_view kHeartbeatTarget = "velloran_server::ws::heartbeat";
inline constexpr std::string_view kHeartbeatThreadName = "velloran-ws-heartbeat";
inline constexpr std::chrono::seconds kHeartbeatInterval{30};
inline constexpr uint32_t kStaleMultiplier = 3;

struct HeartbeatSettings {
    std::chrono::seconds interval = kHeartbeatInterval;
    std::shared_ptr<EventHub> hub;
    lib_service::ServerClock clock = lib_service::utc_now;
    uint32_t stale_multiplier = kStaleMultiplier;
};

// One pass at the clock's time: a ping to every connection whose last pong
// is not older than interval × stale multiplier, the drop of every other
// one; a connection whose outbox is closed already is left alone.
void heartbeat_pass(const HeartbeatSettings& settings);

// Starts the heartbeat thread, its first pass one interval from now; the
// system's error when the thread cannot start.
[[nodiscard]] std::expected<lib_service::PeriodicTask, std::error_code> start_heartbeat(
    std::shared_ptr<const HeartbeatSettings> settings);

}  // namespace velloran_server::ws
