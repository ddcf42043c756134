#include "velloran_server/launch/limits.hpp"

#include <algorithm>
#include <chrono>

#include "lib_base/log.hpp"

namespace velloran_server::launch {

namespace {

std::chrono::milliseconds millis(const Duration& duration) {
    return std::chrono::milliseconds(duration.saturating_millis());
}

}  // namespace

uint64_t connection_room(uint64_t descriptors) {
    if (descriptors > 2 * kDescriptorReserve)
        return descriptors - kDescriptorReserve;
    return std::max<uint64_t>(descriptors / 2, 1);
}

std::expected<lib_service::ServeLimits, std::string> serve_limits(
    const ServerConfig& config, std::optional<uint64_t> descriptors) {
    if (config.max_connections == 0)
        return std::unexpected("maxConnections must be positive");
    if (config.body_timeout.is_zero())
        return std::unexpected("bodyTimeout must be positive");
    if (config.body_min_rate == 0)
        return std::unexpected("bodyMinRate must be positive");
    if (config.idle_timeout.is_zero())
        return std::unexpected("idleTimeout must be positive");
    uint64_t connections = config.max_connections;
    if (descriptors)
        connections = std::min(connections, connection_room(*descriptors));
    lib_service::ServeLimits limits;
    limits.max_connections = static_cast<size_t>(connections);
    limits.body_deadline =
        lib_service::ServeLimits::BodyDeadline{millis(config.body_timeout), config.body_min_rate};
    limits.idle_timeout = millis(config.idle_timeout);
    limits.first_request_timeout =
        std::min<std::chrono::milliseconds>(kFirstRequestTimeout, *limits.idle_timeout);
    limits.write_timeout = kAnswerWriteTimeout;
    return limits;
}

std::expected<lib_service::ServeLimits, std::string> serve_limits_at_start(
    const ServerConfig& config) {
    const auto descriptors = lib_service::raise_descriptor_limit();
    if (!descriptors) {
        lib_base::log::warn(kLaunchTarget,
                            "cannot read the limit of open descriptors ({}); up to {} connections "
                            "are served",
                            descriptors.error().message, config.max_connections);
    }
    auto limits =
        serve_limits(config, descriptors ? std::optional<uint64_t>(*descriptors) : std::nullopt);
    if (!limits || !descriptors)
        return limits;
    if (*limits->max_connections < config.max_connections) {
        lib_base::log::warn(kLaunchTarget,
                            "the limit of {} open descriptors leaves room for {} connections, "
                            "fewer than {}; raise it (ulimit -n) to serve more clients at once",
                            *descriptors, *limits->max_connections, config.max_connections);
    } else {
        lib_base::log::info(kLaunchTarget, "Serving up to {} connections at once ({} descriptors)",
                            *limits->max_connections, *descriptors);
    }
    return limits;
}

}  // namespace velloran_server::launch
