#include <array>
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "lib_base/thread.hpp"
#include "lib_service/blocking_pool.hpp"
#include "lib_service/serve.hpp"
#include "net_support.hpp"
#include "test_support.hpp"

namespace lib_service::async_fallback_test {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr uint64_t kLimit = 1000;

// A route, a layer refusing requests marked "x-deny", and an asynchronous
// fallback that refuses PURGE from the head and answers the rest on a pool.
Router deferring_router(std::shared_ptr<BlockingPool> pool, std::atomic<int>& served) {
    Router router;
    router.route("GET", "/route", [](HttpRequest&) { return HttpResponse{200, {}, "route"}; });
    Router::AsyncFallback fallback;
    fallback.head = [](const HttpRequest& head) -> std::optional<HttpResponse> {
        if (head.method == "PURGE")
            return HttpResponse{404, {}, "no such method"};
        return std::nullopt;
    };
    fallback.body_failed = [] { return HttpResponse{413, {}, "too large"}; };
    fallback.serve = [pool, &served](HttpRequest request, std::function<void(HttpResponse)> done) {
        pool->submit([&served, request = std::move(request), done] {
            ++served;
            done(HttpResponse{200,
                              {{"x-method", request.method}},
                              request.target + " " + std::to_string(request.body.size())});
        });
    };
    router.async_fallback(std::move(fallback));
    router.max_body_bytes(kLimit);
    router.layer([](HttpRequest& request, const Router::Handler& next) {
        if (request.header("x-deny"))
            return HttpResponse{401, {}, "denied"};
        return next(request);
    });
    return router;
}

// Writes raw bytes and reads one response (a HEAD response has no body).
http::response<http::string_body> raw_exchange(tcp::socket& socket, beast::flat_buffer& buffer,
                                               const std::string& bytes, bool head = false) {
    asio::write(socket, asio::buffer(bytes));
    http::response_parser<http::string_body> parser;
    parser.skip(head);
    http::read(socket, buffer, parser);
    return parser.release();
}

TEST(AsyncFallback, ServesOnThePoolAfterTheLayersWithTheRouterLimit) {
    auto pool = std::make_shared<BlockingPool>(4);
    std::atomic<int> served{0};
    RunningServer server(*parse_bind_host("127.0.0.1", 0), deferring_router(pool, served));
    const auto endpoint = loopback4(server.port());

    EXPECT_EQ(http_request(endpoint, http::verb::get, "/route").body(), "route");
    const auto deferred = http_request(endpoint, http::verb::post, "/any/where?q=1");
    EXPECT_EQ(deferred.result_int(), 200u);
    EXPECT_EQ(deferred.body(), "/any/where?q=1 0");
    EXPECT_EQ(deferred["x-method"], "POST");

    asio::io_context ioc;
    // A body of exactly the limit passes; one byte more is refused.
    for (const auto& [size, status] :
         std::vector<std::pair<size_t, unsigned>>{{kLimit, 200}, {kLimit + 1, 413}}) {
        tcp::socket socket(ioc);
        socket.connect(endpoint);
        beast::flat_buffer buffer;
        const auto response =
            raw_exchange(socket, buffer,
                         "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(size) +
                             "\r\n\r\n" + std::string(size, 'b'));
        EXPECT_EQ(response.result_int(), status) << size;
    }
    // Chunked bodies are held to the limit as they arrive.
    {
        tcp::socket socket(ioc);
        socket.connect(endpoint);
        beast::flat_buffer buffer;
        const std::string chunk = "258\r\n" + std::string(600, 'c') + "\r\n";
        const auto response =
            raw_exchange(socket, buffer,
                         "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             chunk + chunk + "0\r\n\r\n");
        EXPECT_EQ(response.result_int(), 413u);
        EXPECT_EQ(response.body(), "too large");
    }
    // A chunked body whose framing breaks is malformed, not too large.
    {
        tcp::socket socket(ioc);
        socket.connect(endpoint);
        beast::flat_buffer buffer;
        const auto response = raw_exchange(socket, buffer,
                                           "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
                                           "chunked\r\n\r\nZZ\r\n{}\r\n0\r\n\r\n");
        EXPECT_EQ(response.result_int(), 400u);
        EXPECT_EQ(response.body(),
                  R"({"code":"bad_request","message":"the request is not well-formed HTTP/1.1: )"
                  R"(bad chunk"})");
    }
    // A client still sending a refused body after the answer is read on to
    // its end, not reset: its writes go through and its read ends cleanly.
    {
        tcp::socket socket(ioc);
        socket.connect(endpoint);
        beast::flat_buffer buffer;
        const size_t rest = 16 * 16384;
        const auto response = raw_exchange(
            socket, buffer,
            "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(kLimit + 1 + rest) +
                "\r\n\r\n" + std::string(kLimit + 1, 'b'));
        EXPECT_EQ(response.result_int(), 413u);
        boost::system::error_code ec;
        for (size_t sent = 0; sent < rest && !ec; sent += 16384) {
            std::this_thread::sleep_for(5ms);
            asio::write(socket, asio::buffer(std::string(16384, 'b')), ec);
        }
        EXPECT_FALSE(ec) << ec.message();
        socket.shutdown(tcp::socket::shutdown_send, ec);
        std::array<char, 16> scratch;
        socket.read_some(asio::buffer(scratch), ec);
        EXPECT_EQ(ec, asio::error::eof) << ec.message();
    }
    // Refusals from the layers and from the head come before the body is
    // read: a huge declared body that never arrives is answered at once.
    for (const auto& [head, status] : std::vector<std::pair<std::string, unsigned>>{
             {"PURGE /x HTTP/1.1\r\n", 404}, {"POST /x HTTP/1.1\r\nX-Deny: 1\r\n", 401}}) {
        tcp::socket socket(ioc);
        socket.connect(endpoint);
        beast::flat_buffer buffer;
        const auto response =
            raw_exchange(socket, buffer, head + "Host: h\r\nContent-Length: 99999999\r\n\r\n");
        EXPECT_EQ(response.result_int(), status);
        EXPECT_FALSE(response.keep_alive());
    }
    EXPECT_EQ(served.load(), 2);
    // The pool's threads let go of the answers' handlers, which hold the
    // server's executor, before the server's context goes.
    pool->shutdown();
    EXPECT_TRUE(server.stop().has_value());
}

TEST(AsyncFallback, HeadAnswersCarryNoBody) {
    auto pool = std::make_shared<BlockingPool>(2);
    std::atomic<int> served{0};
    RunningServer server(*parse_bind_host("127.0.0.1", 0), deferring_router(pool, served));
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(loopback4(server.port()));
    beast::flat_buffer buffer;
    const auto head = raw_exchange(socket, buffer, "HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n", true);
    EXPECT_EQ(head.result_int(), 200u);
    EXPECT_EQ(head[http::field::content_length], "4");
    // Had a body followed, it would be read as the next answer.
    const auto next = raw_exchange(socket, buffer, "GET /route HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(next.result_int(), 200u);
    EXPECT_EQ(next.body(), "route");
    // The pool's threads let go of the answers' handlers, which hold the
    // server's executor, before the server's context goes.
    pool->shutdown();
}

TEST(BlockingPool, GrowsToItsMaximumAndDropsQueuedWorkAtShutdown) {
    CapturedLog log;
    BlockingPool pool(3, "velloran-test-blocking");
    std::mutex mutex;
    int running = 0;
    int peak = 0;
    std::set<std::string> names;
    std::promise<void> release;
    auto released = release.get_future().share();
    for (int i = 0; i < 3; ++i) {
        pool.submit([&] {
            {
                std::lock_guard lock(mutex);
                names.insert(lib_base::current_thread_name());
                peak = std::max(peak, ++running);
            }
            released.wait();
            std::lock_guard lock(mutex);
            --running;
        });
    }
    ASSERT_TRUE(testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return running == 3;
    }));
    EXPECT_EQ(pool.thread_count(), 3u);

    // A fourth task waits for a thread; shutdown destroys it unrun.
    struct Tracer {
        std::shared_ptr<std::atomic<int>> destroyed;
        ~Tracer() {
            if (destroyed)
                ++*destroyed;
        }
    };
    auto destroyed = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> ran_fourth{false};
    auto tracer = std::make_shared<Tracer>();
    tracer->destroyed = destroyed;
    pool.submit([&, t = std::move(tracer)] { ran_fourth = true; });
    pool.submit([] { throw std::runtime_error("task failure"); });
    EXPECT_EQ(pool.thread_count(), 3u);
    std::thread stopper([&] { pool.shutdown(); });
    // The running tasks end only once shutdown has dropped the queued ones:
    // released any sooner, a thread would take the fourth task and run it.
    const bool dropped = testing::wait_until([&] { return destroyed->load() == 1; });
    release.set_value();
    stopper.join();
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(ran_fourth.load());
    EXPECT_EQ(destroyed->load(), 1);
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(names, std::set<std::string>{"velloran-test-blocking"});
    // The failing task was dropped too, never run.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("blocking task panicked"), std::string::npos) << line;
    bool submitted_after = false;
    pool.submit([&] { submitted_after = true; });
    EXPECT_FALSE(submitted_after);
}

TEST(BlockingPool, ATaskFailureIsLoggedAndTheThreadGoesOn) {
    CapturedLog log;
    BlockingPool pool(1);
    std::promise<void> done;
    pool.submit([] { throw std::runtime_error("task failure"); });
    pool.submit([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    pool.shutdown();
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "ERROR lib_service::panic: blocking task panicked: task failure"});
}

// The fallback learns when the client of a request it serves has gone, so
// that long work can stop; a client that stays sees no such sign.
TEST(AsyncFallback, ARequestServedElsewhereLearnsThatItsClientWent) {
    auto pool = std::make_shared<BlockingPool>(2);
    std::promise<std::shared_ptr<const std::atomic<bool>>> handed;
    std::atomic<bool> release{false};
    Router router;
    Router::AsyncFallback fallback;
    fallback.head = [](const HttpRequest&) -> std::optional<HttpResponse> { return std::nullopt; };
    fallback.body_failed = [] { return HttpResponse{413, {}, "too large"}; };
    fallback.serve = [&, pool](HttpRequest request, std::function<void(HttpResponse)> done) {
        pool->submit([&, request = std::move(request), gone = current_peer_gone(), done] {
            if (request.target == "/long")
                handed.set_value(gone);
            while (request.target == "/long" && !release.load() && !(gone && gone->load()))
                std::this_thread::sleep_for(5ms);
            done(HttpResponse{200, {}, "done"});
        });
    };
    router.async_fallback(std::move(fallback));
    RunningServer server(*parse_bind_host("127.0.0.1", 0), std::move(router));
    const auto endpoint = loopback4(server.port());

    // A client that waits for its answer is not taken for gone.
    const auto quick = http_request(endpoint, http::verb::get, "/quick");
    EXPECT_EQ(quick.body(), "done");

    asio::io_context ioc;
    auto leaving = std::make_unique<tcp::socket>(ioc);
    leaving->connect(endpoint);
    asio::write(*leaving, asio::buffer(std::string("GET /long HTTP/1.1\r\nHost: x\r\n\r\n")));
    auto future = handed.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const auto gone = future.get();
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->load());
    leaving.reset();
    const auto start = std::chrono::steady_clock::now();
    while (!gone->load() && std::chrono::steady_clock::now() - start < 10s)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(gone->load());
    // Only the fallback's serve call sees the watch.
    EXPECT_FALSE(current_peer_gone());
    release = true;
    // The pool's threads let go of the answers' handlers, which hold the
    // server's executor, before the server's context goes.
    pool->shutdown();
    EXPECT_TRUE(server.stop().has_value());
}

}  // namespace
}  // namespace lib_service::async_fallback_test
