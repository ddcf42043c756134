#include "lib_service/serve.hpp"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "lib_service/async_runtime.hpp"
#include "lib_service/token.hpp"
#include "net_support.hpp"
#include "test_support.hpp"

namespace lib_service::serve_test {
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
    server.shutdown()->signal();

    // The idle connection is closed by the server: a read that timed out
    // instead (a connection the stop left to its read time-out) fails.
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

    beast::tcp_stream late(ioc);
    late.socket().connect(endpoint, ec);
    EXPECT_TRUE(ec) << "a connection was accepted after the stop";
}

TEST(ServeListeners, AMalformedRequestIsAnswered400AndTheServerGoesOn) {
    Router router = peer_router();
    router.route("POST", "/echo", [](HttpRequest& r) { return HttpResponse{200, {}, r.body}; });
    RunningServer server(*parse_bind_host("127.0.0.1", 0), std::move(router));
    struct Case {
        std::string bytes;
        std::string message;
    };
    const std::string post = "POST /echo HTTP/1.1\r\nHost: h\r\n";
    const std::vector<Case> cases = {
        {"NOT A REQUEST\r\n\r\n", "the request is not well-formed HTTP/1.1: bad version"},
        {"GET /peer HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
         "the request head is longer than 8192 bytes, the most it may take"},
        {post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         "the request is not well-formed HTTP/1.1: bad Content-Length"},
        {post + "Transfer-Encoding: chunked\r\n\r\nZZ\r\n{}\r\n0\r\n\r\n",
         "the request is not well-formed HTTP/1.1: bad chunk"},
        // Read as no body, its bytes would be taken for the next request.
        {post + "Transfer-Encoding: gzip\r\n\r\nPOST /echo HTTP/1.1\r\nHost: h\r\n\r\n",
         "a request body is sent as it is with Content-Length, or chunked; no other "
         "Transfer-Encoding is read"},
    };
    for (const Case& c : cases) {
        asio::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect(loopback4(server.port()));
        asio::write(socket, asio::buffer(c.bytes));
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        const std::string shown = c.bytes.substr(0, 60);
        EXPECT_EQ(response.result_int(), 400u) << shown;
        EXPECT_EQ(response[http::field::content_type], "application/json") << shown;
        const auto body = nlohmann::json::parse(response.body(), nullptr, false);
        if (!body.is_object()) {
            ADD_FAILURE() << shown << ": no error body: " << response.body();
            continue;
        }
        EXPECT_EQ(body.value("code", ""), "bad_request") << shown << ": " << response.body();
        EXPECT_EQ(body.value("message", ""), c.message) << shown;
        // One answer, and the connection closed after it.
        boost::system::error_code ec;
        http::response<http::string_body> more;
        http::read(socket, buffer, more, ec);
        EXPECT_TRUE(ec) << shown << ": a second answer " << more.result_int();
    }
    EXPECT_EQ(http_request(loopback4(server.port()), http::verb::get, "/peer").body(), "127.0.0.1");
}

// The promise: the stop needs none of the time the run time may give its
// threads (kAsyncRuntimeShutdownLimit) before it leaves them; a stop that
// waited for a timer to come due would use it up.
TEST(ServeListeners, AnIdleServerStopsPromptly) {
    RunningServer server(*parse_bind_host("127.0.0.1", 0), peer_router());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(server.stop().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAsyncRuntimeShutdownLimit);
}

// A router that answers POST /echo with the size of the body it received and
// serves a WebSocket at /ws that reads until its connection ends.
Router limits_router() {
    Router router = peer_router();
    router.route("POST", "/echo", [](HttpRequest& r) {
        return HttpResponse{200, {}, std::to_string(r.body.size())};
    });
    router.websocket("/ws", [](const HttpRequest&, std::shared_ptr<ServerWebSocket> ws) {
        struct Reader {
            static void next(std::shared_ptr<ServerWebSocket> ws) {
                ws->async_read([ws](WsRead read) {
                    if (read.kind == WsRead::Kind::Text || read.kind == WsRead::Kind::Binary)
                        next(ws);
                });
            }
        };
        Reader::next(std::move(ws));
    });
    return router;
}

// Waits up to 10 s for the server to end the connection; how long it took,
// or nothing when it did not (or sent something instead).
std::optional<std::chrono::steady_clock::duration> time_to_close(tcp::socket& socket) {
    const auto start = std::chrono::steady_clock::now();
    socket.non_blocking(true);
    while (std::chrono::steady_clock::now() - start < 10s) {
        char byte;
        boost::system::error_code ec;
        const size_t n = socket.read_some(asio::buffer(&byte, 1), ec);
        if (ec == asio::error::would_block) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            return std::chrono::steady_clock::now() - start;
        if (n > 0 || ec)
            return std::nullopt;
    }
    return std::nullopt;
}

// A GET /peer on a kept-alive connection.
unsigned get_peer(beast::tcp_stream& stream) {
    http::request<http::string_body> request{http::verb::get, "/peer", 11};
    request.set(http::field::host, "localhost");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response.result_int();
}

// Whether a new connection's GET /peer is answered 200 within 2 s; a refused
// or dropped connection is a no, not a failure.
bool peer_served(asio::io_context& ioc, const tcp::endpoint& endpoint) {
    beast::tcp_stream next(ioc);
    boost::system::error_code ec;
    next.socket().connect(endpoint, ec);
    if (ec)
        return false;
    next.expires_after(2s);
    http::request<http::string_body> request{http::verb::get, "/peer", 11};
    request.set(http::field::host, "localhost");
    http::write(next, request, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (!ec)
        http::read(next, buffer, response, ec);
    return !ec && response.result_int() == 200;
}

std::string post_head(size_t length) {
    return "POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

// Reads one answer from a raw socket.
http::response<http::string_body> read_answer(tcp::socket& socket) {
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    boost::system::error_code ec;
    http::read(socket, buffer, response, ec);
    return response;
}

TEST(ServeListeners, ConnectionsPastTheLimitAreClosedAtOnceAndWebSocketsCount) {
    CapturedLog log;
    ServeLimits limits;
    limits.max_connections = 2;
    RunningServer server(*parse_bind_host("127.0.0.1", 0), limits_router(), limits);
    const auto endpoint = loopback4(server.port());
    asio::io_context ioc;

    // The event stream's connection holds one place, a kept-alive HTTP
    // connection the other.
    websocket::stream<beast::tcp_stream> ws(ioc);
    beast::get_lowest_layer(ws).connect(endpoint);
    ws.handshake("localhost", "/ws");
    beast::tcp_stream kept(ioc);
    kept.connect(endpoint);
    ASSERT_EQ(get_peer(kept), 200u);

    for (int i = 0; i < 3; ++i) {
        tcp::socket refused(ioc);
        refused.connect(endpoint);
        // Whether its request went out or not, the client is told why, at
        // once: a server that waited for a request first would answer the
        // two that send none only when its read timed out, and not 503.
        if (i == 1) {
            http::request<http::string_body> request{http::verb::get, "/peer", 11};
            request.set(http::field::host, "localhost");
            boost::system::error_code ignored;
            http::write(refused, request, ignored);
        }
        const auto answer = read_answer(refused);
        EXPECT_EQ(answer.result_int(), 503u) << "connection " << i << " past the limit";
        EXPECT_NE(answer.body().find("\"too_many_connections\""), std::string::npos)
            << answer.body();
        const auto closed = time_to_close(refused);
        ASSERT_TRUE(closed) << "connection " << i << " past the limit was not closed";
    }
    // The connections within the limit are served on.
    EXPECT_EQ(get_peer(kept), 200u);
    ws.write(asio::buffer(std::string("still here")));
    // One warning for the three refusals in the same minute.
    const auto lines = log.lines();
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("WARN"); }),
              1);
    EXPECT_EQ(
        lines.back(),
        "WARN lib_service::serve: 2 connections are open, the most this server keeps: new "
        "connections are answered 503 and closed at once (1 since the last warning) until some "
        "of them end");

    // A WebSocket that ends gives its place back.
    ws.close(websocket::close_code::normal);
    bool served = false;
    for (int i = 0; i < 200 && !served; ++i) {
        served = peer_served(ioc, endpoint);
        if (!served)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(server.stop().has_value());
}

// Connections that send their heads a byte at a time, or nothing, fill the
// table; a client that sends a whole request is still served, in the place
// of the one that has waited longest, while kept-alive connections, a
// WebSocket and a request whose body is arriving keep theirs.
TEST(ServeListeners, ATableFullOfUnfinishedHeadsMakesRoomForAPromptClient) {
    CapturedLog log;
    ServeLimits limits;
    limits.max_connections = 8;
    RunningServer server(*parse_bind_host("127.0.0.1", 0), limits_router(), limits);
    const auto endpoint = loopback4(server.port());
    asio::io_context ioc;

    websocket::stream<beast::tcp_stream> ws(ioc);
    beast::get_lowest_layer(ws).connect(endpoint);
    ws.handshake("localhost", "/ws");
    beast::tcp_stream kept(ioc);
    kept.connect(endpoint);
    ASSERT_EQ(get_peer(kept), 200u);
    tcp::socket body(ioc);
    body.connect(endpoint);
    asio::write(body, asio::buffer(post_head(4)));
    // The rest: one connection that never sends and four that trickle their
    // heads, oldest first.
    std::vector<std::unique_ptr<tcp::socket>> unready;
    unready.push_back(std::make_unique<tcp::socket>(ioc));
    unready.back()->connect(endpoint);
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(20ms);
        unready.push_back(std::make_unique<tcp::socket>(ioc));
        unready.back()->connect(endpoint);
        asio::write(*unready.back(), asio::buffer(std::string("GET /peer HTTP/1.1\r\nX-")));
    }
    std::this_thread::sleep_for(50ms);
    for (auto& socket : unready)
        ::send(socket->native_handle(), "a", 1, MSG_NOSIGNAL);

    // Five prompt clients, each served while the table stays full; each
    // takes the place of the unready connection waiting longest, the silent
    // one first.
    // They stay open, so that no place comes free but by eviction.
    std::vector<std::unique_ptr<beast::tcp_stream>> prompt;
    for (size_t i = 0; i < unready.size(); ++i) {
        prompt.push_back(std::make_unique<beast::tcp_stream>(ioc));
        auto& client = *prompt.back();
        client.connect(endpoint);
        client.expires_after(5s);
        http::request<http::string_body> request{http::verb::get, "/peer", 11};
        request.set(http::field::host, "localhost");
        boost::system::error_code ec;
        http::write(client, request, ec);
        beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        if (!ec)
            http::read(client, buffer, answer, ec);
        EXPECT_FALSE(ec) << "prompt client " << i << ": " << ec.message();
        EXPECT_EQ(answer.result_int(), 200u) << "prompt client " << i;
        EXPECT_TRUE(time_to_close(*unready[i])) << "unready connection " << i;
    }
    // With none left to make room, a new connection is refused.
    tcp::socket refused(ioc);
    refused.connect(endpoint);
    EXPECT_EQ(read_answer(refused).result_int(), 503u);
    // The others kept their places.
    EXPECT_EQ(get_peer(kept), 200u);
    asio::write(body, asio::buffer(std::string("abcd")));
    const auto echoed = read_answer(body);
    EXPECT_EQ(echoed.result_int(), 200u);
    EXPECT_EQ(echoed.body(), "4");
    ws.write(asio::buffer(std::string("still here")));
    ws.close(websocket::close_code::normal);
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "WARN lib_service::serve: 8 connections are open, the most this server "
                        "keeps: the one waiting longest for its request head is closed to make "
                        "room for a new one (1 since the last warning)"),
              lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(server.stop().has_value());
}

TEST(ServeListeners, ABodyMustKeepArrivingAfterItsHead) {
    ServeLimits limits;
    limits.body_deadline = ServeLimits::BodyDeadline{500ms, 10'000};
    RunningServer server(*parse_bind_host("127.0.0.1", 0), limits_router(), limits);
    const auto endpoint = loopback4(server.port());
    asio::io_context ioc;

    // One byte every 100 ms: each adds 0.1 ms to the half second.
    tcp::socket slow(ioc);
    slow.connect(endpoint);
    asio::write(slow, asio::buffer(post_head(100)));
    const auto start = std::chrono::steady_clock::now();
    // The trickle writes through the descriptor: an asio socket object is not
    // safe to write from one thread while another reads it.
    const int slow_fd = slow.native_handle();
    auto trickle = std::async(std::launch::async, [slow_fd] {
        for (int i = 0; i < 50; ++i) {
            if (::send(slow_fd, "x", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto answer = read_answer(slow);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.result_int(), 408u);
    EXPECT_FALSE(answer.keep_alive());
    const auto body = nlohmann::json::parse(answer.body());
    EXPECT_EQ(body["code"], "request_timeout");
    EXPECT_TRUE(
        body["message"].get<std::string>().starts_with("the request body did not arrive in time: "))
        << answer.body();
    EXPECT_TRUE(body["message"].get<std::string>().ends_with(
        " s, where a body may take 0.5 s plus one second for every 10000 bytes received"))
        << answer.body();
    // The deadline set above, half a second and 0.1 ms for the bytes that
    // came: not cut before it, and cut at it (the margin for a loaded
    // machine is three seconds and a half, well short of the five seconds
    // the trickle would go on for).
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(time_to_close(slow));
    trickle.get();

    // A body announced and never sent.
    tcp::socket silent(ioc);
    silent.connect(endpoint);
    asio::write(silent, asio::buffer(post_head(10)));
    const auto silent_start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_answer(silent).result_int(), 408u);
    EXPECT_GE(std::chrono::steady_clock::now() - silent_start, 450ms);
    EXPECT_TRUE(time_to_close(silent));

    // A large body that keeps coming faster than the rate is not cut off,
    // however long it takes.
    tcp::socket steady(ioc);
    steady.connect(endpoint);
    constexpr size_t kChunk = 20'000;
    asio::write(steady, asio::buffer(post_head(10 * kChunk)));
    for (int i = 0; i < 10; ++i) {
        asio::write(steady, asio::buffer(std::string(kChunk, 'b')));
        std::this_thread::sleep_for(100ms);
    }
    const auto whole = read_answer(steady);
    EXPECT_EQ(whole.result_int(), 200u);
    EXPECT_EQ(whole.body(), std::to_string(10 * kChunk));
    EXPECT_TRUE(server.stop().has_value());
}

TEST(ServeListeners, AConnectionWaitingForARequestClosesAfterTheIdleTime) {
    ServeLimits limits;
    limits.idle_timeout = 400ms;
    RunningServer server(*parse_bind_host("127.0.0.1", 0), limits_router(), limits);
    const auto endpoint = loopback4(server.port());
    asio::io_context ioc;

    tcp::socket never(ioc);
    never.connect(endpoint);
    beast::tcp_stream kept(ioc);
    kept.connect(endpoint);
    // Requests 200 ms apart keep a connection open past the idle time.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(get_peer(kept), 200u) << i;
        std::this_thread::sleep_for(200ms);
    }
    const auto silent = time_to_close(never);
    ASSERT_TRUE(silent);
    const auto after_request = time_to_close(kept.socket());
    ASSERT_TRUE(after_request);
    EXPECT_LT(*after_request, 2s);
    EXPECT_TRUE(server.stop().has_value());
}

TEST(ServeListeners, AConnectionNeverUsedClosesLongBeforeAKeptAliveOne) {
    ServeLimits limits;
    limits.idle_timeout = 3s;
    limits.first_request_timeout = 200ms;
    RunningServer server(*parse_bind_host("127.0.0.1", 0), limits_router(), limits);
    const auto endpoint = loopback4(server.port());
    asio::io_context ioc;

    beast::tcp_stream kept(ioc);
    kept.connect(endpoint);
    ASSERT_EQ(get_peer(kept), 200u);
    tcp::socket never(ioc);
    never.connect(endpoint);
    const auto closed = time_to_close(never);
    ASSERT_TRUE(closed);
    EXPECT_LT(*closed, 2s);
    // The connection that was used waits its idle time for the next request.
    EXPECT_EQ(get_peer(kept), 200u);
    EXPECT_TRUE(server.stop().has_value());
}

TEST(ServeListeners, AnAnswerThePeerDoesNotReadIsCutOffAndItsPlaceFreed) {
    ServeLimits limits;
    limits.max_connections = 1;
    limits.write_timeout = 300ms;
    Router router = limits_router();
    router.route("GET", "/large", [](HttpRequest&) {
        return HttpResponse{200, {}, std::string(64u << 20, 'x')};
    });
    RunningServer server(*parse_bind_host("127.0.0.1", 0), std::move(router), limits);
    const auto endpoint = loopback4(server.port());
    asio::io_context ioc;

    // Asks for 64 MiB and reads none of it.
    tcp::socket stalled(ioc);
    stalled.connect(endpoint);
    asio::write(stalled,
                asio::buffer(std::string("GET /large HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    // Its answer has begun (its head was read whole: the place is not one
    // that a new connection may take).
    char first = 0;
    asio::read(stalled, asio::buffer(&first, 1));
    ASSERT_EQ(first, 'H');
    // Its one place comes free once the write is given up.
    const auto start = std::chrono::steady_clock::now();
    bool served = false;
    while (!served && std::chrono::steady_clock::now() - start < 20s) {
        served = peer_served(ioc, endpoint);
        if (!served)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(server.stop().has_value());
}

TEST(ServeListeners, AStopAnswersABodyStillArriving503AndSendsWebSocketsGoingAway) {
    RunningServer server(*parse_bind_host("127.0.0.1", 0), limits_router());
    const auto endpoint = loopback4(server.port());
    asio::io_context ioc;
    websocket::stream<beast::tcp_stream> ws(ioc);
    beast::get_lowest_layer(ws).connect(endpoint);
    ws.handshake("localhost", "/ws");
    tcp::socket posting(ioc);
    posting.connect(endpoint);
    asio::write(posting, asio::buffer(post_head(100) + std::string(10, 'p')));
    std::this_thread::sleep_for(200ms);

    server.shutdown()->signal();
    const auto answer = read_answer(posting);
    EXPECT_EQ(answer.result_int(), 503u);
    EXPECT_FALSE(answer.keep_alive());
    EXPECT_EQ(answer.body(), R"({"code":"shutting_down","message":"the server is shutting down"})");

    beast::get_lowest_layer(ws).expires_after(10s);
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    ws.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    EXPECT_EQ(ws.reason().code, kCloseGoingAway);
    EXPECT_EQ(std::string(ws.reason().reason.data(), ws.reason().reason.size()), "going away");
    EXPECT_TRUE(server.stop().has_value());
}

// A connection's owner may keep its WebSocket a while after the close (to
// finish its own work); the stop waits for it, so that no WebSocket outlives
// the run time that its strand belongs to.
TEST(ServeListeners, AStopEndsOnlyOnceEveryUpgradedWebSocketHasGone) {
    std::mutex mutex;
    std::shared_ptr<ServerWebSocket> kept;
    Router router;
    router.websocket("/ws", [&](const HttpRequest&, std::shared_ptr<ServerWebSocket> ws) {
        // The read ends with the close (or the error the stop gives it).
        ws->async_read([&, ws](WsRead) {
            std::lock_guard lock(mutex);
            kept = ws;
        });
    });
    RunningServer server(*parse_bind_host("127.0.0.1", 0), std::move(router));
    asio::io_context ioc;
    websocket::stream<beast::tcp_stream> ws(ioc);
    beast::get_lowest_layer(ws).connect(loopback4(server.port()));
    ws.handshake("localhost", "/ws");

    auto stopped = std::async(std::launch::async, [&] { return server.stop(); });
    // The going-away close is answered; the route still holds its socket.
    beast::get_lowest_layer(ws).expires_after(10s);
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    ws.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return kept != nullptr;
    }));
    EXPECT_EQ(stopped.wait_for(300ms), std::future_status::timeout);
    {
        std::lock_guard lock(mutex);
        kept.reset();
    }
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(stopped.get().has_value());
}

TEST(RaiseDescriptorLimit, RaisesTheSoftLimitToTheHardOne) {
    const auto limit = raise_descriptor_limit();
    ASSERT_TRUE(limit.has_value()) << limit.error().message;
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(*limit, now.rlim_cur);
    EXPECT_EQ(now.rlim_cur, now.rlim_max);
}

}  // namespace
}  // namespace lib_service::serve_test
