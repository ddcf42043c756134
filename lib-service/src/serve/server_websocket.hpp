#pragma once
// The server side of an upgraded WebSocket connection.

#include <functional>
#include <memory>

#include "common/beast.hpp"
#include "lib_service/http.hpp"

namespace lib_service {

// Sends an accepted WebSocket the close kCloseGoingAway (once a write in
// progress has ended) and calls `done` once its close has ended, whoever
// began it; at once when the connection is gone. Any thread.
using GoAway = std::function<void(std::function<void()> done)>;

// What the runner keeps of an upgraded connection.
struct UpgradeWatch {
    // Held by the connection for as long as it exists.
    std::shared_ptr<void> place;
    // Called on the connection's strand once the handshake has succeeded,
    // before the handler, with the connection's going-away close.
    std::function<void(GoAway)> accepted;
};

// Completes the opening handshake on `stream` for `request` (adding the
// layers' response headers) and hands the connection to `handler`; on a
// failed handshake the connection is closed.
boost::asio::awaitable<void> accept_websocket(
    boost::beast::tcp_stream stream, boost::beast::flat_buffer buffer,
    boost::beast::http::request<boost::beast::http::string_body> message,
    std::vector<HttpHeader> response_headers, HttpRequest request,
    std::optional<SocketAddress> peer, const Router::WebSocketHandler& handler, UpgradeWatch watch);

}  // namespace lib_service
