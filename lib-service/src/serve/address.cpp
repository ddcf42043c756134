#include "lib_service/address.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "common/text.hpp"

namespace lib_service {

SocketAddress SocketAddress::v4(std::array<uint8_t, 4> bytes, uint16_t port) {
    SocketAddress a;
    a.family = Family::V4;
    std::memcpy(a.ip.data(), bytes.data(), 4);
    a.port = port;
    return a;
}

SocketAddress SocketAddress::v6(std::array<uint8_t, 16> bytes, uint16_t port, uint32_t flow_label,
                                uint32_t scope_id) {
    SocketAddress a;
    a.family = Family::V6;
    a.ip = bytes;
    a.port = port;
    a.flow_label = flow_label;
    a.scope_id = scope_id;
    return a;
}

std::string SocketAddress::ip_string() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    const int af = family == Family::V4 ? AF_INET : AF_INET6;
    if (::inet_ntop(af, ip.data(), buffer, sizeof buffer) == nullptr)
        return {};
    return buffer;
}

std::string SocketAddress::to_string() const {
    if (family == Family::V4)
        return ip_string() + ":" + std::to_string(port);
    std::string out = "[" + ip_string();
    if (scope_id != 0)
        out += "%" + std::to_string(scope_id);
    return out + "]:" + std::to_string(port);
}

bool SocketAddress::is_loopback() const {
    if (family == Family::V4)
        return ip[0] == 127;
    static constexpr std::array<uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 1};
    return ip == kLoopback6;
}

std::expected<SocketAddress, std::string> parse_bind_host(std::optional<std::string_view> host,
                                                          uint16_t port) {
    if (!host)
        return SocketAddress::v4({127, 0, 0, 1}, port);
    const std::string_view trimmed = detail::trim_unicode(*host);
    if (trimmed.empty())
        return SocketAddress::v4({127, 0, 0, 1}, port);
    const std::string text(trimmed);
    // inet_pton reads up to a NUL: one inside the text would hide a tail.
    if (text.find('\0') == std::string::npos) {
        std::array<uint8_t, 4> v4{};
        if (::inet_pton(AF_INET, text.c_str(), v4.data()) == 1) {
            return SocketAddress::v4(v4, port);
        }
        std::array<uint8_t, 16> v6{};
        if (::inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) {
            return SocketAddress::v6(v6, port);
        }
    }
    return std::unexpected("the host must be an IP address, got: " + text);
}

}  // namespace lib_service
