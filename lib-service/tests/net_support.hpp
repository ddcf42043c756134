#pragma once
// A running HTTP service and small Beast clients for the network tests.
// Everything listens on 127.0.0.1 or ::1 only.

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/beast.hpp"
#include "lib_service/async_runtime.hpp"
#include "lib_service/serve.hpp"

namespace lib_service::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline bool ipv6_loopback_available() {
    asio::io_context ioc;
    tcp::acceptor probe(ioc);
    boost::system::error_code ec;
    probe.open(tcp::v6(), ec);
    if (!ec)
        probe.bind(tcp::endpoint(asio::ip::address_v6::loopback(), 0), ec);
    return !ec;
}

// A run time for the tests, started or the test fails.
inline std::unique_ptr<AsyncRuntime> test_runtime(size_t workers = 1) {
    auto runtime = AsyncRuntime::start(workers, "velloran-test-worker");
    if (!runtime)
        throw std::runtime_error("cannot start the run time: " + runtime.error().message);
    return std::move(*runtime);
}

// serve_listeners on a run time of two threads.
class RunningServer {
  public:
    RunningServer(const SocketAddress& address, Router router, ServeLimits limits = {}) {
        auto bound = bind_listeners(*runtime_, address);
        if (!bound)
            throw std::runtime_error("cannot bind: " + bound.error().message);
        port_ = bound->port;
        listener_count_ = bound->listeners.size();
        served_ =
            serve_listeners(*runtime_, std::move(bound->listeners),
                            std::make_shared<const Router>(std::move(router)), shutdown_, limits);
    }
    ~RunningServer() {
        const auto result = stop();
        if (!result && !result.error().message.empty())
            ADD_FAILURE() << "serve_listeners failed: " << result.error().message;
        runtime_->shutdown();
    }
    uint16_t port() const { return port_; }
    size_t listener_count() const { return listener_count_; }
    std::shared_ptr<ShutdownSignal> shutdown() const { return shutdown_; }
    // Signals the shutdown and waits for serve_listeners to return.
    std::expected<void, IoError> stop() {
        shutdown_->signal();
        if (!stopped_) {
            if (served_.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << "serve_listeners did not return";
                return std::unexpected(IoError{});
            }
            stopped_ = true;
            last_ = served_.get();
        }
        return last_;
    }

  private:
    std::unique_ptr<AsyncRuntime> runtime_ = test_runtime(2);
    std::shared_ptr<ShutdownSignal> shutdown_ = std::make_shared<ShutdownSignal>();
    std::future<std::expected<void, IoError>> served_;
    std::expected<void, IoError> last_;
    bool stopped_ = false;
    uint16_t port_ = 0;
    size_t listener_count_ = 0;
};

// One plain HTTP/1.1 exchange on a connection of its own.
inline http::response<http::string_body> http_request(
    const tcp::endpoint& endpoint, http::verb method, std::string target,
    std::vector<std::pair<std::string, std::string>> headers = {}) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(endpoint);
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, "localhost");
    for (auto& [name, value] : headers)
        request.insert(name, value);
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response;
}

inline tcp::endpoint loopback4(uint16_t port) {
    return {asio::ip::address_v4::loopback(), port};
}
inline tcp::endpoint loopback6(uint16_t port) {
    return {asio::ip::address_v6::loopback(), port};
}

}  // namespace lib_service::testing
