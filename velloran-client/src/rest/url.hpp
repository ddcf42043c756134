#pragma once
// The URLs the agent sends to and the proxy values it reads: split into the
// parts a connection needs, checked so that nothing in them can change the
// request's head.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_client::rest::detail {

struct HttpUrl {
    bool https = false;
    std::string host;  // lower case; an IPv6 address without brackets
    uint16_t port = 80;
    bool default_port = true;
    std::string target;  // path and query, "/" at least; no fragment

    // The host as the Host header and an absolute URL write it: brackets
    // around an IPv6 address, the port when it is not the scheme's own.
    std::string authority() const;
    // "http://" authority target: the request target sent to a proxy.
    std::string absolute() const;
};

// "http://" or "https://" (either case), a host (a name, an IPv4 address or
// a bracketed IPv6 address), an optional port from 1 to 65535, then the
// path and query; a fragment is dropped. Refused with a reason: another
// scheme, credentials, an empty host, a bad port, blanks or control
// characters anywhere.
[[nodiscard]] std::expected<HttpUrl, std::string> parse_http_url(std::string_view url);

// The URL a redirect's Location names, from the URL that answered: an
// absolute URL as it is, "//host..." with the scheme of the base, "/path"
// on the base's origin, any other text beside the base's last path segment.
std::string resolve_location(const HttpUrl& base, std::string_view location);

// An http proxy value: "[http://][user:password@]host[:port][/]".
struct ProxyAddress {
    std::string host;
    uint16_t port = 80;
    std::string credentials;
};
std::optional<ProxyAddress> parse_proxy_value(std::string_view value);

bool is_loopback_host(std::string_view host);

std::string base64(std::string_view bytes);

}  // namespace velloran_client::rest::detail
