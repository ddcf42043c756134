#pragma once
// What a REST call sends and receives, and the HTTP/1.1 agent that carries
// it: a pool of keep-alive connections shared by every thread of one client,
// the connection and whole-attempt time-outs, redirects, the cap on an
// answer's header block and the proxy read from the environment.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran_client::rest {

using Header = std::pair<std::string, std::string>;

// One request, built once per call and sent unchanged on every attempt.
struct PreparedRequest {
    std::string url;                  // the client's origin followed by the call's path
    std::vector<Header> headers;      // sent in this order
    std::optional<std::string> body;  // JSON text; none for reads
    std::string method;               // "GET", "POST", "PUT", "PATCH" or "DELETE"
    // One attempt of this request as a whole, when it must answer sooner
    // than the client's own bound (none: the client's bound alone).
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpResponse {
    std::vector<Header> headers;  // as received
    std::string body;             // read to the end
    uint16_t status = 0;
};

// Sends a request once: the server's answer whatever its status, or the text
// of why no answer came (refused, not resolved, timed out, broken, malformed
// answer, invalid URL, method or header).
class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    [[nodiscard]] virtual std::expected<HttpResponse, std::string> execute(
        const PreparedRequest& request) const = 0;
};

// An HTTP proxy and the hosts that bypass it.
struct ProxySettings {
    std::string host;  // a name, or an IP address (IPv6 without brackets)
    uint16_t port = 80;
    // "user:password" sent as Basic Proxy-Authorization; empty for none.
    std::string credentials;
    // NO_PROXY: "*" bypasses every host.
    bool bypass_all = false;
    // Lower-case. A suffix entry (".example.test", or "*example.test" once
    // the star is dropped) bypasses every host ending in it; a host entry
    // ("example.test") that host and the names below it.
    std::vector<std::string> bypass_suffixes;
    std::vector<std::string> bypass_hosts;
};

// Reads the proxy of a client from variables of the environment (`lookup`
// gives a variable's value, none when it is unset): the first of ALL_PROXY,
// all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that is set
// and holds a valid http proxy URL (a value without a scheme is one; SOCKS
// and https proxies are not supported and are skipped); the bypass list from
// NO_PROXY, or no_proxy when NO_PROXY is unset. None without a proxy.
std::optional<ProxySettings> proxy_from_environment(
    const std::function<std::optional<std::string>(std::string_view)>& lookup);
// The same from this process's environment.
std::optional<ProxySettings> proxy_from_environment();

// Whether a request to `host` goes to the proxy: never for a loopback host
// (localhost, 127.0.0.0/8, ::1), whatever NO_PROXY says, nor for a host the
// bypass list names.
bool uses_proxy(const ProxySettings& proxy, std::string_view host);

struct AgentSettings {
    // Bound of one execute as a whole (connection, sending, waiting for and
    // reading the answer, redirects included); none: no bound.
    std::optional<std::chrono::nanoseconds> request_timeout;
    // Bound of establishing each connection.
    std::chrono::nanoseconds connect_timeout{std::chrono::seconds(60)};
    uint32_t max_redirects = 10;
    size_t max_idle_connections = 10;
    size_t max_idle_per_host = 3;
    std::chrono::nanoseconds idle_timeout{std::chrono::seconds(15)};
    size_t max_header_bytes = 64 * 1024;
    std::optional<ProxySettings> proxy;
};

// The agent over Boost.Beast. Plain http only: an https URL fails ("https is
// not supported by this client"), it is never sent unverified. Idle
// connections past the idle time-out are closed the next time the pool is
// used (the agent starts no thread) and when the agent goes.
std::shared_ptr<const HttpTransport> new_http_agent(AgentSettings settings);

// The agent's own counts, for tests of its pool.
struct AgentStats {
    uint64_t connections_opened = 0;
    size_t idle_connections = 0;
};
AgentStats agent_stats(const HttpTransport& transport);

}  // namespace velloran_client::rest
