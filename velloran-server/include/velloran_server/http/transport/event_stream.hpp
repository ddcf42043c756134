#pragma once
// The event stream at /v1/events on the transport side: the upgrade route,
// the task that serves one upgraded connection (its id, its outbox, its
// entry in the event hub, the turns of client frames
// and outbox items) and the release of a connection that has ended.

#include <cstdint>
#include <memory>
#include <string_view>

#include "lib_service/blocking_pool.hpp"
#include "lib_service/http.hpp"
#include "velloran_server/server/api_state.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::http::transport {

inline constexpr std::string_view kEventStreamPath = "/v1/events";

// Registers GET /v1/events on the router (any other method gets 405; a
// request that is not an opening handshake 400, or 426 when the connection
// cannot switch protocols); every accepted socket gets a task of its own,
// which serves it until it ends and has been released: client frames are
// handled on the blocking pool one at a time, in arrival order; outbox
// items are written in order, a close first. The route's connections take
// their outboxes' texts in turns, one connection at a time.
void install_event_stream(lib_service::Router& router, server::EventStreamState state,
                          std::shared_ptr<lib_service::BlockingPool> pool);

// The release of a connection whose loop ended: the entry leaves the hub,
// its subscriptions are released and its outbox closed with 1000 "normal".
// Nothing happens for an id no longer in the hub.
void release_connection(ws::EventHub& hub, uint64_t id);
// The same after a failed read: first the warning "WebSocket error on
// connection <id>: <error>", then the release with 1011 "internal error".
void release_connection_after_error(ws::EventHub& hub, uint64_t id, std::string_view error);

}  // namespace velloran_server::http::transport
