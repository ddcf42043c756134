#pragma once
// A running server with the transport layer in front of an ApiState, and a
// raw HTTP/1.1 client for the network tests. Everything listens on
// 127.0.0.1 only.

#include <future>
#include <memory>

#include "lib_service/asio.hpp"

#include <gtest/gtest.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "lib_service/async_runtime.hpp"
#include "lib_service/serve.hpp"
#include "velloran_server/http/transport/transport.hpp"
#include "velloran_server/server/router.hpp"

namespace velloran_server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

// serve_listeners on a run time of two threads with a blocking pool.
class TransportServer {
  public:
    explicit TransportServer(server::EventStreamState state, size_t pool_threads = 16)
        : pool_(std::make_shared<lib_service::BlockingPool>(pool_threads)) {
        lib_service::Router router;
        http::transport::install_transport_layer(router, std::move(state), pool_);
        start(std::move(router));
    }
    // The finished router of a built server: the event stream over `hub`
    // and the API behind the transport layer.
    TransportServer(std::shared_ptr<server::ApiState> api, std::shared_ptr<ws::EventHub> hub,
                    size_t pool_threads = 16)
        : pool_(std::make_shared<lib_service::BlockingPool>(pool_threads)) {
        start(server::finish_router(std::move(api), std::move(hub), 33554432, pool_));
    }
    ~TransportServer() {
        shutdown_->signal();
        if (served_.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            ADD_FAILURE() << "serve_listeners did not return";
        runtime_->shutdown();
        pool_->shutdown();
    }
    uint16_t port() const { return port_; }

  private:
    void start(lib_service::Router router) {
        auto bound = lib_service::bind_listeners(*runtime_,
                                                 lib_service::SocketAddress::v4({127, 0, 0, 1}, 0));
        if (!bound)
            throw std::runtime_error("cannot bind: " + bound.error().message);
        port_ = bound->port;
        bound->listeners.erase(bound->listeners.begin() + 1, bound->listeners.end());
        served_ = lib_service::serve_listeners(
            *runtime_, std::move(bound->listeners),
            std::make_shared<const lib_service::Router>(std::move(router)), shutdown_);
    }

    static std::unique_ptr<lib_service::AsyncRuntime> start_runtime() {
        auto runtime = lib_service::AsyncRuntime::start(2, "velloran-test-worker");
        if (!runtime)
            throw std::runtime_error("cannot start the run time: " + runtime.error().message);
        return std::move(*runtime);
    }

    std::unique_ptr<lib_service::AsyncRuntime> runtime_ = start_runtime();
    std::shared_ptr<lib_service::BlockingPool> pool_;
    std::shared_ptr<lib_service::ShutdownSignal> shutdown_ =
        std::make_shared<lib_service::ShutdownSignal>();
    std::future<std::expected<void, lib_service::IoError>> served_;
    uint16_t port_ = 0;
};

// One keep-alive connection writing raw requests.
class RawClient {
  public:
    explicit RawClient(uint16_t port) : socket_(ioc_) {
        socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    }
    bhttp::response<bhttp::string_body> exchange(const std::string& bytes, bool head = false) {
        asio::write(socket_, asio::buffer(bytes));
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(std::numeric_limits<uint64_t>::max());
        parser.skip(head);
        bhttp::read(socket_, buffer_, parser);
        return parser.release();
    }
    // A request of `method` and `target` with the given extra header lines
    // ("Name: value\r\n" each) and body.
    bhttp::response<bhttp::string_body> send(const std::string& method, const std::string& target,
                                             const std::string& headers = "",
                                             const std::string& body = "") {
        return exchange(method + " " + target + " HTTP/1.1\r\nHost: h\r\n" + headers +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                        method == "HEAD");
    }

  private:
    asio::io_context ioc_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
};

}  // namespace velloran_server::testing
