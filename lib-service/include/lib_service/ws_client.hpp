#pragma once
// The client end of the event stream: one WebSocket connection on a thread of
// its own ("ws-client") with its own single-threaded run time. Incoming text
// frames are parsed as JSON and handed to the callbacks on that thread; the
// caller queues outgoing frames and the close through a WsConnection.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lib_service {

struct WsCallbacks {
    // One incoming text frame, parsed; a returned text goes back as a text
    // frame (the answer to a server ping).
    std::function<std::optional<std::string>(const nlohmann::ordered_json&)> on_frame;
    // The server closed the connection (1005 and "" when its Close carried
    // no status).
    std::function<void(uint16_t code, const std::string& reason)> on_close;
    // The connection broke or ended without a Close.
    std::function<void(const std::string& message)> on_error;
};

// The caller's handle. send and close never block and are safe from any
// thread at any time; after the connection ended they do nothing. Releasing
// the last reference closes the connection like close().
class WsConnection {
  public:
    virtual ~WsConnection() = default;
    // Queues the value as compact JSON text.
    virtual void send(const nlohmann::ordered_json& frame) = 0;
    // Queues the close: Close 1000 "client closing", sent once.
    virtual void close() = 0;
};

inline constexpr uint16_t kClientCloseCode = 1000;
inline constexpr std::string_view kClientCloseReason = "client closing";

// Opens a connection to a "ws" URL; returns once the opening handshake has
// succeeded or failed. The whole connect phase is bounded by
// `connect_timeout`. On failure the callbacks are released without a call and
// the error is one of "connecting to <url> timed out", "cannot connect to
// <url>: <error>", "cannot start the socket runtime: <error>", "cannot start
// the socket thread: <error>" or "the socket thread ended before connecting".
[[nodiscard]] std::expected<std::shared_ptr<WsConnection>, std::string> ws_connect(
    const std::string& url, std::chrono::nanoseconds connect_timeout, WsCallbacks callbacks);

// A reusable factory of connections to one URL.
struct WsConnector {
    std::string url;
    std::chrono::nanoseconds connect_timeout{std::chrono::seconds(60)};

    [[nodiscard]] std::expected<std::shared_ptr<WsConnection>, std::string> operator()(
        WsCallbacks callbacks) const {
        return ws_connect(url, connect_timeout, std::move(callbacks));
    }
};

}  // namespace lib_service
