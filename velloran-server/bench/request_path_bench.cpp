// Requests per second and the 99th-percentile latency of one keep-alive
// client through the whole request path (runner, transport layer, blocking
// pool, request filter over a 142-row route table, Idempotency-Key store,
// call log, answer rebuild) against the bare runner answering the same
// trivial handler from a route of its own.

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "lib_service/asio.hpp"

#include <benchmark/benchmark.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "lib_base/log.hpp"
#include "lib_service/serve.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/transport/transport.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
namespace http = velloran_server::http;
namespace server = velloran_server::server;

constexpr std::string_view kAnswer = R"({"ok":true})";
constexpr size_t kRouteRows = 142;

// The benchmarked row.
constexpr std::string_view kTarget = "/projects/{id}/operations/{opId}";

// Templates shaped like the API's (literals, parameters and suffixed
// parameters) filling the table up to its 142 rows with the benchmarked
// row, for GET and POST, last.
const std::vector<std::string>& route_templates() {
    static const std::vector<std::string> templates = [] {
        std::vector<std::string> t;
        const std::vector<std::string> families = {"operations", "groups", "parts",   "paths",
                                                   "toolpaths",  "tools",  "presets", "jobs"};
        const std::vector<std::string> shapes = {"/projects/{id}/F",
                                                 "/projects/{id}/F/{xid}",
                                                 "/projects/{id}/F/{xid}:rename",
                                                 "/projects/{id}/F/{xid}/properties",
                                                 "/projects/{id}/F:query",
                                                 "/projects/{id}/F/{xid}/enabled",
                                                 "/library/F",
                                                 "/library/F/{xid}",
                                                 "/library/F/{xid}:reset",
                                                 "/projects/{id}/F/{xid}/tabs",
                                                 "/projects/{id}/F/{xid}/selector",
                                                 "/projects/{id}/F:batch",
                                                 "/projects/{id}/F/{xid}:duplicate",
                                                 "/projects/{id}/F/{xid}/region",
                                                 "/projects/{id}/F/{xid}/entry",
                                                 "/projects/{id}/F/{xid}/target",
                                                 "/projects/{id}/F:reorder"};
        for (const auto& family : families) {
            for (const auto& shape : shapes) {
                std::string path = shape;
                path.replace(path.find('F'), 1, family);
                t.push_back(path);
            }
        }
        const std::vector<std::string> extras = {"/health", "/openapi.json", "/diagnostics",
                                                 "/projects", "/projects/{id}"};
        t.resize(kRouteRows - 2 - extras.size());
        t.insert(t.end(), extras.begin(), extras.end());
        return t;
    }();
    return templates;
}

server::ApiResponse trivial(const server::ApiRequest&) {
    return http::support::json_response(200, std::string(kAnswer));
}

std::shared_ptr<server::ApiState> api_state() {
    auto state = std::make_shared<server::ApiState>();
    const auto& templates = route_templates();
    for (size_t i = 0; i < templates.size(); ++i) {
        const server::Method method = i % 3 == 0 ? server::Method::Get : server::Method::Post;
        state->routes.push_back({templates[i], "op", trivial, method});
    }
    state->routes.push_back({kTarget, "getOperation", trivial, server::Method::Get});
    state->routes.push_back({kTarget, "createOperation", trivial, server::Method::Post});
    state->idempotency = std::make_shared<http::filters::IdempotencyCache>(
        std::make_shared<http::filters::SystemClock>(), 600000, 10000);
    state->call_log = std::make_shared<http::filters::CallLog>();
    if (state->routes.size() != kRouteRows)
        throw std::logic_error("the route table must have 142 rows");
    return state;
}

// The runner on two worker threads, serving `router` on 127.0.0.1.
class Server {
  public:
    explicit Server(lib_service::Router router) {
        auto runtime = lib_service::AsyncRuntime::start(2, "velloran-bench-worker");
        if (!runtime)
            throw std::runtime_error(runtime.error().message);
        runtime_ = std::move(*runtime);
        auto bound = lib_service::bind_listeners(*runtime_,
                                                 lib_service::SocketAddress::v4({127, 0, 0, 1}, 0));
        if (!bound)
            throw std::runtime_error(bound.error().message);
        port_ = bound->port;
        bound->listeners.erase(bound->listeners.begin() + 1, bound->listeners.end());
        served_ = lib_service::serve_listeners(
            *runtime_, std::move(bound->listeners),
            std::make_shared<const lib_service::Router>(std::move(router)), shutdown_);
    }
    ~Server() {
        shutdown_->signal();
        served_.wait_for(std::chrono::seconds(20));
        runtime_->shutdown();
    }
    uint16_t port() const { return port_; }

  private:
    std::unique_ptr<lib_service::AsyncRuntime> runtime_;
    std::shared_ptr<lib_service::ShutdownSignal> shutdown_ =
        std::make_shared<lib_service::ShutdownSignal>();
    std::future<std::expected<void, lib_service::IoError>> served_;
    uint16_t port_ = 0;
};

void run_client(benchmark::State& state, uint16_t port, bhttp::verb method, bool keyed) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    beast::flat_buffer buffer;
    std::vector<double> latencies;
    uint64_t n = 0;
    for (auto _ : state) {
        bhttp::request<bhttp::string_body> request{method, "/projects/p-1/operations/op-7", 11};
        request.set(bhttp::field::host, "localhost");
        if (method == bhttp::verb::post) {
            request.body() = R"({"name":"Pocket"})";
            request.set(bhttp::field::content_type, "application/json");
        }
        if (keyed)
            request.set("Idempotency-Key", "key-" + std::to_string(++n));
        request.prepare_payload();
        const auto start = std::chrono::steady_clock::now();
        bhttp::write(socket, request);
        bhttp::response<bhttp::string_body> response;
        bhttp::read(socket, buffer, response);
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (response.result_int() != 200) {
            state.SkipWithError("unexpected status");
            break;
        }
    }
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
}

void quiet_log() {
    static const bool once = [] {
        lib_base::log::set_sink(nullptr, lib_base::log::Level::Warn);
        return true;
    }();
    (void)once;
}

void BM_WholePath(benchmark::State& state, bhttp::verb method, bool keyed) {
    quiet_log();
    auto pool = std::make_shared<lib_service::BlockingPool>();
    server::EventStreamState stream;
    stream.server = api_state();
    lib_service::Router router;
    http::transport::install_transport_layer(router, stream, pool);
    Server server(std::move(router));
    run_client(state, server.port(), method, keyed);
    pool->shutdown();
}

void BM_BareRunner(benchmark::State& state, bhttp::verb method) {
    quiet_log();
    lib_service::Router router;
    const auto answer = [](lib_service::HttpRequest&) {
        return lib_service::HttpResponse{
            200, {{"content-type", "application/json"}}, std::string(kAnswer)};
    };
    router.route("GET", kTarget, answer);
    router.route("POST", kTarget, answer);
    Server server(std::move(router));
    run_client(state, server.port(), method, false);
}

BENCHMARK_CAPTURE(BM_BareRunner, get, bhttp::verb::get)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WholePath, get, bhttp::verb::get, false)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_BareRunner, post, bhttp::verb::post)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_WholePath, keyed_post, bhttp::verb::post, true)->UseRealTime()->MinTime(2.0);

}  // namespace
