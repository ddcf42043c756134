/*
 * Opens a WebSocket client connection that lives on its own detached thread. ws_connect starts the
 * thread and blocks until Ready holds a result; Client connects there and then loops, handling
 * either a received message or the next item of the Outgoing queue, one at a time. The
 * ClientConnection handed to the caller just puts items in that queue, under its mutex, and wakes
 * the loop. The callbacks run on the socket thread. The loop ends when the server closes, a read
 * fails or a close item is taken, and dropping the ClientConnection queues such an item.
 */
#include "lib_service/ws_client.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/async_event.hpp"
#include "common/beast.hpp"
#include "common/text.hpp"
#include "lib_base/thread.hpp"
#include "lib_service/panic.hpp"

VELLORAN_ASIO_COROUTINES_BEGIN

namespace lib_service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr uint16_t kNoStatusReceived = 1005;
// How long the client waits for the server's answer to its Close before it
// drops the connection anyway.
constexpr auto kCloseAnswerTimeout = std::chrono::seconds(2);

// ---------------------------------------------------------------- the URL

struct WsUrl {
    bool secure = false;
    std::string host;  // for the resolver: no brackets
    std::string port;
    std::string authority;  // the Host header: the URL's authority without user information
    std::string target;     // path and query
};

// Narrows views of the URL step by step and copies the pieces out. After the scheme,
// `me@host:9000?x=1#f` gives host `host`, port `9000`, authority `host:9000` and target `/?x=1`.
[[nodiscard]] std::expected<WsUrl, std::string> parse_ws_url(std::string_view url) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::unexpected("URL error: not an absolute URL");
    const std::string_view scheme = url.substr(0, scheme_end);
    WsUrl out;
    if (detail::equals_ascii_nocase(scheme, "ws")) {
        out.port = "80";
    } else if (detail::equals_ascii_nocase(scheme, "wss")) {
        out.secure = true;
        out.port = "443";
    } else {
        return std::unexpected("URL error: URL scheme not supported");
    }
    std::string_view rest = url.substr(scheme_end + 3);
    // The fragment goes first, so a `/`, `?` or `@` inside it cannot be taken for part of the
    // authority or target.
    rest = rest.substr(0, rest.find('#'));
    const size_t authority_end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view target =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    out.authority = std::string(authority);
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        if (close == std::string_view::npos)
            return std::unexpected("URL error: invalid IPv6 address");
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && !port.starts_with(':'))
            return std::unexpected("URL error: invalid port");
        if (!port.empty())
            port.remove_prefix(1);
    } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty())
        return std::unexpected("URL error: empty host");
    // An empty port, as in `host:`, keeps the scheme's default. The range is checked after each
    // digit, so value stays at or below 655359 and cannot overflow however long the port is.
    if (!port.empty()) {
        unsigned value = 0;
        for (const char c : port) {
            if (c < '0' || c > '9')
                return std::unexpected("URL error: invalid port");
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 65535)
                return std::unexpected("URL error: invalid port");
        }
        out.port = std::string(port);
    }
    out.host = std::string(host);
    out.target = target.empty() ? "/" : std::string(target);
    if (out.target.front() == '?')
        out.target.insert(0, "/");
    return out;
}

// ------------------------------------------------- the outgoing queue

struct Outgoing {
    std::mutex mutex;
    // A text, or nothing for the close.
    std::deque<std::optional<std::string>> items;
    bool sender_released = false;
    bool consumer_alive = true;
    // Points into the Client from the end of connecting until the loop ends. It is set, used and
    // cleared under the mutex, so notify cannot reach a Client that has gone.
    detail::AsyncEvent* wake = nullptr;

    void put(std::optional<std::string> item) {
        std::lock_guard lock(mutex);
        if (!consumer_alive)
            return;
        items.push_back(std::move(item));
        if (wake)
            wake->notify();
    }
    void release_sender() {
        std::lock_guard lock(mutex);
        sender_released = true;
        if (consumer_alive && wake)
            wake->notify();
    }
};

class ClientConnection final : public WsConnection {
  public:
    explicit ClientConnection(std::shared_ptr<Outgoing> outgoing)
        : outgoing_(std::move(outgoing)) {}
    ~ClientConnection() override {
        // The close goes behind texts already queued, so these are taken first. After an earlier
        // close() this second one has no effect: the loop stops at the first and clears the rest.
        outgoing_->put(std::nullopt);
        outgoing_->release_sender();
    }
    void send(const nlohmann::ordered_json& frame) override {
        // Serialised on the caller's thread, before the lock is taken. Invalid UTF-8 becomes the
        // replacement character, where the library's default handler would throw.
        outgoing_->put(frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    void close() override { outgoing_->put(std::nullopt); }

  private:
    std::shared_ptr<Outgoing> outgoing_;
};

// --------------------------------------------------- the ready report

struct Ready {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> error;  // nothing: connected

    void report(std::optional<std::string> result) {
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            error = std::move(result);
        }
        cv.notify_all();
    }
};

// Reports "ended before connecting" if the thread goes away without a report.
struct ReadySender {
    // Reset after a report. If the Client is destroyed without one, the destructor's report is
    // what ends the wait in ws_connect.
    std::shared_ptr<Ready> ready;
    ~ReadySender() {
        if (ready)
            ready->report("the socket thread ended before connecting");
    }
};

// ------------------------------------------------------ the socket thread

struct Client : std::enable_shared_from_this<Client> {
    Client(asio::any_io_executor executor, std::string url, std::chrono::nanoseconds timeout,
           WsCallbacks callbacks, std::shared_ptr<Outgoing> outgoing, std::shared_ptr<Ready> ready)
        : url(std::move(url)),
          timeout(timeout),
          callbacks(std::move(callbacks)),
          outgoing(std::move(outgoing)),
          ready{std::move(ready)},
          resolver(executor),
          ws(executor),
          deadline(executor),
          random(std::random_device{}()) {}

    std::string url;
    std::chrono::nanoseconds timeout;
    WsCallbacks callbacks;
    std::shared_ptr<Outgoing> outgoing;
    ReadySender ready;
    tcp::resolver resolver;
    websocket::stream<beast::tcp_stream> ws;
    asio::steady_timer deadline;
    bool timed_out = false;
    detail::AsyncEvent event;
    std::minstd_rand random;

    // The incoming side: one read in flight at a time.
    beast::flat_buffer buffer;
    bool read_in_flight = false;
    bool read_done = false;
    boost::system::error_code read_error;

    // Uses a handler instead of co_await, so the loop can write while the read is pending; Beast
    // allows one read and one write at the same time. The captured pointer keeps buffer and ws
    // alive until the read ends.
    void start_read() {
        read_in_flight = true;
        ws.async_read(buffer, [self = shared_from_this()](boost::system::error_code ec, size_t) {
            self->read_in_flight = false;
            self->read_done = true;
            self->read_error = ec;
            self->event.notify();
        });
    }

    asio::awaitable<std::optional<std::string>> connect() {
        auto parsed = parse_ws_url(url);
        if (!parsed)
            co_return "cannot connect to " + url + ": " + parsed.error();
        const WsUrl& target = *parsed;
        // One deadline for the whole connect phase; a time-out too large to
        // add means none.
        const auto now = std::chrono::steady_clock::now();
        // A negative time-out sets no deadline either, and zero expires at once. Comparing with
        // the room left before the clock's maximum avoids an overflow in the addition.
        if (timeout >= std::chrono::nanoseconds::zero() &&
            timeout < std::chrono::steady_clock::time_point::max() - now) {
            deadline.expires_at(
                now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout));
            deadline.async_wait([self = shared_from_this()](boost::system::error_code ec) {
                if (ec)
                    return;
                self->timed_out = true;
                self->resolver.cancel();
                boost::system::error_code ignored;
                beast::get_lowest_layer(self->ws).socket().close(ignored);
            });
        }
        boost::system::error_code ec;
        const auto endpoints = co_await resolver.async_resolve(
            target.host, target.port, asio::redirect_error(asio::use_awaitable, ec));
        // The deadline may fire just as a step succeeds, leaving ec clear; without the timed_out
        // test the next step would start after its deadline had passed.
        if (!ec && !timed_out) {
            co_await beast::get_lowest_layer(ws).async_connect(
                endpoints, asio::redirect_error(asio::use_awaitable, ec));
        }
        // A wss URL is refused after the TCP connection is made, so a failed lookup or connect is
        // reported in preference to this message.
        if (!ec && !timed_out && target.secure) {
            deadline.cancel();
            co_return "cannot connect to " + url + ": TLS error: TLS support not compiled in";
        }
        if (!ec && !timed_out) {
            // Nothing beyond what the URL gives: no agent, no credential.
            ws.set_option(websocket::stream_base::decorator(
                [](websocket::request_type& request) { request.erase(http::field::user_agent); }));
            co_await ws.async_handshake(target.authority, target.target,
                                        asio::redirect_error(asio::use_awaitable, ec));
        }
        // Ends the pending wait, whose handler holds the Client. timed_out is tested before ec
        // because the time-out's own cancel and close leave an error in ec too.
        deadline.cancel();
        if (timed_out)
            co_return "connecting to " + url + " timed out";
        if (ec)
            co_return "cannot connect to " + url + ": " + ec.message();
        co_return std::nullopt;
    }

    // Takes the next outgoing item: a text, nothing for the close (also at
    // the end of the queue), or no item at all when none waits.
    std::optional<std::optional<std::string>> take_outgoing() {
        // sender_released is looked at after the queue, so texts left when the connection was
        // dropped still go out. An empty item from the queue fills the outer optional, which keeps
        // a close apart from nothing waiting.
        std::lock_guard lock(outgoing->mutex);
        if (!outgoing->items.empty()) {
            auto item = std::move(outgoing->items.front());
            outgoing->items.pop_front();
            return item;
        }
        if (outgoing->sender_released)
            return std::optional<std::string>();
        return std::nullopt;
    }
    bool outgoing_waiting() {
        // Must match the conditions in take_outgoing: if this gave true with nothing to take, run
        // would spin without awaiting.
        std::lock_guard lock(outgoing->mutex);
        return !outgoing->items.empty() || outgoing->sender_released;
    }

    asio::awaitable<void> write_text(const std::string& text) {
        // A write error is left to the read side, which reports a broken connection. The caller
        // must keep text alive until the write has ended.
        boost::system::error_code ignored;
        ws.text(true);
        co_await ws.async_write(asio::buffer(text),
                                asio::redirect_error(asio::use_awaitable, ignored));
    }

    // Gives true when the loop goes on.
    asio::awaitable<bool> handle_incoming() {
        read_done = false;
        const auto ec = read_error;
        if (!ec) {
            const bool text = ws.got_text();
            std::string data = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            if (!text)
                co_return true;
            auto value = nlohmann::ordered_json::parse(data, nullptr, false);
            if (value.is_discarded())
                co_return true;
            // reply has two layers: the guarded call must have given a result, and that result a
            // text. The answer is written straight away, ahead of texts waiting in the queue. A
            // slow on_frame holds up both directions, as it runs on the socket thread.
            auto reply = run_guarded("an event frame", [&] {
                return callbacks.on_frame ? callbacks.on_frame(value)
                                          : std::optional<std::string>();
            });
            if (reply && *reply)
                co_await write_text(**reply);
            co_return true;
        }
        if (ec == websocket::error::closed) {
            // The layer has already answered the server's Close.
            const auto& reason = ws.reason();
            const uint16_t code = reason.code == websocket::close_code::none
                                      ? kNoStatusReceived
                                      : static_cast<uint16_t>(reason.code);
            if (callbacks.on_close) {
                callbacks.on_close(code, std::string(reason.reason.data(), reason.reason.size()));
            }
            co_return false;
        }
        const std::string message = ec == http::error::end_of_stream || ec == asio::error::eof
                                        ? std::string("the connection ended")
                                        : ec.message();
        if (callbacks.on_error)
            callbacks.on_error(message);
        co_return false;
    }

    // Gives true when the loop goes on.
    asio::awaitable<bool> handle_outgoing() {
        auto item = take_outgoing();
        if (!item)
            co_return true;
        if (*item) {
            co_await write_text(**item);
            co_return true;
        }
        // In Beast the handshake limit bounds the closing handshake too, so a server that does not
        // answer holds the thread for about two seconds.
        websocket::stream_base::timeout options{};
        options.handshake_timeout = kCloseAnswerTimeout;
        options.idle_timeout = websocket::stream_base::none();
        options.keep_alive_pings = false;
        ws.set_option(options);
        boost::system::error_code ignored;
        const websocket::close_reason reason(
            static_cast<websocket::close_code>(kClientCloseCode),
            beast::string_view(kClientCloseReason.data(), kClientCloseReason.size()));
        // A close from this side ends the loop directly, so neither on_close nor on_error follows
        // it.
        co_await ws.async_close(reason, asio::redirect_error(asio::use_awaitable, ignored));
        co_return false;
    }

    // `self` keeps the client alive from the call on (the coroutine starts
    // later, when the run time runs).
    asio::awaitable<void> run([[maybe_unused]] std::shared_ptr<Client> self) {
        if (auto failure = co_await connect()) {
            ready.ready->report(std::move(failure));
            ready.ready.reset();
            co_return;
        }
        {
            // wake must be in place before the report: once ws_connect returns, a send may come
            // while the loop waits, and without wake nothing would rouse it.
            std::lock_guard lock(outgoing->mutex);
            outgoing->wake = &event;
        }
        ready.ready->report(std::nullopt);
        ready.ready.reset();

        // One handler runs to its end before the next is chosen, so a reply and a queued text
        // cannot overlap as writes. Meanwhile a read is either pending or finished and waiting to
        // be taken.
        for (;;) {
            if (!read_in_flight && !read_done)
                start_read();
            const bool out = outgoing_waiting();
            bool take_incoming = false;
            if (read_done && out) {
                // Neither direction may starve the other.
                take_incoming = (random() & 1u) != 0;
            } else if (read_done) {
                take_incoming = true;
            } else if (!out) {
                co_await event.async_wait(asio::use_awaitable);
                continue;
            }
            const bool go_on =
                take_incoming ? co_await handle_incoming() : co_await handle_outgoing();
            if (!go_on)
                break;
        }
        {
            // From here put drops its items and leaves wake alone. This must happen before the
            // Client, which owns event, is destroyed.
            std::lock_guard lock(outgoing->mutex);
            outgoing->consumer_alive = false;
            outgoing->wake = nullptr;
            outgoing->items.clear();
        }
        boost::system::error_code ignored;
        // Closing the socket ends a read still in flight, whose handler holds the Client and keeps
        // the run time from returning.
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).socket().close(ignored);
        // Releases what the callbacks captured now, even if a read handler still holds the Client.
        callbacks = {};
    }
};

}  // namespace

std::expected<std::shared_ptr<WsConnection>, std::string> ws_connect(
    const std::string& url, std::chrono::nanoseconds connect_timeout, WsCallbacks callbacks) {
    auto outgoing = std::make_shared<Outgoing>();
    auto ready = std::make_shared<Ready>();
    std::unique_ptr<asio::io_context> runtime;
    try {
        runtime = std::make_unique<asio::io_context>(1);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("cannot start the socket runtime: ") + e.what());
    }
    // The client goes before the run time it was made on.
    struct ThreadState {
        std::unique_ptr<asio::io_context> runtime;
        std::shared_ptr<Client> client;
    };
    auto state = std::make_unique<ThreadState>();
    state->client = std::make_shared<Client>(runtime->get_executor(), url, connect_timeout,
                                             std::move(callbacks), outgoing, ready);
    state->runtime = std::move(runtime);
    try {
        // The thread owns the run time and the Client through state and shares Outgoing and Ready
        // with the caller by shared pointer, so it can be detached.
        std::thread([state = std::move(state)]() mutable {
            lib_base::set_current_thread_name("ws-client");
            asio::co_spawn(*state->runtime, state->client->run(state->client), asio::detached);
            state->client.reset();
            try {
                state->runtime->run();
            } catch (...) {
                report_panic("the socket thread", std::current_exception());
            }
            state.reset();
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected("cannot start the socket thread: " + e.code().message());
    }
    std::unique_lock lock(ready->mutex);
    // The predicate covers a report made before this wait begins.
    ready->cv.wait(lock, [&] { return ready->done; });
    if (ready->error) {
        lock.unlock();
        outgoing->release_sender();
        return std::unexpected(*ready->error);
    }
    // Holds the queue alone; destroying it asks for the close and does not wait for it.
    return std::shared_ptr<WsConnection>(std::make_shared<ClientConnection>(outgoing));
}

}  // namespace lib_service

VELLORAN_ASIO_COROUTINES_END
