#pragma once
// A running HTTP service and small Beast clients for the network tests.
// Everything listens on 127.0.0.1 or ::1 only.

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/beast.hpp"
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

// serve_listeners on a run time of two threads.
class RunningServer {
  public:
    RunningServer(const SocketAddress& address, Router router) {
        auto bound = bind_listeners(ioc_.get_executor(), address);
        if (!bound)
            throw std::runtime_error("cannot bind: " + bound.error().message);
        port_ = bound->port;
        listener_count_ = bound->listeners.size();
        asio::co_spawn(
            ioc_,
            serve_listeners(std::move(bound->listeners),
                            std::make_shared<const Router>(std::move(router)), shutdown_),
            [this](std::exception_ptr, std::expected<void, IoError> result) {
                result_.set_value(std::move(result));
            });
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { ioc_.run(); });
    }
    ~RunningServer() {
        stop();
        ioc_.stop();
        for (auto& t : threads_)
            t.join();
    }
    uint16_t port() const { return port_; }
    size_t listener_count() const { return listener_count_; }
    std::shared_ptr<ShutdownSignal> shutdown() const { return shutdown_; }
    // Signals the shutdown and waits for serve_listeners to return.
    std::expected<void, IoError> stop() {
        shutdown_->signal();
        if (!stopped_) {
            auto future = result_.get_future();
            if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << "serve_listeners did not return";
                return std::unexpected(IoError{});
            }
            stopped_ = true;
            last_ = future.get();
        }
        return last_;
    }

  private:
    asio::io_context ioc_{2};
    std::shared_ptr<ShutdownSignal> shutdown_ = std::make_shared<ShutdownSignal>();
    std::promise<std::expected<void, IoError>> result_;
    std::expected<void, IoError> last_;
    bool stopped_ = false;
    uint16_t port_ = 0;
    size_t listener_count_ = 0;
    std::vector<std::thread> threads_;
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
