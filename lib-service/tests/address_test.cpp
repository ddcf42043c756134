#include "lib_service/address.hpp"

#include <gtest/gtest.h>

namespace lib_service::address_test {
namespace {

TEST(ParseBindHost, AcceptsIpAddressesOnlyAndDefaultsToLoopback) {
    struct Case {
        std::optional<std::string_view> host;
        std::string_view expected;  // the address text, or the error
        bool ok;
    };
    const Case cases[] = {
        {std::nullopt, "127.0.0.1:8787", true},
        {"", "127.0.0.1:8787", true},
        {"   \t ", "127.0.0.1:8787", true},
        {"  0.0.0.0  ", "0.0.0.0:8787", true},
        {"::", "[::]:8787", true},
        {"::1", "[::1]:8787", true},
        {"\u3000192.168.1.20\n", "192.168.1.20:8787", true},
        {"::ffff:127.0.0.1", "[::ffff:127.0.0.1]:8787", true},
        {"fe80::1:2", "[fe80::1:2]:8787", true},
        {"localhost", "the host must be an IP address, got: localhost", false},
        {" [::1] ", "the host must be an IP address, got: [::1]", false},
        {"127.0.0.1:80", "the host must be an IP address, got: 127.0.0.1:80", false},
        {"fe80::1%eth0", "the host must be an IP address, got: fe80::1%eth0", false},
        {"1.2.3", "the host must be an IP address, got: 1.2.3", false},
        {"01.2.3.4", "the host must be an IP address, got: 01.2.3.4", false},
        {std::string_view("1.2.3.4\0x", 9),
         std::string_view("the host must be an IP address, got: 1.2.3.4\0x", 46), false},
    };
    for (const auto& c : cases) {
        const auto result = parse_bind_host(c.host, 8787);
        ASSERT_EQ(result.has_value(), c.ok) << (c.host ? *c.host : "<none>");
        EXPECT_EQ(c.ok ? result->to_string() : result.error(), c.expected);
    }
}

TEST(SocketAddress, LoopbackIs127Slash8AndIpv6LoopbackOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"127.0.0.1", true},  {"127.5.6.7", true},         {"127.255.255.255", true},
        {"::1", true},        {"0.0.0.0", false},          {"::", false},
        {"128.0.0.1", false}, {"::ffff:127.0.0.1", false}, {"192.168.0.1", false},
        {"::2", false},
    };
    for (const auto& [text, loopback] : cases) {
        const auto address = parse_bind_host(text, 0);
        ASSERT_TRUE(address.has_value()) << text;
        EXPECT_EQ(address->is_loopback(), loopback) << text;
    }
}

}  // namespace
}  // namespace lib_service::address_test
