/*
 * Turns an HTTP upgrade request into an open WebSocket connection and serves that connection to
 * its handler. accept_websocket does the handshake, wraps the stream in a ServerWebSocketImpl,
 * gives the watch a going-away function and then calls the handler. Reads and closes go through
 * Beast, while texts are framed here and written in one piece to the layer beneath. Flags for a
 * write in progress, a going-away request and a started close decide whether a text may still go
 * out and when a close may begin.
 */
#include "serve/server_websocket.hpp"

#include <chrono>
#include <system_error>
#include <vector>

#include "lib_service/serve.hpp"
#include "serve/gathering_stream.hpp"

VELLORAN_ASIO_COROUTINES_BEGIN

namespace lib_service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// The frames of `texts`, one unfragmented text message each, as the server
// sends them: final, unmasked, with the shortest length form.
std::string text_frames(const std::vector<SharedText>& texts) {
    // Reserves for the longest header of an unmasked frame, 2 bytes plus an 8-byte length. Texts
    // of 5 and 300 bytes reserve 325 and fill 2 + 5 + 4 + 300 = 311.
    size_t size = 0;
    for (const auto& text : texts)
        size += text.str().size() + 10;
    std::string frames;
    frames.reserve(size);
    for (const auto& text : texts) {
        const std::string& payload = text.str();
        const uint64_t length = payload.size();
        frames.push_back(static_cast<char>(0x81));  // FIN, opcode text
        // 126 and 127 in this byte announce a longer length field, so 125 is the largest length it
        // can hold itself. Its top bit, the mask flag, stays clear.
        if (length < 126) {
            frames.push_back(static_cast<char>(length));
        } else if (length <= 0xffff) {
            // Two length bytes follow, high byte first: 300 is 0x012c and gives 126, 0x01, 0x2c.
            frames.push_back(static_cast<char>(126));
            for (int shift = 8; shift >= 0; shift -= 8)
                frames.push_back(static_cast<char>((length >> shift) & 0xff));
        } else {
            frames.push_back(static_cast<char>(127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frames.push_back(static_cast<char>((length >> shift) & 0xff));
        }
        frames.append(payload);
    }
    return frames;
}

constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr uint16_t kNoStatusReceived = 1005;

// The handlers given to Beast and to the next layer capture a shared pointer, so the connection
// outlives a caller that lets go of it during an operation. async_read, async_write_texts and
// async_close touch the state directly and belong on the strand; go_away posts itself there.
class ServerWebSocketImpl final : public ServerWebSocket,
                                  public std::enable_shared_from_this<ServerWebSocketImpl> {
  public:
    ServerWebSocketImpl(websocket::stream<GatheringStream> ws, std::optional<SocketAddress> peer)
        : ws_(std::move(ws)), peer_(std::move(peer)) {}

    void async_read(std::function<void(WsRead)> done) override {
        ws_.async_read(buffer_, [self = shared_from_this(), done = std::move(done)](
                                    boost::system::error_code ec, size_t) {
            WsRead read;
            if (!ec) {
                read.kind = self->ws_.got_text() ? WsRead::Kind::Text : WsRead::Kind::Binary;
                read.data = beast::buffers_to_string(self->buffer_.data());
                // Emptied before done runs, because done may start the next read, which appends to
                // this buffer.
                self->buffer_.consume(self->buffer_.size());
            } else if (ec == websocket::error::closed) {
                const auto& reason = self->ws_.reason();
                read.kind = WsRead::Kind::Closed;
                read.close_code = reason.code == websocket::close_code::none
                                      ? kNoStatusReceived
                                      : static_cast<uint16_t>(reason.code);
                read.close_reason = std::string(reason.reason.data(), reason.reason.size());
            } else {
                read.kind = WsRead::Kind::Error;
                read.error = ec == http::error::end_of_stream || ec == asio::error::eof
                                 ? "the connection ended"
                                 : ec.message();
            }
            done(std::move(read));
        });
    }

    void async_write_texts(std::vector<SharedText> texts,
                           std::function<void(std::error_code)> done) override {
        // After a close has begun, by either side, no message may follow it.
        if (close_started_ || going_away_ || !ws_.is_open()) {
            asio::post(ws_.get_executor(), [done = std::move(done)] {
                done(std::make_error_code(std::errc::operation_canceled));
            });
            return;
        }
        writing_ = true;
        ws_.next_layer().write(
            text_frames(texts),
            [self = shared_from_this(), done = std::move(done)](boost::system::error_code ec) {
                // Cleared before done, which may start the next write at once. The deferred close
                // is tried last: with going_away_ set, a write from done is refused, so writing_
                // is still false by then.
                self->writing_ = false;
                done(std::error_code(ec));
                self->close_if_going_away();
            });
    }

    void async_close(uint16_t code, std::string reason,
                     std::function<void(std::error_code)> done) override {
        if (close_started_) {
            // One close per connection: the going-away close stands for it.
            asio::post(ws_.get_executor(), [done = std::move(done)] { done({}); });
            return;
        }
        // Set before the close is sent, so a text offered meanwhile is refused. The reason must
        // fit in 123 bytes: a control frame carries 125 and the code takes two.
        close_started_ = true;
        const websocket::close_reason close(static_cast<websocket::close_code>(code),
                                            beast::string_view(reason.data(), reason.size()));
        ws_.async_close(close, [self = shared_from_this(),
                                done = std::move(done)](boost::system::error_code ec) {
            self->close_ended();
            done(std::error_code(ec));
        });
    }

    // The runner's going-away close; from any thread.
    void go_away(std::function<void()> done) {
        asio::post(ws_.get_executor(), [self = shared_from_this(), done = std::move(done)] {
            // Checked on the strand, since the close may have ended between the call and this
            // step. Otherwise the waiter is queued, even when async_close began the close, and
            // close_ended calls it.
            if (self->close_ended_) {
                done();
                return;
            }
            self->close_waiters_.push_back(done);
            self->going_away_ = true;
            self->close_if_going_away();
        });
    }

    void post(std::function<void()> work) override {
        asio::post(ws_.get_executor(), std::move(work));
    }

    const std::optional<SocketAddress>& peer() const override { return peer_; }

    void hold(std::shared_ptr<void> place) { place_ = std::move(place); }

  private:
    // Begins the going-away close once no write is in progress (Beast takes
    // one write or close at a time); on the strand.
    void close_if_going_away() {
        if (!going_away_ || writing_ || close_started_)
            return;
        close_started_ = true;
        const websocket::close_reason close(
            static_cast<websocket::close_code>(kCloseGoingAway),
            beast::string_view(kReasonGoingAway.data(), kReasonGoingAway.size()));
        // The error is dropped: a close that fails, for example because the peer has already
        // closed, releases the waiters just the same.
        ws_.async_close(
            close, [self = shared_from_this()](boost::system::error_code) { self->close_ended(); });
    }

    void close_ended() {
        // Set first, so a later go_away answers at once instead of queueing. The exchange empties
        // the list, so a waiter is called once.
        close_ended_ = true;
        for (auto& done : std::exchange(close_waiters_, {}))
            done();
    }

    websocket::stream<GatheringStream> ws_;
    beast::flat_buffer buffer_;
    std::optional<SocketAddress> peer_;
    // Touched only on the strand.
    bool writing_ = false;
    bool going_away_ = false;
    bool close_started_ = false;
    bool close_ended_ = false;
    std::vector<std::function<void()>> close_waiters_;
    // The connection's place among the runner's open connections.
    std::shared_ptr<void> place_;
};

}  // namespace

asio::awaitable<void> accept_websocket(beast::tcp_stream stream, beast::flat_buffer /*buffer*/,
                                       http::request<http::string_body> message,
                                       std::vector<HttpHeader> response_headers,
                                       HttpRequest request, std::optional<SocketAddress> peer,
                                       const Router::WebSocketHandler& handler,
                                       UpgradeWatch watch) {
    websocket::stream<GatheringStream> ws(std::move(stream));
    ws.read_message_max(kWebSocketMaxMessageBytes);
    ws.write_buffer_bytes(kWebSocketWriteBufferBytes);
    // In Beast the first limit covers the closing handshake too, so waiting for the peer's Close
    // answer also ends after 30 seconds. With no idle limit and no pings, a silent open connection
    // is kept.
    ws.set_option(
        websocket::stream_base::timeout{kHandshakeTimeout, websocket::stream_base::none(), false});
    ws.set_option(websocket::stream_base::decorator(
        [headers = std::move(response_headers)](websocket::response_type& response) {
            for (const auto& header : headers)
                response.set(header.name, header.value);
        }));
    boost::system::error_code ec;
    co_await ws.async_accept(message, asio::redirect_error(asio::use_awaitable, ec));
    // Leaving here destroys the stream, which closes the socket, and drops the watch; neither
    // accepted nor the handler is called.
    if (ec)
        co_return;
    auto connection = std::make_shared<ServerWebSocketImpl>(std::move(ws), std::move(peer));
    connection->hold(std::move(watch.place));
    if (watch.accepted) {
        // Weak, so that whoever keeps this function does not keep the connection, and with it its
        // place, alive.
        std::weak_ptr<ServerWebSocketImpl> weak = connection;
        watch.accepted([weak](std::function<void()> done) {
            if (auto c = weak.lock())
                c->go_away(std::move(done));
            else
                done();
        });
    }
    // Last, so that the place and the going-away close are set up before the handler can use or
    // drop the connection.
    handler(request, std::move(connection));
}

}  // namespace lib_service

VELLORAN_ASIO_COROUTINES_END
