#include "velloran_server/server/router.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>

#include <fmt/core.h>

#include "lib_base/ascii.hpp"
#include "lib_service/token.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/transport/event_stream.hpp"
#include "velloran_server/http/transport/transport.hpp"

namespace velloran_server::server {

namespace {

bool is_ip_literal(std::string_view host) {
    if (host.size() >= INET6_ADDRSTRLEN)
        return false;
    const std::string text(host);
    std::array<unsigned char, 16> out{};
    return inet_pton(AF_INET, text.c_str(), out.data()) == 1 ||
           inet_pton(AF_INET6, text.c_str(), out.data()) == 1;
}

const std::string& machine_host_name() {
    static const std::string name = [] {
        std::array<char, 256> buffer{};
        if (gethostname(buffer.data(), buffer.size() - 1) != 0)
            return std::string();
        return std::string(buffer.data());
    }();
    return name;
}

// The host of a "Host" value without its port: "[::1]:8787" gives "::1",
// "localhost:8787" gives "localhost"; a bare IPv6 address stays whole.
std::string_view host_without_port(std::string_view value) {
    if (value.starts_with('[')) {
        const size_t close = value.find(']');
        if (close == std::string_view::npos)
            return value;
        return value.substr(1, close - 1);
    }
    const size_t colon = value.find(':');
    if (colon != std::string_view::npos && value.find(':', colon + 1) == std::string_view::npos)
        return value.substr(0, colon);
    return value;
}

bool is_own_origin(std::string_view origin, uint16_t port,
                   const std::optional<std::string>& own_origin) {
    if (own_origin && lib_base::ascii::equal_ignoring_case(origin, *own_origin))
        return true;
    for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
        if (lib_base::ascii::equal_ignoring_case(origin, fmt::format("http://{}:{}", host, port)))
            return true;
    }
    return false;
}

}  // namespace

lib_service::Router finish_router(std::shared_ptr<ApiState> server,
                                  std::shared_ptr<ws::EventHub> events, uint64_t max_body_bytes,
                                  std::shared_ptr<lib_service::BlockingPool> pool) {
    EventStreamState state;
    state.server = std::move(server);
    state.hub = std::move(events);
    state.max_body_bytes = max_body_bytes;
    lib_service::Router router;
    http::transport::install_event_stream(router, state, pool);
    http::transport::install_transport_layer(router, std::move(state), std::move(pool));
    return router;
}

std::string origin_of(lib_service::SocketAddress address, uint16_t port) {
    address.port = port;
    return "http://" + address.to_string();
}

std::optional<GuardRefusal> local_request_refusal(const lib_service::HttpRequest& request,
                                                  uint16_t port,
                                                  const std::optional<std::string>& token,
                                                  const std::optional<std::string>& own_origin) {
    // One reading of each guard header: where a request carries two, the
    // guard and whatever reads the other one later could disagree.
    if (request.header_count("host") > 1)
        return GuardRefusal{400, "the request carries more than one Host header"};
    if (request.header_count("origin") > 1)
        return GuardRefusal{400, "the request carries more than one Origin header"};
    // RFC 9112: a server answers 400 to an HTTP/1.1 request without Host.
    if (request.version >= 11 && request.header_count("host") == 0)
        return GuardRefusal{400, "an HTTP/1.1 request must carry a Host header"};
    // A browser names the page that sent the request; the program's own
    // clients send no Origin at all.
    if (const std::string* origin = request.header("origin");
        origin != nullptr && !is_own_origin(*origin, port, own_origin)) {
        return GuardRefusal{403, "requests from web pages are refused"};
    }
    // A request with the token proved who sent it. Without one, a host name
    // other than our own would let a page rebind a name it controls to this
    // machine's address.
    if (token && lib_service::carries_server_token(*token, request))
        return std::nullopt;
    const std::string* host = request.header("host");
    if (host == nullptr)
        return std::nullopt;
    const std::string_view name = host_without_port(*host);
    if (is_ip_literal(name) || lib_base::ascii::equal_ignoring_case(name, "localhost") ||
        (!machine_host_name().empty() &&
         lib_base::ascii::equal_ignoring_case(name, machine_host_name()))) {
        return std::nullopt;
    }
    return GuardRefusal{403, "the Host header must be an IP address or localhost"};
}

lib_service::Router with_local_request_guard(lib_service::Router router, uint16_t port,
                                             std::optional<std::string> token,
                                             std::optional<std::string> own_origin) {
    auto shared_token = std::make_shared<const std::optional<std::string>>(std::move(token));
    auto shared_origin = std::make_shared<const std::optional<std::string>>(std::move(own_origin));
    router.layer([port, shared_token, shared_origin](lib_service::HttpRequest& request,
                                                     const lib_service::Router::Handler& next) {
        if (const auto refusal =
                local_request_refusal(request, port, *shared_token, *shared_origin)) {
            const auto code = refusal->status == 400 ? http::support::ErrorCode::ValidationFailed
                                                     : http::support::ErrorCode::Forbidden;
            return http::transport::to_http_response(
                http::support::error_response(refusal->status, code, refusal->message));
        }
        return next(request);
    });
    return router;
}

}  // namespace velloran_server::server
