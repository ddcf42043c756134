#pragma once
// The server side of an upgraded WebSocket connection.

#include "common/beast.hpp"
#include "lib_service/http.hpp"

namespace lib_service {

// Completes the opening handshake on `stream` for `request` (adding the
// layers' response headers) and hands the connection to `handler`; on a
// failed handshake the connection is closed.
boost::asio::awaitable<void> accept_websocket(
    boost::beast::tcp_stream stream, boost::beast::flat_buffer buffer,
    boost::beast::http::request<boost::beast::http::string_body> message,
    std::vector<HttpHeader> response_headers, HttpRequest request,
    std::optional<SocketAddress> peer, const Router::WebSocketHandler& handler);

}  // namespace lib_service
