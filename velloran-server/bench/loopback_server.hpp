#pragma once
// The whole server launched in this process on 127.0.0.1 (its own run time,
// transport layer, request filter and route table, a temporary library),
// and one keep-alive client speaking to it, for the benchmarks that time a
// route through the real transport against the code the route runs.

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib_service/asio.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "lib_base/log.hpp"
#include "velloran_server/launch/launch.hpp"

namespace velloran_server::bench {

class LoopbackServer {
  public:
    LoopbackServer() {
        lib_base::log::set_sink(nullptr, lib_base::log::Level::Error);
        auto launched =
            launch::launch_server(lib_service::SocketAddress::v4({127, 0, 0, 1}, 0), std::nullopt);
        if (!launched)
            throw std::runtime_error(launched.error().to_string());
        server_ = std::make_unique<launch::EmbeddedServer>(std::move(*launched));
    }
    ~LoopbackServer() { launch::stop_server(*server_); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return server_->port; }
    const server::BuiltServer& parts() const { return *server_->parts; }

  private:
    std::unique_ptr<launch::EmbeddedServer> server_;
};

// One kept-alive connection; a request is written whole and its answer read
// whole, as a client of the API does.
class LoopbackClient {
  public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    explicit LoopbackClient(uint16_t port) : port_(port), socket_(io_) {
        socket_.connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    }

    // A request ready to send again and again.
    Request request(boost::beast::http::verb method, std::string_view target,
                    std::string body = {}) const {
        Request r{method, boost::beast::string_view(target.data(), target.size()), 11};
        r.set(boost::beast::http::field::host, "127.0.0.1:" + std::to_string(port_));
        if (!body.empty()) {
            r.set(boost::beast::http::field::content_type, "application/json");
            r.body() = std::move(body);
        }
        r.prepare_payload();
        return r;
    }

    Response send(const Request& r) {
        boost::beast::http::write(socket_, r);
        // Answers of large projects run to many megabytes.
        boost::beast::http::response_parser<boost::beast::http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::beast::http::read(socket_, buffer_, parser);
        return parser.release();
    }

  private:
    uint16_t port_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

}  // namespace velloran_server::bench
