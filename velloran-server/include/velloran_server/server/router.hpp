#pragma once
// The router finish: the HTTP router that every accepted connection is
// served with. The framework routes nothing by path but the event stream;
// every other request, whatever its method and path, reaches the API
// fallback (the transport layer and the route list). And the guard against
// requests from web pages, which sits just inside the bearer guard.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib_service/address.hpp"
#include "lib_service/blocking_pool.hpp"
#include "lib_service/http.hpp"
#include "velloran_server/server/api_state.hpp"

namespace velloran_server::server {

// The router of a built server: the event stream at /v1/events over the
// hub `events`, and the API fallback on the blocking pool with the body
// ceiling `max_body_bytes` on every request, sharing one EventStreamState
// (connection ids from 1).
lib_service::Router finish_router(std::shared_ptr<ApiState> server,
                                  std::shared_ptr<ws::EventHub> events, uint64_t max_body_bytes,
                                  std::shared_ptr<lib_service::BlockingPool> pool);

// A request the guard turns away: the status (400 for a request whose
// guard headers cannot be read once, 403 for one from a web page or with a
// foreign host name) and the message.
struct GuardRefusal {
    uint16_t status = 403;
    std::string_view message;
    friend bool operator==(const GuardRefusal&, const GuardRefusal&) = default;
};

// Whether a request may pass the guard against web pages for a server
// listening on `port`. Each guard header is read once: two "Origin" or two
// "Host" headers, or an HTTP/1.1 request without "Host", are refused with
// 400. An "Origin" must be this server's own ("http://localhost",
// "http://127.0.0.1" or "http://[::1]" at the port, or `own_origin`, the
// address the server is bound to as an origin); a request that does not
// carry the server's token must name an IP address or localhost (or the
// machine's own host name) in "Host", when it sends one. Gives the refusal,
// or nothing when the request passes.
std::optional<GuardRefusal> local_request_refusal(
    const lib_service::HttpRequest& request, uint16_t port, const std::optional<std::string>& token,
    const std::optional<std::string>& own_origin = std::nullopt);

// "http://<address>:<port>" of a bound address: the origin a page served by
// this server names.
std::string origin_of(lib_service::SocketAddress address, uint16_t port);

// Adds that guard as the outermost layer of everything the router holds: a
// refused request gets its status with "validation_failed" (400) or
// "forbidden" (403) and the refusal's message. Add it right before the
// bearer guard, so a remote request without the token still gets the 401.
lib_service::Router with_local_request_guard(lib_service::Router router, uint16_t port,
                                             std::optional<std::string> token,
                                             std::optional<std::string> own_origin = std::nullopt);

}  // namespace velloran_server::server
