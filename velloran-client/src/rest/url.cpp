#include "rest/url.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace velloran_client::rest::detail {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_text(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Blanks, controls and DEL would end or split the request line or a header.
bool has_unsafe_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

bool is_ipv6(std::string_view host) {
    in6_addr address{};
    return inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

struct HostPort {
    std::string host;
    std::optional<uint16_t> port;
};

// "name", "name:port", "[v6]" or "[v6]:port".
std::expected<HostPort, std::string> split_host_port(std::string_view authority) {
    HostPort out;
    std::string_view port_text;
    bool has_port = false;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::unexpected("an IPv6 address without its closing bracket");
        }
        out.host = std::string(authority.substr(1, close - 1));
        if (!is_ipv6(out.host)) {
            return std::unexpected("not an IPv6 address: " + out.host);
        }
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::unexpected("text after the IPv6 address");
            }
            has_port = true;
            port_text = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            has_port = true;
            port_text = authority.substr(colon + 1);
        }
    }
    if (out.host.empty()) {
        return std::unexpected("no host");
    }
    if (has_port && !port_text.empty()) {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        if (error != std::errc() || end != port_text.data() + port_text.size() || value == 0 ||
            value > 65535) {
            return std::unexpected("not a port: " + std::string(port_text));
        }
        out.port = static_cast<uint16_t>(value);
    }
    out.host = lower_text(out.host);
    return out;
}

}  // namespace

std::string HttpUrl::authority() const {
    std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (!default_port) {
        out += ":" + std::to_string(port);
    }
    return out;
}

std::string HttpUrl::absolute() const {
    return std::string(https ? "https://" : "http://") + authority() + target;
}

std::expected<HttpUrl, std::string> parse_http_url(std::string_view url) {
    const auto refuse = [&](std::string why) -> std::expected<HttpUrl, std::string> {
        return std::unexpected("invalid URL " + std::string(url) + ": " + why);
    };
    if (has_unsafe_byte(url)) {
        return refuse("blanks or control characters");
    }
    const size_t mark = url.find("://");
    if (mark == std::string_view::npos) {
        return refuse("no scheme");
    }
    HttpUrl out;
    const std::string scheme = lower_text(url.substr(0, mark));
    if (scheme == "https") {
        out.https = true;
    } else if (scheme != "http") {
        return refuse("the scheme is not http");
    }
    std::string_view rest = url.substr(mark + 3);
    rest = rest.substr(0, rest.find('#'));
    const size_t path_at = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, path_at);
    if (authority.find('@') != std::string_view::npos) {
        return refuse("credentials in the URL");
    }
    auto host_port = split_host_port(authority);
    if (!host_port) {
        return refuse(host_port.error());
    }
    out.host = std::move(host_port->host);
    out.port = out.https ? 443 : 80;
    if (host_port->port) {
        out.default_port = *host_port->port == out.port;
        out.port = *host_port->port;
    }
    const std::string_view target =
        path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
    if (target.empty()) {
        out.target = "/";
    } else if (target.front() == '?') {
        out.target = "/" + std::string(target);
    } else {
        out.target = std::string(target);
    }
    return out;
}

std::string resolve_location(const HttpUrl& base, std::string_view location) {
    const size_t mark = location.find("://");
    const size_t first_special = location.find_first_of("/?#");
    if (mark != std::string_view::npos && mark < first_special) {
        return std::string(location);
    }
    const std::string scheme = base.https ? "https:" : "http:";
    if (location.starts_with("//")) {
        return scheme + std::string(location);
    }
    const std::string origin = scheme + "//" + base.authority();
    if (location.starts_with('/')) {
        return origin + std::string(location);
    }
    const std::string_view path = std::string_view(base.target).substr(0, base.target.find('?'));
    const std::string_view directory = path.substr(0, path.rfind('/') + 1);
    if (location.starts_with('?')) {
        return origin + std::string(path) + std::string(location);
    }
    return origin + std::string(directory) + std::string(location);
}

std::optional<ProxyAddress> parse_proxy_value(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    if (value.empty() || has_unsafe_byte(value)) {
        return std::nullopt;
    }
    if (const size_t mark = value.find("://"); mark != std::string_view::npos) {
        if (lower_text(value.substr(0, mark)) != "http") {
            return std::nullopt;  // SOCKS and TLS proxies are not supported
        }
        value.remove_prefix(mark + 3);
    }
    std::string_view authority = value.substr(0, value.find('/'));
    if (value.size() > authority.size() && value.substr(authority.size()) != "/") {
        return std::nullopt;
    }
    ProxyAddress out;
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        out.credentials = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    auto host_port = split_host_port(authority);
    if (!host_port) {
        return std::nullopt;
    }
    out.host = std::move(host_port->host);
    out.port = host_port->port.value_or(80);
    return out;
}

bool is_loopback_host(std::string_view host) {
    std::string name = lower_text(host);
    if (name.ends_with('.')) {
        name.pop_back();
    }
    if (name == "localhost") {
        return true;
    }
    if (name.starts_with('[') && name.ends_with(']')) {
        name = name.substr(1, name.size() - 2);
    }
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) {
            group <<= 8;
            if (k < n) {
                group |= static_cast<unsigned char>(bytes[i + k]);
            }
        }
        for (size_t k = 0; k < 4; ++k) {
            out.push_back(k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return out;
}

}  // namespace velloran_client::rest::detail
