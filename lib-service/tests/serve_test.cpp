#include "lib_service/serve.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "lib_service/token.hpp"
#include "net_support.hpp"
#include "test_support.hpp"

namespace lib_service {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST(BindListeners, LoopbackIpv4AddsIpv6LoopbackOnTheSamePort) {
    if (!ipv6_loopback_available())
        GTEST_SKIP() << "this machine has no ::1";
    auto runtime = test_runtime();
    auto bound = bind_listeners(*runtime, *parse_bind_host("127.0.0.1", 0));
    ASSERT_TRUE(bound.has_value()) << bound.error().message;
    ASSERT_EQ(bound->listeners.size(), 2u);
    EXPECT_NE(bound->port, 0);
    const auto first = bound->listeners[0].local_address();
    const auto second = bound->listeners[1].local_address();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->to_string(), "127.0.0.1:" + std::to_string(bound->port));
    EXPECT_EQ(second->to_string(), "[::1]:" + std::to_string(bound->port));
}

TEST(BindListeners, OtherAddressesGetOneListener) {
    auto runtime = test_runtime();
    std::vector<std::string_view> hosts = {"127.0.0.2"};
    if (ipv6_loopback_available())
        hosts.push_back("::1");
    for (const auto host : hosts) {
        auto bound = bind_listeners(*runtime, *parse_bind_host(host, 0));
        ASSERT_TRUE(bound.has_value()) << host;
        EXPECT_EQ(bound->listeners.size(), 1u) << host;
    }
}

TEST(BindListeners, ServesIpv4AloneWhenIpv6LoopbackIsTaken) {
    if (!ipv6_loopback_available())
        GTEST_SKIP() << "this machine has no ::1";
    asio::io_context ioc;
    // Hold [::1]:P so that only 127.0.0.1:P can be bound.
    tcp::acceptor holder(ioc);
    holder.open(tcp::v6());
    holder.set_option(asio::ip::v6_only(true));
    holder.bind(loopback6(0));
    holder.listen();
    const uint16_t port = holder.local_endpoint().port();
    auto runtime = test_runtime();
    CapturedLog log;
    auto bound = bind_listeners(*runtime, *parse_bind_host("127.0.0.1", port));
    if (!bound)
        GTEST_SKIP() << "127.0.0.1:" << port << " is taken by someone else";
    EXPECT_EQ(bound->listeners.size(), 1u);
    EXPECT_EQ(bound->port, port);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string p = std::to_string(port);
    EXPECT_EQ(lines[0], "INFO lib_service::serve: listening on 127.0.0.1:" + p +
                            " only, not [::1]:" + p + ": " +
                            boost::system::error_code(asio::error::address_in_use).message());
}

TEST(BindListeners, ATakenPortFailsWithTheSystemError) {
    asio::io_context ioc;
    tcp::acceptor holder(ioc, loopback4(0));
    const uint16_t port = holder.local_endpoint().port();
    auto runtime = test_runtime();
    auto bound = bind_listeners(*runtime, *parse_bind_host("127.0.0.1", port));
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error().code, std::errc::address_in_use);
    holder.close();
    if (ipv6_loopback_available()) {
        // Nothing of the failed call stays open: [::1]:P is free.
        tcp::acceptor after(ioc);
        after.open(tcp::v6());
        after.set_option(asio::ip::v6_only(true));
        boost::system::error_code ec;
        after.bind(loopback6(port), ec);
        EXPECT_FALSE(ec) << ec.message();
    }
}

Router peer_router() {
    Router router;
    router.route("GET", "/peer", [](HttpRequest& r) {
        return HttpResponse{200, {}, r.peer ? r.peer->ip_string() : "none"};
    });
    return router;
}

TEST(ServeListeners, RequestsCarryThePeerAddressOnBothLoopbackListeners) {
    const bool v6 = ipv6_loopback_available();
    // A token guard in front: loopback peers pass without a header.
    RunningServer server(*parse_bind_host("127.0.0.1", 0),
                         with_token_guard(peer_router(), std::string(32, 'a')));
    EXPECT_EQ(server.listener_count(), v6 ? 2u : 1u);
    auto over4 = http_request(loopback4(server.port()), http::verb::get, "/peer");
    EXPECT_EQ(over4.result_int(), 200u);
    EXPECT_EQ(over4.body(), "127.0.0.1");
    if (v6) {
        auto over6 = http_request(loopback6(server.port()), http::verb::get, "/peer");
        EXPECT_EQ(over6.body(), "::1");
    }
    auto missing = http_request(loopback4(server.port()), http::verb::get, "/missing");
    EXPECT_EQ(missing.result_int(), 404u);
    auto wrong = http_request(loopback4(server.port()), http::verb::post, "/peer");
    EXPECT_EQ(wrong.result_int(), 405u);
    auto result = server.stop();
    EXPECT_TRUE(result.has_value());
}

TEST(ServeListeners, ShutdownLetsARequestInFlightFinishAndAcceptsNothingNew) {
    std::atomic<bool> in_handler{false};
    Router router = peer_router();
    router.route("GET", "/slow", [&](HttpRequest&) {
        in_handler = true;
        std::this_thread::sleep_for(400ms);
        return HttpResponse{200, {}, "finished"};
    });
    RunningServer server(*parse_bind_host("127.0.0.1", 0), std::move(router));
    const auto endpoint = loopback4(server.port());

    // An idle keep-alive connection: the stop closes it.
    asio::io_context ioc;
    beast::tcp_stream idle(ioc);
    idle.connect(endpoint);
    {
        http::request<http::string_body> request{http::verb::get, "/peer", 11};
        http::write(idle, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(idle, buffer, response);
        ASSERT_TRUE(response.keep_alive());
    }

    auto slow = std::async(std::launch::async,
                           [&] { return http_request(endpoint, http::verb::get, "/slow"); });
    while (!in_handler)
        std::this_thread::sleep_for(1ms);
    const auto start = std::chrono::steady_clock::now();
    server.shutdown()->signal();

    // The idle connection is closed by the server.
    idle.expires_after(10s);
    char byte;
    boost::system::error_code ec;
    idle.socket().read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof) << ec.message();

    const auto response = slow.get();
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_EQ(response.body(), "finished");
    EXPECT_FALSE(response.keep_alive());
    auto result = server.stop();
    EXPECT_TRUE(result.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    beast::tcp_stream late(ioc);
    late.socket().connect(endpoint, ec);
    EXPECT_TRUE(ec) << "a connection was accepted after the stop";
}

TEST(ServeListeners, AMalformedRequestIsAnswered400AndTheServerGoesOn) {
    RunningServer server(*parse_bind_host("127.0.0.1", 0), peer_router());
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(loopback4(server.port()));
    asio::write(socket, asio::buffer(std::string("NOT A REQUEST\r\n\r\n")));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    EXPECT_EQ(response.result_int(), 400u);
    EXPECT_EQ(http_request(loopback4(server.port()), http::verb::get, "/peer").body(), "127.0.0.1");
}

TEST(ServeListeners, AnIdleServerStopsPromptly) {
    RunningServer server(*parse_bind_host("127.0.0.1", 0), peer_router());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(server.stop().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace lib_service
