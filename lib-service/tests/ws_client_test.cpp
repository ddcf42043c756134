/*
 * Checks the WebSocket client and the server's WebSocket route over loopback connections. In most
 * client tests a coroutine script plays the server on its own thread and notes what it receives,
 * while a recorder turns the client's callbacks into strings; the test thread waits for a number
 * of entries and compares both lists. Scripts and callbacks run concurrently with the test body,
 * so both lists sit behind a mutex and condition variable. Server and recorder are declared before
 * the connection, so the client handle is released first. The last tests send handshakes to the
 * route directly, without the client.
 */
#include "lib_service/ws_client.hpp"

#include <atomic>
#include <condition_variable>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib_service/token.hpp"
#include "net_support.hpp"
#include "test_support.hpp"

VELLORAN_ASIO_COROUTINES_BEGIN

namespace lib_service::ws_client_test {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::ordered_json;

// What the client's callbacks saw, in order.
class Recorder {
  public:
    // The callbacks capture this recorder by pointer, so it must outlive the client that holds
    // them. The optional answer is copied into on_frame and supplies the reply to a frame; without
    // one, on_frame returns nullopt.
    WsCallbacks callbacks(std::function<std::optional<std::string>(const Json&)> answer = {}) {
        WsCallbacks c;
        c.on_frame = [this, answer](const Json& value) -> std::optional<std::string> {
            // Recorded before the answer is computed, so a frame that gets a reply still appears
            // in the list.
            add("frame " + value.dump());
            return answer ? answer(value) : std::nullopt;
        };
        c.on_close = [this](uint16_t code, const std::string& reason) {
            add("close " + std::to_string(code) + " " + reason);
        };
        c.on_error = [this](const std::string& message) { add("error " + message); };
        return c;
    }
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        cv_.notify_all();
    }
    std::vector<std::string> wait_for(size_t n) {
        std::unique_lock lock(mutex_);
        // Gives up after 10 seconds and returns what has arrived, so a missing event shows up as a
        // failed comparison and not as a hang. The result is the whole list and can hold more than
        // n entries.
        cv_.wait_for(lock, 10s, [&] { return events_.size() >= n; });
        return events_;
    }
    // A snapshot without waiting, for checks that nothing more has happened.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

// A WebSocket server for one connection that runs a script; records what
// the script saw.
class ScriptedServer {
  public:
    using Stream = websocket::stream<beast::tcp_stream>;
    using Script = std::function<asio::awaitable<void>(Stream&, ScriptedServer&)>;

    // The acceptor is already listening on a port chosen by the system when the thread starts, so
    // url() is valid and a client can connect as soon as the constructor returns. A null script is
    // allowed only with handshake false, because run() then returns before calling it.
    explicit ScriptedServer(Script script, bool handshake = true) : acceptor_(ioc_, loopback4(0)) {
        // The script moves into the coroutine's frame and lives as long as the coroutine does.
        // With asio::detached, an exception that leaves the script is dropped, so a failed
        // operation shows in a test only as a missing note.
        asio::co_spawn(ioc_, run(std::move(script), handshake), asio::detached);
        // Started in the constructor body and not in the initializer list: mutex_, cv_ and seen_
        // are declared after thread_, and a script may call note() at once.
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~ScriptedServer() {
        // stop() makes run() return even while a coroutine is still suspended, such as one in the
        // one-hour wait; without it the join would block. The join must come before the members
        // the thread uses are destroyed.
        ioc_.stop();
        thread_.join();
    }
    std::string url() const {
        return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/v1/events";
    }
    void note(std::string event) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(event));
        cv_.notify_all();
    }
    std::vector<std::string> wait_for(size_t n) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 10s, [&] { return seen_.size() >= n; });
        return seen_;
    }
    // Reads one message; notes "text <t>" or "closed <code> <reason>".
    static asio::awaitable<bool> read_note(Stream& ws, ScriptedServer& server) {
        beast::flat_buffer buffer;
        boost::system::error_code ec;
        // The error goes into ec and is not thrown, so the end of a connection becomes a note and
        // a false result, which ends a loop of reads.
        co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        // Beast reports error::closed once the peer's Close frame has been received and answered
        // within the read, so scripts that only read need no close call of their own. The code and
        // reason are then available from reason().
        if (ec == websocket::error::closed) {
            server.note("closed " + std::to_string(ws.reason().code) + " " +
                        std::string(ws.reason().reason.data(), ws.reason().reason.size()));
            co_return false;
        }
        if (ec) {
            server.note("read error");
            co_return false;
        }
        server.note("text " + beast::buffers_to_string(buffer.data()));
        co_return true;
    }

  private:
    asio::awaitable<void> run(Script script, bool handshake) {
        tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
        Stream ws(std::move(socket));
        // Returning here would destroy the stream and close the socket, which the client would see
        // as a failure and not as silence; the long timer keeps both alive.
        if (!handshake) {
            // Hold the connection without ever answering.
            asio::steady_timer forever(ioc_, 1h);
            boost::system::error_code ec;
            co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        co_await ws.async_accept(asio::use_awaitable);
        co_await script(ws, *this);
    }

    // Declared first because the acceptor is built from it, and so destroyed last, together with
    // any coroutine frame still suspended in it.
    asio::io_context ioc_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> seen_;
};

// The text is taken by value so that the coroutine frame owns the bytes until the write has
// finished.
asio::awaitable<void> send_text(ScriptedServer::Stream& ws, std::string text) {
    // The message type is a lasting setting of the stream, so it is set again for each message;
    // otherwise text sent after a binary message would go out as binary too.
    ws.text(true);
    co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
}

TEST(WsConnect, ReportsRefusedUnsupportedAndDeclinedConnections) {
    asio::io_context ioc;
    uint16_t free_port = 0;
    {
        // Binding to port 0 yields a free port, and leaving the scope closes the acceptor, so the
        // connection attempt below finds nobody listening there.
        tcp::acceptor probe(ioc, loopback4(0));
        free_port = probe.local_endpoint().port();
    }
    Recorder recorder;
    const std::string refused_url = "ws://127.0.0.1:" + std::to_string(free_port) + "/v1/events";
    auto refused = ws_connect(refused_url, 10s, recorder.callbacks());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "cannot connect to " + refused_url + ": " +
                  boost::system::error_code(asio::error::connection_refused).message());

    auto scheme = ws_connect("http://127.0.0.1:1/v1/events", 10s, recorder.callbacks());
    ASSERT_FALSE(scheme.has_value());
    EXPECT_EQ(
        scheme.error(),
        "cannot connect to http://127.0.0.1:1/v1/events: URL error: URL scheme not supported");

    // A server without the WebSocket route answers 404.
    RunningServer server(*parse_bind_host("127.0.0.1", 0), Router());
    const std::string declined_url =
        "ws://127.0.0.1:" + std::to_string(server.port()) + "/v1/events";
    auto declined = ws_connect(declined_url, 10s, recorder.callbacks());
    ASSERT_FALSE(declined.has_value());
    EXPECT_EQ(declined.error(),
              "cannot connect to " + declined_url + ": " +
                  boost::system::error_code(websocket::error::upgrade_declined).message());
    // Leaves time for a stray callback: a failed connect is reported through the return value
    // alone, and the recorder has to stay empty.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(recorder.events().empty());
}

TEST(WsConnect, SecureUrlsFailAfterTheTcpConnectionForWantOfTls) {
    ScriptedServer silent(nullptr, false);
    const std::string url = "wss" + silent.url().substr(2);
    Recorder recorder;
    auto result = ws_connect(url, 10s, recorder.callbacks());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "cannot connect to " + url + ": TLS error: TLS support not compiled in");
}

TEST(WsConnect, TimesOutWhenTheHandshakeIsNeverAnswered) {
    ScriptedServer silent(nullptr, false);
    Recorder recorder;
    const auto start = std::chrono::steady_clock::now();
    auto result = ws_connect(silent.url(), 200ms, recorder.callbacks());
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "connecting to " + silent.url() + " timed out");
    // The time-out asked for, kept: not given up before it, and given up at
    // it (a margin of almost five seconds for a loaded machine).
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
}

TEST(WsClient, DeliversJsonTextFramesAnswersPingsAndReportsTheServersClose) {
    ScriptedServer server([](ScriptedServer::Stream& ws,
                             ScriptedServer& self) -> asio::awaitable<void> {
        // The ping here is an application message in JSON, answered by the callback's return
        // value. Waiting for that answer before sending more fixes the first entry in the server's
        // notes.
        co_await send_text(ws, R"({"type":"ping","nonce":7})");
        co_await ScriptedServer::read_note(ws, self);  // the pong
        // Of the next four messages only the second yields an event: the first is not JSON, the
        // third has a second value after the first, and the fourth is binary. The trailing newline
        // in the second is accepted.
        co_await send_text(ws, "not json");
        co_await send_text(ws, "{\"a\":1}\n");
        co_await send_text(ws, "{} {}");
        ws.binary(true);
        co_await ws.async_write(asio::buffer(std::string("{\"binary\":true}")),
                                asio::use_awaitable);
        co_await ws.async_ping({}, asio::use_awaitable);
        co_await send_text(ws, R"({"type":"last"})");
        // Codes from 4000 to 4999 are left to applications and have no enumerator in Beast, hence
        // the cast.
        websocket::close_reason reason(static_cast<websocket::close_code>(4001), "queue overflow");
        // Completes only after the client's own Close has arrived, so the "closed" note shows that
        // the client answered.
        co_await ws.async_close(reason, asio::use_awaitable);
        self.note("closed");
    });
    Recorder recorder;
    auto connection = ws_connect(
        server.url(), 10s, recorder.callbacks([](const Json& v) -> std::optional<std::string> {
            // The is_object() test comes first because value() throws on JSON that is not an
            // object.
            if (v.is_object() && v.value("type", "") == "ping") {
                return Json{{"type", "pong"}, {"nonce", v["nonce"]}}.dump();
            }
            return std::nullopt;
        }));
    ASSERT_TRUE(connection.has_value()) << connection.error();
    const auto events = recorder.wait_for(4);
    // The ordered JSON type keeps keys in the order they were sent; the default type would sort
    // them and put "nonce" before "type".
    EXPECT_EQ(events,
              (std::vector<std::string>{R"(frame {"type":"ping","nonce":7})", R"(frame {"a":1})",
                                        R"(frame {"type":"last"})", "close 4001 queue overflow"}));
    EXPECT_EQ(server.wait_for(2),
              (std::vector<std::string>{R"(text {"type":"pong","nonce":7})", "closed"}));
    // Sends after the end do nothing.
    (*connection)->send(Json{{"type", "late"}});
    (*connection)->close();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.events().size(), 4u);
}

TEST(WsClient, CloseSendsOneClientClosingAndLaterSendsAreDropped) {
    ScriptedServer server(
        [](ScriptedServer::Stream& ws, ScriptedServer& self) -> asio::awaitable<void> {
            while (co_await ScriptedServer::read_note(ws, self)) {
            }
        });
    Recorder recorder;
    auto connection = ws_connect(server.url(), 10s, recorder.callbacks());
    ASSERT_TRUE(connection.has_value()) << connection.error();
    (*connection)->send(Json{{"type", "subscribe"}, {"channel", "projects"}});
    (*connection)->close();
    (*connection)->send(Json{{"type", "late"}});
    (*connection)->close();
    // The message sent before close() arrives ahead of the Close, and the "late" one would show up
    // here as an extra text entry.
    EXPECT_EQ(server.wait_for(2),
              (std::vector<std::string>{R"(text {"type":"subscribe","channel":"projects"})",
                                        "closed 1000 client closing"}));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.wait_for(2).size(), 2u);
    // A close asked for by this side does not come back through on_close.
    EXPECT_TRUE(recorder.events().empty());
}

TEST(WsClient, ReleasingTheLastHandleClosesLikeClose) {
    ScriptedServer server(
        [](ScriptedServer::Stream& ws, ScriptedServer& self) -> asio::awaitable<void> {
            while (co_await ScriptedServer::read_note(ws, self)) {
            }
        });
    Recorder recorder;
    {
        auto connection = ws_connect(server.url(), 10s, recorder.callbacks());
        ASSERT_TRUE(connection.has_value()) << connection.error();
    }
    // Nothing called close(); leaving the scope above destroyed the handle, and the server sees
    // the same code and reason.
    EXPECT_EQ(server.wait_for(1), (std::vector<std::string>{"closed 1000 client closing"}));
}

TEST(WsClient, APanickingFrameHandlerIsLoggedAndTheNextFrameArrives) {
    ScriptedServer server([](ScriptedServer::Stream& ws, ScriptedServer&) -> asio::awaitable<void> {
        co_await send_text(ws, R"({"n":1})");
        co_await send_text(ws, R"({"n":2})");
        // An empty Close: no status code.
        co_await ws.async_close(websocket::close_reason(), asio::use_awaitable);
    });
    CapturedLog log;
    Recorder recorder;
    WsCallbacks callbacks = recorder.callbacks();
    // Keeps the recorder's own handler, so the replacement can pass the second frame on to it.
    auto record = callbacks.on_frame;
    callbacks.on_frame = [record](const Json& v) -> std::optional<std::string> {
        if (v["n"] == 1)
            throw std::runtime_error("bad frame");
        return record(v);
    };
    auto connection = ws_connect(server.url(), 10s, std::move(callbacks));
    ASSERT_TRUE(connection.has_value()) << connection.error();
    // The throwing handler never records frame 1, so two events are expected. 1005 stands for a
    // Close without a status code, and the entry ends in a space because the reason is empty.
    // Waiting first also means frame 1 has been handled before the log is read.
    EXPECT_EQ(recorder.wait_for(2), (std::vector<std::string>{R"(frame {"n":2})", "close 1005 "}));
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERROR lib_service::panic: an event frame panicked: bad frame"),
              lines.end());
}

TEST(WsClient, ABrokenConnectionReportsAnError) {
    ScriptedServer server([](ScriptedServer::Stream& ws, ScriptedServer&) -> asio::awaitable<void> {
        co_await send_text(ws, R"({"n":1})");
        // Ends the TCP connection without a WebSocket Close frame, which must reach on_error and
        // not on_close.
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both);
        beast::get_lowest_layer(ws).socket().close();
    });
    Recorder recorder;
    auto connection = ws_connect(server.url(), 10s, recorder.callbacks());
    ASSERT_TRUE(connection.has_value()) << connection.error();
    const auto events = recorder.wait_for(2);
    // A fatal assertion, because wait_for can return fewer entries after its time-out and
    // events[1] is read below.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], R"(frame {"n":1})");
    EXPECT_TRUE(events[1].starts_with("error ")) << events[1];
}

// The server side of the runner: an upgrade through the guard, echoed by a
// ServerWebSocket.
void echo(std::shared_ptr<ServerWebSocket> ws) {
    // The handler holds ws, which keeps the socket object alive between operations. The next read
    // starts only after the write has completed, so one write at most is under way; any other kind
    // of read starts nothing new and the chain ends.
    ws->async_read([ws](WsRead read) {
        if (read.kind == WsRead::Kind::Text) {
            ws->async_write_text(read.data, [ws](std::error_code) { echo(ws); });
        } else if (read.kind == WsRead::Kind::Binary) {
            echo(ws);
        }
    });
}

TEST(WsClient, TalksToTheRunnersWebSocketRoute) {
    Router router;
    router.websocket("/v1/events", [](const HttpRequest&, std::shared_ptr<ServerWebSocket> ws) {
        echo(std::move(ws));
    });
    RunningServer server(*parse_bind_host("127.0.0.1", 0),
                         with_token_guard(std::move(router), std::string(32, 'b')));
    Recorder recorder;
    auto connection = ws_connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/v1/events",
                                 10s, recorder.callbacks());
    ASSERT_TRUE(connection.has_value()) << connection.error();
    (*connection)->send(Json{{"type", "resync"}, {"project_id", "p_0123456789ab"}});
    EXPECT_EQ(
        recorder.wait_for(1),
        (std::vector<std::string>{R"(frame {"type":"resync","project_id":"p_0123456789ab"})"}));
    connection->reset();
    EXPECT_TRUE(server.stop().has_value());
}

TEST(WebSocketRoute, ChecksTheOpeningHandshakeInOrder) {
    // Atomic because the route handler increments it while the test thread polls it. Declared
    // before the server, since the handler refers to it.
    std::atomic<int> accepted = 0;
    Router router;
    router.websocket("/v1/events", [&](const HttpRequest&, std::shared_ptr<ServerWebSocket> ws) {
        ++accepted;
        // The empty completion handler holds ws so that the object lives until the close has
        // finished.
        ws->async_close(1000, "normal", [ws](std::error_code) {});
    });
    RunningServer server(*parse_bind_host("127.0.0.1", 0), std::move(router));
    const auto endpoint = loopback4(server.port());
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const Headers good = {{"Connection", "Upgrade"},
                          {"Upgrade", "websocket"},
                          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                          {"Sec-WebSocket-Version", "13"}};
    // Copies the valid headers without the named one, then appends the new value if there is one.
    // So with("Upgrade", "h2c") still has four headers, and with nullopt three remain.
    const auto with = [&](std::string_view name, std::optional<std::string> value) {
        Headers out;
        for (const auto& header : good) {
            if (header.first != name)
                out.push_back(header);
        }
        if (value)
            out.emplace_back(std::string(name), *value);
        return out;
    };
    struct Case {
        const char* what;
        http::verb method;
        Headers headers;
        unsigned status;
        const char* body;
    };
    // Apart from the first two, each case spoils one header of a valid set, so the message names
    // the check that failed. The plain GET lacks all four and gets the Connection message, which
    // shows that this header is checked before the others. A null body means the text is not
    // compared.
    const std::vector<Case> cases = {
        {"plain GET", http::verb::get, {}, 400, "Connection header did not include 'upgrade'"},
        {"POST", http::verb::post, good, 405, nullptr},
        {"no upgrade token", http::verb::get, with("Connection", "keep-alive"), 400,
         "Connection header did not include 'upgrade'"},
        {"other protocol", http::verb::get, with("Upgrade", "h2c"), 400,
         "`Upgrade` header did not include 'websocket'"},
        {"no key", http::verb::get, with("Sec-WebSocket-Key", std::nullopt), 400,
         "`Sec-WebSocket-Key` header is missing"},
        {"version 8", http::verb::get, with("Sec-WebSocket-Version", "8"), 400,
         "`Sec-WebSocket-Version` header did not include '13'"},
    };
    for (const auto& c : cases) {
        const auto response = http_request(endpoint, c.method, "/v1/events", c.headers);
        EXPECT_EQ(response.result_int(), c.status) << c.what;
        if (c.body) {
            EXPECT_EQ(response.body(), c.body) << c.what;
        }
    }
    EXPECT_EQ(accepted.load(), 0);

    // Accepted: "upgrade" anywhere in Connection, any case; an offered
    // subprotocol is not selected.
    auto offered = with("Connection", "keep-alive, Upgrade");
    offered.emplace_back("Sec-WebSocket-Protocol", "chat");
    const auto response = http_request(endpoint, http::verb::get, "/v1/events", offered);
    EXPECT_EQ(response.result_int(), 101u);
    // The accept value is computed from the request's key, so changing the key above changes this
    // string too.
    EXPECT_EQ(response[http::field::sec_websocket_accept], "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(response.count(http::field::sec_websocket_protocol), 0u);
    // The 101 response can reach the test before the handler has run, hence the polling.
    EXPECT_TRUE(testing::wait_until([&] { return accepted.load() != 0; }));
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_TRUE(server.stop().has_value());
}

TEST(WebSocketRoute, OnlyAnHttp11GetCanSwitchProtocols) {
    Router router;
    router.websocket("/v1/events", [](const HttpRequest&, std::shared_ptr<ServerWebSocket>) {});
    // Calls the router without a server. Versions are written as 10 for HTTP/1.0 and 11 for
    // HTTP/1.1, and one request is altered step by step: 1.0 GET gives 426, 1.1 HEAD gives 405,
    // 1.1 GET gives 101. Only the last carries an upgrade handler.
    HttpRequest request;
    request.method = "GET";
    request.target = "/v1/events";
    request.version = 10;
    request.headers = {{"Connection", "upgrade"},
                       {"Upgrade", "WebSocket"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                       {"Sec-WebSocket-Version", "13"}};
    auto dispatch = router.dispatch(request);
    EXPECT_EQ(dispatch.response.status, 426u);
    EXPECT_EQ(dispatch.upgrade, nullptr);
    request.version = 11;
    request.method = "HEAD";
    dispatch = router.dispatch(request);
    EXPECT_EQ(dispatch.response.status, 405u);
    EXPECT_EQ(dispatch.upgrade, nullptr);
    request.method = "GET";
    dispatch = router.dispatch(request);
    EXPECT_EQ(dispatch.response.status, 101u);
    EXPECT_NE(dispatch.upgrade, nullptr);
}

}  // namespace
}  // namespace lib_service::ws_client_test

VELLORAN_ASIO_COROUTINES_END
