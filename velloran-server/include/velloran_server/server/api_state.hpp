#pragma once
// The state of the API dispatch, made once by the server build and shared by
// every request; only the locked stores inside it change afterwards.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "velloran_server/http/filters/call_log.hpp"
#include "velloran_server/http/filters/idempotency.hpp"
#include "velloran_server/server/records.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::server {

// The slow-request threshold when none is configured.
inline constexpr std::chrono::milliseconds kDefaultSlowRequestThreshold{200};

struct ApiState {
    // In registration order.
    std::vector<RouteEntry> routes;
    std::chrono::milliseconds slow_request_threshold = kDefaultSlowRequestThreshold;
    std::shared_ptr<http::filters::IdempotencyCache> idempotency;
    // Shared with the diagnostics routes.
    std::shared_ptr<http::filters::CallLog> call_log;
    // The wall clock of call records; the monotonic clock of request timing.
    std::shared_ptr<const http::filters::Clock> wall_clock =
        std::make_shared<http::filters::SystemClock>();
    std::function<std::chrono::steady_clock::time_point()> monotonic_clock = [] {
        return std::chrono::steady_clock::now();
    };
};

// The state every request of the router reaches: the API dispatch, the
// connection id counter of the event stream and the body ceiling.
struct EventStreamState {
    std::shared_ptr<ApiState> server;
    // Where every event-stream connection registers.
    std::shared_ptr<ws::EventHub> hub;
    // Starts at 1; each event-stream connection takes one id.
    std::shared_ptr<std::atomic<uint64_t>> next_connection_id =
        std::make_shared<std::atomic<uint64_t>>(1);
    // The request body ceiling in bytes (32 MiB as both start paths set it).
    uint64_t max_body_bytes = 33554432;
};

}  // namespace velloran_server::server
