// Requests per second through the service runner and the token guard for a
// trivial handler, against a bare Beast server written here; the client is a
// loopback keep-alive connection in the same program.

#include <thread>

#include <benchmark/benchmark.h>

#include "common/beast.hpp"
#include "lib_service/serve.hpp"
#include "lib_service/token.hpp"

VELLORAN_ASIO_COROUTINES_BEGIN

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The baseline: accept, then read a request and answer "ok" until the peer
// goes away.
asio::awaitable<void> bare_connection(tcp::socket socket) {
    // The coroutine owns the socket through this stream, so each co_return below also closes the
    // connection.
    beast::tcp_stream stream(std::move(socket));
    // Kept across requests because a read may take in bytes of the next message, which the next
    // turn must find here.
    beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> request;
        boost::system::error_code ec;
        // redirect_error puts a failure into ec instead of throwing; the client closing its
        // connection also ends up here and finishes the loop.
        co_await http::async_read(stream, buffer, request,
                                  asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return;
        http::response<http::string_body> response{http::status::ok, request.version()};
        response.body() = "ok";
        response.keep_alive(request.keep_alive());
        // Must follow the body assignment: it derives Content-Length, 2 for "ok", which tells a
        // keep-alive client where the answer ends.
        response.prepare_payload();
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !request.keep_alive())
            co_return;
    }
}

// Borrows the acceptor, which must therefore live until the threads running this loop have
// stopped.
asio::awaitable<void> bare_server(tcp::acceptor& acceptor) {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                                           asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return;
        // Taken before the call, since the socket is moved from in the same argument list and the
        // evaluation order there is not fixed.
        auto executor = socket.get_executor();
        asio::co_spawn(executor, bare_connection(std::move(socket)), asio::detached);
    }
}

// Sends one request at a time and waits for its answer, so the rate measures round trips.
// Connecting happens before the timed loop.
void run_client(benchmark::State& state, uint16_t port) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    http::request<http::string_body> request{http::verb::get, "/health", 11};
    request.set(http::field::host, "127.0.0.1");
    request.keep_alive(true);
    beast::flat_buffer buffer;
    for (auto _ : state) {
        http::write(stream, request);
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        if (response.body() != "ok") {
            state.SkipWithError("unexpected answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareBeastServer(benchmark::State& state) {
    asio::io_context ioc(2);
    // Port 0 lets the system pick a free one, read back below for the client. The acceptor already
    // listens here, so the client can connect before the first accept runs.
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // Spawned before the threads start, because run() returns at once when the context has no
    // work.
    asio::co_spawn(ioc, bare_server(acceptor), asio::detached);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] { ioc.run(); });
    run_client(state, acceptor.local_endpoint().port());
    // The accept loop does not end by itself; without this stop the joins would wait forever.
    ioc.stop();
    for (auto& t : threads)
        t.join();
}
BENCHMARK(BM_BareBeastServer)->UseRealTime();

void BM_ServiceRunnerWithGuard(benchmark::State& state) {
    // Two workers, matching the two threads of the baseline.
    auto runtime = lib_service::AsyncRuntime::start(2, "velloran-bench-worker");
    if (!runtime) {
        state.SkipWithError("cannot start the run time");
        return;
    }
    lib_service::Router router;
    router.route("GET", "/health", [](lib_service::HttpRequest&) {
        return lib_service::HttpResponse{200, {}, "ok"};
    });
    // A token guard in front, as on a server bound beyond loopback; the
    // loopback client passes it.
    router = lib_service::with_token_guard(std::move(router), std::string(32, 'f'));
    auto bound =
        lib_service::bind_listeners(**runtime, lib_service::SocketAddress::v4({127, 0, 0, 1}, 0));
    if (!bound) {
        state.SkipWithError("cannot bind");
        return;
    }
    const uint16_t port = bound->port;
    auto shutdown = std::make_shared<lib_service::ShutdownSignal>();
    auto served = lib_service::serve_listeners(
        **runtime, std::move(bound->listeners),
        std::make_shared<const lib_service::Router>(std::move(router)), shutdown);
    run_client(state, port);
    // run_client has returned and closed its connection by now, so the runner is asked to stop
    // without a client still attached.
    shutdown->signal();
    // The wait is bounded so that a runner that hangs is reported as an error; get() is reached
    // only when the result is ready.
    if (served.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        state.SkipWithError("the runner did not stop");
    else if (const auto result = served.get(); !result)
        state.SkipWithError(result.error().message.c_str());
}
// Real time is used because the serving happens on other threads, which the CPU time of the
// benchmark thread would not show.
BENCHMARK(BM_ServiceRunnerWithGuard)->UseRealTime();

}  // namespace

VELLORAN_ASIO_COROUTINES_END
