#pragma once
// Socket addresses of the local HTTP service and the bind-host rule.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lib_service {

struct SocketAddress {
    enum class Family : uint8_t { V4, V6 };

    Family family = Family::V4;
    // Network byte order; an IPv4 address uses the first four bytes.
    std::array<uint8_t, 16> ip{};
    uint16_t port = 0;
    uint32_t flow_label = 0;
    uint32_t scope_id = 0;

    static SocketAddress v4(std::array<uint8_t, 4> bytes, uint16_t port);
    static SocketAddress v6(std::array<uint8_t, 16> bytes, uint16_t port, uint32_t flow_label = 0,
                            uint32_t scope_id = 0);

    // "127.0.0.1" or "::1".
    std::string ip_string() const;
    // "127.0.0.1:8787" or "[::1]:8787".
    std::string to_string() const;
    // IPv4 127.0.0.0/8 or IPv6 ::1 exactly; an IPv4-mapped IPv6 address is
    // not loopback.
    bool is_loopback() const;

    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// The address a server binds: the host as an IPv4 or IPv6 address in text
// form, trimmed of white space; no host, or a blank one, means 127.0.0.1.
// Host names are not resolved: "the host must be an IP address, got: " and
// the trimmed text.
[[nodiscard]] std::expected<SocketAddress, std::string> parse_bind_host(
    std::optional<std::string_view> host, uint16_t port);

}  // namespace lib_service
