#pragma once
// The connection limits of a server: the configuration's values as the
// service runner takes them, with the connection limit kept below the
// process's descriptor limit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib_service/serve.hpp"
#include "velloran_server/launch/config.hpp"

namespace velloran_server::launch {

inline constexpr std::string_view kLaunchTarget = "velloran_server::launch";

// The most connections a descriptor limit leaves room for: the limit less
// kDescriptorReserve, or half a limit too small for that reserve (at least
// one).
uint64_t connection_room(uint64_t descriptors);

// How long a connection may stay open before its first request: far
// shorter than the idle time of a kept-alive one, so that connections
// opened and never used give their places back to a client that comes.
inline constexpr std::chrono::seconds kFirstRequestTimeout{5};
// How long an answer may take to be written to a client that stops reading.
inline constexpr std::chrono::seconds kAnswerWriteTimeout{60};

// The runner's limits of `config` (with the first-request and the answer
// time-outs above), the connection limit lowered to the room of
// `descriptors` when known. A zero value is refused:
// "maxConnections must be positive", "bodyTimeout must be positive",
// "bodyMinRate must be positive", "idleTimeout must be positive".
[[nodiscard]] std::expected<lib_service::ServeLimits, std::string> serve_limits(
    const ServerConfig& config, std::optional<uint64_t> descriptors);

// Raises the process's descriptor limit to its hard limit and gives
// serve_limits of it. Logs the connection limit at info, and a warning
// when the descriptor limit holds it below the configured one.
[[nodiscard]] std::expected<lib_service::ServeLimits, std::string> serve_limits_at_start(
    const ServerConfig& config);

}  // namespace velloran_server::launch
