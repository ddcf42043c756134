/*
 * Picks a proxy from environment variables and decides whether a given host goes through it. The
 * first variable that parses supplies the address and credentials; the no-proxy list is then
 * sorted into a bypass-all flag, suffixes and host names. The later check compares a host against
 * these in lower case, so both sides must pass through the same normalisation.
 */
#include <algorithm>
#include <cstdlib>

#include "rest/url.hpp"
#include "velloran_client/rest/transport.hpp"

namespace velloran_client::rest {

namespace {

// The order is the priority: the ALL pair is tried first, then HTTPS, then HTTP, with upper case
// before lower case in each pair.
constexpr std::string_view kProxyVariables[] = {"ALL_PROXY",   "all_proxy",  "HTTPS_PROXY",
                                                "https_proxy", "HTTP_PROXY", "http_proxy"};

std::string trimmed_lower(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // Some character other than a blank exists here, so the second search cannot fail. For " a.b "
    // first is 1 and last is 3, which gives a length of 3.
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

}  // namespace

std::optional<ProxySettings> proxy_from_environment(
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
    std::optional<ProxySettings> proxy;
    for (const std::string_view name : kProxyVariables) {
        const auto value = lookup(name);
        if (!value) {
            continue;
        }
        // A value that does not parse is passed over like an unset one, so a later variable can
        // still supply the proxy.
        if (auto address = detail::parse_proxy_value(*value)) {
            proxy.emplace();
            proxy->host = std::move(address->host);
            proxy->port = address->port;
            proxy->credentials = std::move(address->credentials);
            break;
        }
    }
    if (!proxy) {
        return std::nullopt;
    }
    auto bypass = lookup("NO_PROXY");
    // The lower-case name is read only if the upper-case one is unset; the two lists are not
    // merged.
    if (!bypass) {
        bypass = lookup("no_proxy");
    }
    std::string_view list = bypass ? std::string_view(*bypass) : std::string_view();
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string entry = trimmed_lower(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry.empty()) {
            continue;
        }
        if (entry == "*") {
            proxy->bypass_all = true;
        } else if (entry.starts_with('.')) {
            proxy->bypass_suffixes.push_back(entry);
        } else if (entry.starts_with('*')) {
            // Dropping the star turns "*.example.com" into ".example.com", the same suffix as the
            // dotted form. It matches "api.example.com" but not "example.com" itself.
            proxy->bypass_suffixes.push_back(entry.substr(1));
        } else {
            proxy->bypass_hosts.push_back(entry);
        }
    }
    return proxy;
}

std::optional<ProxySettings> proxy_from_environment() {
    return proxy_from_environment([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

bool uses_proxy(const ProxySettings& proxy, std::string_view host_text) {
    // The window's own server is on this machine: its project traffic never
    // goes to a proxy, whatever the environment says.
    if (detail::is_loopback_host(host_text)) {
        return false;
    }
    if (proxy.bypass_all) {
        return false;
    }
    std::string host = trimmed_lower(host_text);
    // A fully qualified name may end in a dot, which would defeat each comparison below.
    if (host.ends_with('.')) {
        host.pop_back();
    }
    for (const std::string& suffix : proxy.bypass_suffixes) {
        if (host.ends_with(suffix)) {
            return false;
        }
    }
    for (const std::string& name : proxy.bypass_hosts) {
        // The entry "example.com" matches itself and "api.example.com", where the character at 15
        // - 11 - 1 = 3 is a dot, but not "myexample.com". The size test comes first so that the
        // index cannot wrap below zero.
        if (host == name || (host.size() > name.size() && host.ends_with(name) &&
                             host[host.size() - name.size() - 1] == '.')) {
            return false;
        }
    }
    return true;
}

}  // namespace velloran_client::rest
