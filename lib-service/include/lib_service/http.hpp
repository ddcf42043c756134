#pragma once
// Requests, responses and the router that the HTTP service runner serves.
// The router is built by its owner (routes, WebSocket routes, fallback) and
// wrapped in layers; each layer becomes the outermost one of everything the
// router holds when it is added.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lib_service/address.hpp"
#include "lib_service/shared_text.hpp"

namespace lib_service {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;
    // The request target as sent: the path and the query.
    std::string target;
    // 11 for HTTP/1.1, 10 for HTTP/1.0.
    unsigned version = 11;
    // In the order received, repeated names kept.
    std::vector<HttpHeader> headers;
    std::string body;
    // The peer of the connection the request came over.
    std::optional<SocketAddress> peer;
    // The values of the matched route's {name} segments, percent-decoded.
    std::vector<std::pair<std::string, std::string>> path_params;

    std::string_view path() const;
    std::string_view query() const;
    // The first header of that name (ASCII case-insensitive).
    const std::string* header(std::string_view name) const;
    // How many headers of that name the request carries.
    size_t header_count(std::string_view name) const;
    std::optional<std::string_view> path_param(std::string_view name) const;
    // Whether the request asks to become a WebSocket connection.
    bool is_websocket_upgrade() const;
};

struct HttpResponse {
    unsigned status = 200;
    std::vector<HttpHeader> headers;
    std::string body;

    // Removes every header of that name (ASCII case-insensitive) and appends
    // the new one.
    void set_header(std::string_view name, std::string_view value);
    const std::string* header(std::string_view name) const;
};

// One message read from a server-side WebSocket, or how the reading ended.
struct WsRead {
    enum class Kind : uint8_t { Text, Binary, Closed, Error };
    Kind kind = Kind::Text;
    std::string data;          // the message (Text, Binary)
    uint16_t close_code = 0;   // Closed: the peer's code, 1005 when it sent none
    std::string close_reason;  // Closed
    std::string error;         // Error: what broke; "the connection ended" at end of stream
};

// The settings of every accepted server-side WebSocket: a client message of
// more bytes than this fails the read (the limit applies to whole messages;
// single frames are not limited on their own), outgoing bytes are gathered up
// to the write buffer before they are written; no subprotocol and no
// compression are negotiated.
inline constexpr uint64_t kWebSocketMaxMessageBytes = 64ull * 1024 * 1024;
inline constexpr size_t kWebSocketWriteBufferBytes = 128 * 1024;

// An accepted WebSocket connection on the server side. Every completion runs
// on the connection's own strand; at most one read and one write (a text or
// the close) may be outstanding at a time. Pings are answered and a peer's
// Close is echoed by the connection itself.
class ServerWebSocket {
  public:
    virtual ~ServerWebSocket() = default;
    virtual void async_read(std::function<void(WsRead)> done) = 0;
    // Writes each text as one message, in order; the frames go out together,
    // in as few writes of the socket as their size allows, between whatever
    // control frames the connection itself sends. `done` runs once the socket
    // has taken them all (or the write failed).
    virtual void async_write_texts(std::vector<SharedText> texts,
                                   std::function<void(std::error_code)> done) = 0;
    // One text as one message.
    void async_write_text(SharedText text, std::function<void(std::error_code)> done) {
        async_write_texts({std::move(text)}, std::move(done));
    }
    virtual void async_close(uint16_t code, std::string reason,
                             std::function<void(std::error_code)> done) = 0;
    // Runs `work` on the connection's strand (from any thread).
    virtual void post(std::function<void()> work) = 0;
    virtual const std::optional<SocketAddress>& peer() const = 0;
};

class Router {
  public:
    using Handler = std::function<HttpResponse(HttpRequest&)>;
    using Layer = std::function<HttpResponse(HttpRequest&, const Handler& next)>;
    // Takes over an upgraded connection; runs on the connection's strand.
    using WebSocketHandler =
        std::function<void(const HttpRequest&, std::shared_ptr<ServerWebSocket>)>;

    Router();

    // Serves `method` on `pattern`: "/" separated segments, each a literal or
    // a literal with one "{name}" inside ("/projects/{id}:save"). Where two
    // patterns match, the one with more literal text wins.
    Router& route(std::string_view method, std::string_view pattern, Handler handler);
    // A GET route that upgrades to a WebSocket connection.
    Router& websocket(std::string_view pattern, WebSocketHandler handler);
    // What answers a request that no route matches (404 by default).
    Router& fallback(Handler handler);
    // Wraps every route handler, every route's method-not-allowed answer and
    // the fallback held now; routes added later are not wrapped.
    Router& layer(Layer layer);

    // The asynchronous form of the fallback, for work that must not hold an
    // asynchronous worker. A request that no route matches passes the layers
    // with its head alone (its body not yet read; the inner answer only says
    // "deferred"). When they let it through, `head` may answer it from the
    // head; otherwise its body is read up to max_body_bytes (`body_failed`
    // answers a longer or broken one) and `serve` gets the whole request and
    // calls `done` once with the answer, from any thread. Set it before the
    // layers are added.
    struct AsyncFallback {
        std::function<std::optional<HttpResponse>(const HttpRequest&)> head;
        std::function<HttpResponse()> body_failed;
        std::function<void(HttpRequest, std::function<void(HttpResponse)> done)> serve;
    };
    Router& async_fallback(AsyncFallback fallback);
    // Whether a request goes to the asynchronous fallback: one is set and no
    // route matches its path.
    bool defers(const HttpRequest& head) const;

    // The largest request body the runner reads (64 MiB unless set).
    Router& max_body_bytes(uint64_t limit);
    uint64_t max_body_bytes() const { return max_body_bytes_; }

    struct Dispatch {
        HttpResponse response;
        // Set when the response accepts a WebSocket upgrade (status 101).
        const WebSocketHandler* upgrade = nullptr;
        // Set when the layers let a request through to the asynchronous
        // fallback; the response is then only the marker.
        const AsyncFallback* deferred = nullptr;
    };
    // Runs the request through the layers to its handler.
    Dispatch dispatch(HttpRequest& request) const;

  private:
    struct Route;
    // The best route for the path, with its parameters.
    const Route* best_route(std::string_view path,
                            std::vector<std::pair<std::string, std::string>>* params) const;

    std::vector<std::shared_ptr<Route>> routes_;
    Handler fallback_;
    std::shared_ptr<const AsyncFallback> async_fallback_;
    uint64_t max_body_bytes_ = 64ull * 1024 * 1024;
};

// {"code": code, "message": message} with the JSON content type.
HttpResponse error_response(unsigned status, std::string_view code, std::string_view message);

}  // namespace lib_service
