/*
 * Makes one pass per interval over the hub's connections, pinging those with a recent pong and
 * closing and removing those that have been silent too long. The pong times it compares are set by
 * handle_client_frame.
 */
#include "velloran_server/ws/heartbeat.hpp"

#include <string>
#include <utility>

namespace velloran_server::ws {

namespace {

// `time` moved back by `seconds`.
lib_service::UtcTimestamp earlier_by(lib_service::UtcTimestamp time, int64_t seconds) {
    time.seconds -= seconds;
    return time;
}

}  // namespace

void heartbeat_pass(const HeartbeatSettings& settings) {
    EventHub& hub = *settings.hub;
    const lib_service::UtcTimestamp now = settings.clock();
    // With an interval count of 30 and a multiplier of 3 the cutoff lies 90 seconds back, and a
    // pong at exactly that time still counts as live.
    const lib_service::UtcTimestamp cutoff = earlier_by(
        now, static_cast<int64_t>(settings.interval.count()) * settings.stale_multiplier);
    // Encoded once, so one text serves all connections in the pass.
    const lib_service::SharedText ping(encode_server_frame(frames::Ping{now}));
    for (const SharedConnection& connection : hub.connections()) {
        lib_service::Outbox& outbox = *connection->outbox();
        if (outbox.closed())
            continue;
        if (connection->last_pong() >= cutoff) {
            lib_service::outbox_post(outbox, std::nullopt, ping);
            continue;
        }
        lib_service::outbox_close(outbox, lib_service::kCloseInternalError, "internal error");
        // Whoever takes the connection out of the table releases it: this
        // pass, or the connection's own release.
        if (hub.remove_connection(connection))
            release_subscriber(hub, connection);
    }
}

std::expected<lib_service::PeriodicTask, std::error_code> start_heartbeat(
    std::shared_ptr<const HeartbeatSettings> settings) {
    // Read before the call, because the lambda's capture moves settings away and arguments have no
    // fixed evaluation order.
    const auto interval = settings->interval;
    return lib_service::PeriodicTask::spawn(
        std::string(kHeartbeatThreadName), interval,
        [settings = std::move(settings)] { heartbeat_pass(*settings); });
}

}  // namespace velloran_server::ws
